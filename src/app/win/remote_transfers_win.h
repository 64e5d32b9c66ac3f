// The one door the phone pane and the main window use for transfers: Get, Put and
// Delete of a selection with the progress dialog, single GETs, the push-message
// dialog, and any other client work (listings, SETPATHs) run on the transfer
// worker while the window keeps dispatching its messages. Window thread only.
#pragma once

#include "ui/win32_api.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/transfer/obex_conn_thread.h"
#include "app/transfer/transfer_batch.h"
#include "app/transfer/transfer_progress.h"
#include "app/win/form_progress_win.h"
#include "app/win/worker_pump_win.h"
#include "obex/folder_listing.h"
#include "obex/obex_client.h"

class TRemoteTransfers {
public:
    using TLogText = std::function<void(const std::u16string&)>;
    using TLogResult = std::function<void(OBEXResult)>;

    // The progress dialog is created at once (hidden), owned by `owner`.
    TRemoteTransfers(HWND owner, TOBEXClient& client, TSettings& settings, TLogText logText, TLogResult logResult);
    ~TRemoteTransfers();
    TRemoteTransfers(const TRemoteTransfers&) = delete;
    TRemoteTransfers& operator=(const TRemoteTransfers&) = delete;

    // True while any command of this class runs (the client may be idle between the
    // objects of a batch, but a second command must still wait). Every method
    // answers OBEXResult_Busy, doing nothing, while it is set or the client is busy.
    bool IsBusy() const;

    // Copies the selection (folders with their contents) into `localFolder`, a
    // file-system folder; the phone is taken back to the folder it was in. The number
    // of objects copied, -1 when the link was lost.
    int Download(const std::vector<TFolderListItem>& selection, const std::u16string& localFolder);
    // Copies local files and folders into the phone's current folder; `localBase` is
    // the folder they are in.
    int Upload(const std::vector<std::u16string>& localPaths, const std::u16string& localBase);
    // Deletes the selection after asking (one item by its text, several by their count).
    int Delete(const std::vector<TFolderListItem>& selection);
    // Drops and pastes of other programs' file contents.
    int UploadStreams(const std::vector<TVirtualFile>& files);
    // One GET to a local file with the dialog for one object ("Get a file").
    OBEXResult GetOneFile(const std::u16string& name, const std::u16string& localPath);
    // One GET into a new, uniquely named file in the temporary folder (the device
    // information, a phonebook to show); the caller deletes `tempPath` after use.
    OBEXResult GetToTempFile(const std::u16string& name, std::u16string& tempPath);
    // Client work on the worker: the window keeps dispatching until it is done.
    OBEXResult RunOnWorker(std::function<OBEXResult()> task);
    // Asks for a message in the push-message dialog and uploads it to
    // "telecom/msg/outbox" ("Send") or "telecom/msg/draft" ("Save draft"); 0 when the
    // user closed the dialog.
    OBEXResult PushMessage();
    OBEXResult PushMessage(const std::u16string& folder, const TBMessage& message);

    TTransferProgress& Progress() { return progress_; }
    TFormProgressDialog& ProgressDialog() { return dialog_; }
    const TWorkerPumpWin& Pump() const { return pump_; }

private:
    class THost;
    // Runs `command` with the busy mark set and the options read from the settings.
    template <class Command>
    auto Guarded(Command command) -> decltype(command());

    HWND owner_;
    TOBEXClient& client_;
    TSettings& settings_;
    TLogText logText_;
    TLogResult logResult_;
    TTransferProgress progress_;
    TFormProgressDialog dialog_;
    TOBEXConnThread worker_;
    TWorkerPumpWin pump_;
    std::unique_ptr<THost> host_;
    TTransferBatch batch_;
    bool running_ = false;
};
