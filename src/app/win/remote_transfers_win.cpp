/*
 * Every transfer command passes through Guarded, which answers OBEXResult_Busy while a command,
 * the client or the worker is busy, copies the progress-time and push-delay settings into the
 * batch, then runs the batch call. The batch reaches the window only through the private THost.
 * THost forwards log lines to the owner's callbacks, runs requests and tasks on the worker through
 * the pump, shows and hides the progress dialog, and keeps messages flowing during waits. The
 * worker's progress reports go into the shared progress model, and a cancel in the dialog goes
 * straight to the client.
 */
#include "app/win/remote_transfers_win.h"

#include "app/win/form_push_message_win.h"
#include "app/win/translate_win.h"
#include "common/debug_output.h"
#include "ui/wide_text.h"

namespace {

// These two copy code unit by code unit without transcoding, which works because wchar_t holds
// UTF-16 units on Windows.
std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::string Utf8(const std::u16string& text) { return Utf8FromWide(Wide(text)); }

}  // namespace

// Each hook forwards to members of the owning TRemoteTransfers, so a host must not outlive the
// object that creates it.
class TRemoteTransfers::THost final : public TTransferHost {
public:
    explicit THost(TRemoteTransfers& owner) : owner_(owner) {}

    void LogText(const std::u16string& text) override {
        if (owner_.logText_) owner_.logText_(text);
    }
    void LogResult(OBEXResult result) override {
        if (owner_.logResult_) owner_.logResult_(result);
    }
    std::u16string Translate(const std::u16string& english) override { return U16(Tr(Wide(english))); }
    OBEXResult RunCommand(TOBEXConnRequest request) override { return owner_.pump_.Run(std::move(request)); }
    OBEXResult RunTask(std::function<OBEXResult()> task) override { return owner_.pump_.RunTask(std::move(task)); }
    void ShowProgress() override { owner_.dialog_.Show(); }
    void CloseProgress() override { owner_.dialog_.Hide(); }
    void DispatchMessages() override { owner_.pump_.DispatchPending(); }
    void Sleep(uint32_t milliseconds) override {
        // The window stays responsive through the push delay.
        const DWORD start = ::GetTickCount();
        // Waits for input or for the time still left, then dispatches, until the full delay has
        // passed. Unsigned subtraction keeps the elapsed time right even when the tick counter
        // wraps. Example: with a 500 ms delay and input at 120 ms, the next wait lasts at most 380
        // ms.
        for (;;) {
            const DWORD elapsed = ::GetTickCount() - start;
            // A zero delay returns at once, without waiting or dispatching.
            if (elapsed >= milliseconds) return;
            ::MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds - elapsed, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            owner_.pump_.DispatchPending();
        }
    }
    uint32_t TickCount() override { return static_cast<uint32_t>(::GetTickCount()); }
    bool Confirm(const std::u16string& caption, const std::u16string& question) override {
        return ::MessageBoxW(owner_.owner_, Wide(question).c_str(), Wide(caption).c_str(),
                             MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    void Debug(const std::string& line) override { DebugOutput(line); }

private:
    TRemoteTransfers& owner_;
};

// The order in which the members are declared is what makes this list work: dialog_ uses
// progress_, pump_ uses worker_, host_ uses *this, and batch_ uses *host_, so each is built before
// the member that needs it. The worker's start hook raises its own thread's priority.
TRemoteTransfers::TRemoteTransfers(HWND owner, TOBEXClient& client, TSettings& settings, TLogText logText,
                                   TLogResult logResult)
    : owner_(owner),
      client_(client),
      settings_(settings),
      logText_(std::move(logText)),
      logResult_(std::move(logResult)),
      dialog_(progress_),
      worker_(client, [] { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL); }),
      pump_(worker_),
      host_(std::make_unique<THost>(*this)),
      batch_(client, *host_, progress_) {
    // The callback runs on the worker: it records into the model, whose hook posts
    // to the dialog; the cancel flag comes back from the model.
    worker_.SetProgressCallback([this](int64_t total, int64_t done, int32_t bytes, uint8_t stage) {
        return progress_.Callback(total, done, bytes, stage);
    });
    // When the dialog can't be created, the pump isn't told about it.
    if (dialog_.Create(::GetModuleHandleW(nullptr), owner)) pump_.AddDialog(dialog_.Handle());
    // A cancel reaches the client at once, not only at its next progress report.
    dialog_.OnCancel = [this] { client_.RequestCancel(); };
}

// Unregisters the dialog and clears the worker's progress callback before the members that the
// callback and the pump refer to are destroyed.
TRemoteTransfers::~TRemoteTransfers() {
    pump_.RemoveDialog(dialog_.Handle());
    worker_.SetProgressCallback(nullptr);
}

// running_ covers the gaps between a batch's objects, when the client itself is idle.
bool TRemoteTransfers::IsBusy() const { return running_ || client_.IsBusy() || worker_.IsRunning(); }

template <class Command>
auto TRemoteTransfers::Guarded(Command command) -> decltype(command()) {
    using TResult = decltype(command());
    // The busy code is cast to the command's result type, so commands that return an int get
    // OBEXResult_Busy's numeric value.
    if (IsBusy()) return static_cast<TResult>(OBEXResult_Busy);
    running_ = true;
    TTransferOptions options;
    options.ShowTime = settings_.Number(Setting_ShowProgressTime) != 0;
    const int32_t delay = settings_.Number(Setting_DelayBetweenPush);
    // A zero or negative setting means no delay between pushes.
    options.PushDelay = delay > 0 ? static_cast<uint32_t>(delay) : 0;
    batch_.SetOptions(options);
    const TResult result = command();
    running_ = false;
    return result;
}

int TRemoteTransfers::Download(const std::vector<TFolderListItem>& selection, const std::u16string& localFolder) {
    // Shell locations ("::{...}") are no file-system folders.
    if (localFolder.empty() || localFolder.compare(0, 2, u"::") == 0) {
        wchar_t title[256] = {};
        ::GetWindowTextW(owner_, title, 256);
        ::MessageBoxW(owner_, Tr(L"Can't save file to local folder"), title, MB_OK | MB_ICONWARNING);
        return 0;
    }
    return Guarded([&] { return batch_.GetSelection(selection, localFolder); });
}

int TRemoteTransfers::Upload(const std::vector<std::u16string>& localPaths, const std::u16string& localBase) {
    return Guarded([&] { return batch_.PutPaths(localPaths, localBase); });
}

int TRemoteTransfers::Delete(const std::vector<TFolderListItem>& selection) {
    return Guarded([&] { return batch_.DeleteSelection(selection); });
}

int TRemoteTransfers::UploadStreams(const std::vector<TVirtualFile>& files) {
    return Guarded([&] { return batch_.UploadStreams(files); });
}

OBEXResult TRemoteTransfers::GetOneFile(const std::u16string& name, const std::u16string& localPath) {
    return Guarded([&] { return batch_.GetOneFile(name, localPath); });
}

OBEXResult TRemoteTransfers::GetToTempFile(const std::u16string& name, std::u16string& tempPath) {
    return Guarded([&] { return batch_.GetToTempFile(name, tempPath); });
}

OBEXResult TRemoteTransfers::RunOnWorker(std::function<OBEXResult()> task) {
    return Guarded([&] { return pump_.RunTask(std::move(task)); });
}

OBEXResult TRemoteTransfers::PushMessage() {
    // Checked before the form opens, so the user isn't asked for a message that couldn't be sent;
    // the second overload checks again through Guarded.
    if (IsBusy()) return OBEXResult_Busy;
    TFormPushMessage form;
    if (!form.Execute(owner_)) return 0;
    TBMessage message;
    // The form's UTF-16 fields are stored as UTF-8, and the message is marked as read.
    message.RecipientName = Utf8(form.getRecipientName());
    message.RecipientAddress = Utf8(form.getRecipientAddressing());
    message.Type = form.getMessageType();
    message.TextUtf8 = Utf8(form.getMessage());
    message.Read = true;
    return PushMessage(form.gettargetFolder(), message);
}

OBEXResult TRemoteTransfers::PushMessage(const std::u16string& folder, const TBMessage& message) {
    return Guarded([&] { return batch_.PushMessage(folder, message); });
}
