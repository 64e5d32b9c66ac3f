// The transfer batch and its procedures: a tree of everything to copy or delete,
// filled first (local folders walked, phone folders expanded) and then processed
// object by object with a log line per step, a two-level progress display and
// cancel. Every OBEX operation runs on the transfer worker through the host, so the
// window keeps dispatching; the procedures themselves run on the window thread.
// Portable: the window side is the host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/transfer/obex_conn_thread.h"
#include "app/transfer/transfer_progress.h"
#include "common/vantrel_types.h"
#include "obex/folder_listing.h"
#include "obex/obex_profiles.h"

class TOBEXClient;

struct TTransferBatchItem {
    TFolderListItemKind Kind = fikFile;
    std::u16string MessageHandle;   // messages
    std::u16string Name;            // file or folder name; the handle for vCard entries and phonebook objects
    int64_t Size = 0;
    TSystemTime Modified;
    int32_t SequenceNumber = 0;     // 1-based, in the order the nodes were added
    std::optional<uint32_t> RegisterNumber;
    std::u16string Type;
    std::vector<std::unique_ptr<TTransferBatchItem>> Children;
};

// What the procedures need from the window side.
class TTransferHost {
public:
    virtual ~TTransferHost() = default;
    // The log (OnLogText, OnLogResult).
    virtual void LogText(const std::u16string& text) = 0;
    virtual void LogResult(OBEXResult result) = 0;
    // The interface language's text for an English text or format.
    virtual std::u16string Translate(const std::u16string& english) { return english; }
    // A command or a piece of client work on the transfer worker, the window
    // dispatching meanwhile (RunCommand).
    virtual OBEXResult RunCommand(TOBEXConnRequest request) = 0;
    virtual OBEXResult RunTask(std::function<OBEXResult()> task) = 0;
    // The progress dialog's window (its contents come from the progress model).
    virtual void ShowProgress() = 0;
    virtual void CloseProgress() = 0;
    // The window's queued messages, between steps of a walk.
    virtual void DispatchMessages() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    virtual uint32_t TickCount() = 0;
    // A yes/no question before a delete; true: go ahead.
    virtual bool Confirm(const std::u16string& caption, const std::u16string& question) = 0;
    // Debug output (no log line).
    virtual void Debug(const std::string&) {}
};

// File contents offered by another program (drag and drop, clipboard): read in
// chunks through the stream Open makes, never held whole.
struct TVirtualFile {
    std::u16string Name;
    int64_t Size = -1;   // -1 when the descriptor carries none
    std::function<std::unique_ptr<TOBEXStream>()> Open;
};

struct TTransferOptions {
    bool ShowTime = false;        // "ShowProgressTime"
    uint32_t PushDelay = 0;       // "DelayBetweenPush", milliseconds after each Object Push file
};

// Services whose phone keeps folders: local folders are copied with their contents.
bool ServiceKeepsFolders(TOBEXService service);
// The local name of the "Get a file" prompt's answer: its last element with the nine
// characters " * / : < > ? \ | replaced by "_", then made safe; false when nothing usable is left.
bool GetAFileLocalName(const std::u16string& answer, std::u16string& localName);

class TTransferBatch {
public:
    TTransferBatch(TOBEXClient& client, TTransferHost& host, TTransferProgress& progress);

    void SetOptions(const TTransferOptions& options) { options_ = options; }
    void Clear();
    TTransferBatchItem& Root() { return root_; }
    int32_t Count() const { return count_; }
    // Adds `item` under `parent` (the root when null) with the next sequence number.
    TTransferBatchItem* Add(TTransferBatchItem* parent, TTransferBatchItem item);
    TTransferBatchItem* AddListItem(TTransferBatchItem* parent, const TFolderListItem& record);

    // The procedures. Each returns the number of objects processed successfully, or
    // -1 when it stopped because the link was lost.
    void AddLocalPath(const std::u16string& path);
    int UploadBatch(const std::u16string& localBase);
    int AddRemoteFolder(TTransferBatchItem* node, const std::u16string& folderName);
    int DownloadBatch(const std::u16string& localBase);
    int DeleteBatch();
    int UploadStreams(const std::vector<TVirtualFile>& files);

    // The progress dialog laid out for `objects` objects: both bars at 0, the
    // total's maximum `objects`, one object (below 2) or object and total, labels
    // and message cleared.
    void SetProgressBar(int32_t objects);

    // The commands of the phone pane, built on the procedures: the dialog shown
    // around them, the batch filled from the selection, the phone taken back to the
    // folder it was in.
    int GetSelection(const std::vector<TFolderListItem>& selection, const std::u16string& localFolder);
    int PutPaths(const std::vector<std::u16string>& localPaths, const std::u16string& localBase);
    int DeleteSelection(const std::vector<TFolderListItem>& selection);
    // One GET with its log lines and the dialog for one object.
    OBEXResult GetOneFile(const std::u16string& name, const std::u16string& localPath);
    // A GET into a new, uniquely named file in the temporary folder (its path in
    // `tempPath`; the caller deletes it after use). Nothing is left on failure.
    OBEXResult GetToTempFile(const std::u16string& name, std::u16string& tempPath);
    // From the root to "telecom/msg/" + folder, then the message uploaded there.
    OBEXResult PushMessage(const std::u16string& folder, const TBMessage& message);

private:
    std::u16string T(const char16_t* english) { return host_.Translate(english); }
    void AddLocalFolderContents(TTransferBatchItem* parent, const std::u16string& folder);
    void UploadLevel(const std::u16string& base, TTransferBatchItem& parent);
    void DownloadLevel(const std::u16string& relative, const std::u16string& base, TTransferBatchItem& parent);
    void ShowTotal(int32_t done, int32_t count);
    // A result after which nothing more is sent: logged by the caller, ends the batch.
    void NoteResult(OBEXResult result);
    void ReturnToFolder(const std::u16string& path);
    void BeginDialog(const std::u16string& caption, int32_t objects);
    void EndDialog();

    TOBEXClient& client_;
    TTransferHost& host_;
    TTransferProgress& progress_;
    TTransferOptions options_;
    TTransferBatchItem root_;
    int32_t count_ = 0;
    // State of the running procedure.
    int done_ = 0;
    bool stopped_ = false;
    bool lost_ = false;
};
