/*
 * Builds a tree of transfer items, from local paths for upload or from phone folder listings for
 * download and delete, then walks it, handing each phone operation to the worker through the
 * host's RunCommand and RunTask. The upload and download walks go depth first and keep the phone's
 * current folder in step with the tree: they enter a folder before its children and climb back
 * with SetPathUp after them. The walks share done_, stopped_ and lost_; the result is the number
 * of objects that succeeded, or -1 once the connection was lost. Three pane commands clear the
 * tree, fill it and run one walk inside a progress dialog.
 */
#include "app/transfer/transfer_batch.h"

#include <algorithm>
#include <utility>

#include "app/transfer/safe_local_name.h"
#include "common/local_file.h"
#include "common/local_folder.h"
#include "obex/obex_client.h"
#include "obex/phone_folder.h"

namespace {

// Objects this large do not fit the 32-bit sizes of OBEX and are left out.
constexpr int64_t kTooBig = 2147483648LL;

// Negative sizes become -1 and anything past INT32_MAX is capped, so a 3 GB phone object reports
// INT32_MAX.
int32_t ClampSize(int64_t size) {
    if (size < 0) return -1;
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// The rest of a phone path after a separator: "a\b" -> "b".
std::u16string PhoneLastElement(const std::u16string& path) { return LastPathElement(path); }

}  // namespace

// Only these seven services take folders from a local selection; for any other service,
// AddLocalPath logs a folder and leaves it out.
bool ServiceKeepsFolders(TOBEXService service) {
    switch (service) {
    case OBEXService_FolderBrowsing:
    case OBEXService_NokiaPCCS:
    case OBEXService_SiemensDataExchange:
    case OBEXService_SharpPCSoftware:
    case OBEXService_ImagePull:
    case OBEXService_MessageAccess:
    case OBEXService_PhonebookAccess:
        return true;
    default:
        return false;
    }
}

// In the last path element, characters a local name cannot hold are replaced before SafeLocalName
// runs; the result is false only when nothing usable remains, e.g. for a last element "..".
bool GetAFileLocalName(const std::u16string& answer, std::u16string& localName) {
    std::u16string name = LastPathElement(answer);
    for (char16_t& c : name)
        if (c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' || c == u'?' ||
            c == u'\\' || c == u'|')
            c = u'_';
    return SafeLocalName(name, localName) != TSafeNameVerdict::Refused;
}

TTransferBatch::TTransferBatch(TOBEXClient& client, TTransferHost& host, TTransferProgress& progress)
    : client_(client), host_(host), progress_(progress) {}

// Only the root's children are freed; count_ restarts so the next Add numbers from 1 again.
void TTransferBatch::Clear() {
    root_.Children.clear();
    count_ = 0;
}

TTransferBatchItem* TTransferBatch::Add(TTransferBatchItem* parent, TTransferBatchItem item) {
    if (parent == nullptr) parent = &root_;
    // Numbers start at 1 and follow insertion order, which the recursive fillers make depth first;
    // ShowTotal later shows SequenceNumber - 1 as the count done.
    item.SequenceNumber = ++count_;
    parent->Children.push_back(std::make_unique<TTransferBatchItem>(std::move(item)));
    // Items are held by unique_ptr, so the returned pointer stays valid while siblings are added,
    // until Clear.
    return parent->Children.back().get();
}

TTransferBatchItem* TTransferBatch::AddListItem(TTransferBatchItem* parent, const TFolderListItem& record) {
    TTransferBatchItem item;
    item.Kind = record.Kind;
    item.Size = record.Size;
    item.Modified = record.Modified;
    item.RegisterNumber = record.RegNo;
    item.Type = record.Type;
    switch (record.Kind) {
    case fikPhonebookObject:
    case fikVCardEntry:
        // Phonebook and vCard items are fetched by handle when the listing gives one, falling back
        // to the name.
        item.Name = record.Handle.empty() ? record.Name : record.Handle;
        break;
    case fikMessage:
        item.MessageHandle = record.MessageHandle;
        item.Name = record.Name;
        break;
    default:
        item.Name = record.Name;
        break;
    }
    return Add(parent, std::move(item));
}

void TTransferBatch::SetProgressBar(int32_t objects) {
    // Fewer than two objects show only the per-object bar; two or more add the batch bar.
    progress_.SetMode(objects < 2 ? ProgressMode_Object : ProgressMode_BatchAndObject);
    progress_.SetTotal(u"", 0, objects);
    progress_.ClearObjectLabel();
}

void TTransferBatch::BeginDialog(const std::u16string& caption, int32_t objects) {
    progress_.Begin(caption, objects < 2 ? ProgressMode_Object : ProgressMode_BatchAndObject, options_.ShowTime,
                    host_.TickCount());
    SetProgressBar(objects);
    host_.ShowProgress();
}

void TTransferBatch::EndDialog() {
    progress_.End();
    host_.CloseProgress();
}

void TTransferBatch::ShowTotal(int32_t done, int32_t count) {
    progress_.SetTotal(FormatText(T(u"Files/folders processed : %d of %d"), {DecimalText(done), DecimalText(count)}),
                       done, count);
}

void TTransferBatch::NoteResult(OBEXResult result) {
    // Only a lost connection stops the walk; any other failure just moves on to the next item.
    if (result == OBEXResult_ConnectionError) {
        lost_ = true;
        stopped_ = true;
    }
}

// ---------------------------------------------------------------------------
// Filling the batch from local paths

void TTransferBatch::AddLocalPath(const std::u16string& path) {
    TLocalEntry info;
    // A top-level path is logged when it is missing, is a folder the service cannot keep, or is
    // too big; entries inside folders that are hidden or too big are skipped without a log line.
    const TLocalPathKind kind = LocalPathInfo(path, &info);
    if (kind == TLocalPathKind::Missing) {
        host_.LogText(FormatText(T(u"%s not found"), {path}));
        return;
    }
    if (kind == TLocalPathKind::Folder) {
        if (!ServiceKeepsFolders(client_.Service())) {
            host_.LogText(FormatText(T(u"%s is a folder, not transferred"), {path}));
            return;
        }
        TTransferBatchItem folder;
        folder.Kind = fikFolder;
        folder.Name = LastPathElement(path);
        folder.Modified = info.Modified;
        // The folder item is added before its contents, so its sequence number comes before
        // theirs.
        AddLocalFolderContents(Add(nullptr, std::move(folder)), path);
        return;
    }
    if (info.Size >= kTooBig) {
        host_.LogText(FormatText(T(u"%s file size too big"), {path}));
        return;
    }
    TTransferBatchItem file;
    file.Kind = fikFile;
    file.Name = LastPathElement(path);
    file.Size = info.Size;
    file.Modified = info.Modified;
    Add(nullptr, std::move(file));
    // Only files add to the byte total.
    progress_.AddTotalBytes(info.Size);
}

void TTransferBatch::AddLocalFolderContents(TTransferBatchItem* parent, const std::u16string& folder) {
    std::vector<TLocalEntry> entries;
    // A folder that cannot be listed stays in the batch with no children.
    if (ListLocalFolder(folder, entries) != 0) return;
    // Sorted by UTF-16 code unit, so ASCII uppercase names come before lowercase ones.
    std::sort(entries.begin(), entries.end(),
              [](const TLocalEntry& a, const TLocalEntry& b) { return a.Name < b.Name; });
    for (const TLocalEntry& entry : entries) {
        // Messages are pumped for each entry so a cancel click is seen; a cancel returns with the
        // tree filled only so far.
        host_.DispatchMessages();
        if (progress_.CancelRequested()) return;
        if (entry.Hidden) continue;
        if (!entry.Folder && entry.Size >= kTooBig) continue;
        TTransferBatchItem item;
        item.Kind = entry.Folder ? fikFolder : fikFile;
        item.Name = entry.Name;
        item.Size = entry.Folder ? 0 : entry.Size;
        item.Modified = entry.Modified;
        TTransferBatchItem* added = Add(parent, std::move(item));
        if (entry.Folder)
            AddLocalFolderContents(added, JoinLocalPath(folder, entry.Name));
        else
            progress_.AddTotalBytes(entry.Size);
    }
}

// ---------------------------------------------------------------------------
// Upload

int TTransferBatch::UploadBatch(const std::u16string& localBase) {
    // The counters are reset here because UploadLevel only increments done_ and sets the flags.
    done_ = 0;
    stopped_ = false;
    lost_ = false;
    progress_.ClearFlags();
    // PutPaths began the dialog with one object; it is switched to the real count now.
    SetProgressBar(count_);
    host_.ShowProgress();
    UploadLevel(localBase, root_);
    EndDialog();
    // done_ counts files put and folders that were entered and left successfully.
    return lost_ ? -1 : done_;
}

void TTransferBatch::UploadLevel(const std::u16string& base, TTransferBatchItem& parent) {
    for (const auto& child : parent.Children) {
        TTransferBatchItem& node = *child;
        const std::u16string local = JoinLocalPath(base, node.Name);
        const std::u16string name = LastPathElement(local);
        // With 10 items, and this one numbered 4, the total reads 3 of 10.
        ShowTotal(node.SequenceNumber - 1, count_);
        if (node.Kind == fikFolder) {
            const std::u16string text = T(u"Create folder ") + name + u"...";
            host_.LogText(text);
            progress_.SetMessage(text);
            // Success is followed by uploading the children and a SetPathUp, so the phone's
            // current folder is the new one until then.
            const OBEXResult created = host_.RunTask([&] { return client_.CreateFolder(name, true); });
            host_.LogResult(created);
            NoteResult(created);
            // A lost connection sets stopped_ through NoteResult and ends the walk here.
            if (stopped_) return;
            if (created == OBEXResponse_Success || created == OBEXResponse_Created) {
                UploadLevel(local, node);
                // After a cancel below, lost_ is false, so this level still climbs back with
                // SetPathUp before returning at the stopped_ check.
                if (lost_) return;
                const OBEXResult up = host_.RunTask([&] { return client_.SetPathUp(); });
                NoteResult(up);
                if (up != OBEXResponse_Success) {
                    // The phone's current folder can no longer be told: nothing more is sent.
                    host_.LogResult(up);
                    stopped_ = true;
                    return;
                }
                // A folder counts as done only after its contents were sent and the phone left it.
                ++done_;
                if (stopped_) return;
            }
            // Any other answer (0xC3 Forbidden and the like) skips the folder and its contents.
        } else {
            const std::u16string text = T(u"PUT file ") + name + u"...";
            host_.LogText(text);
            progress_.SetMessage(T(u"Putting file ") + name + u"...");
            TOBEXObjectInfo info;
            info.Size = ClampSize(node.Size);
            info.Modified = node.Modified;
            // The local path and the phone name travel in the request; the worker reads the file
            // and sends it under `name`.
            const OBEXResult result = host_.RunCommand(TOBEXConnRequest::Put(local, name, &info));
            if (result == OBEXResponse_Success) ++done_;
            // Object Push waits PushDelay after every file, whether or not it succeeded.
            if (client_.Service() == OBEXService_ObjectPush && options_.PushDelay > 0)
                host_.Sleep(options_.PushDelay);
            host_.LogResult(result);
            NoteResult(result);
            if (stopped_) return;
        }
        // Cancel is checked after each item, including a folder the phone refused.
        if (progress_.CancelRequested()) {
            stopped_ = true;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Expanding phone folders

int TTransferBatch::AddRemoteFolder(TTransferBatchItem* node, const std::u16string& folderName) {
    // Returns -1 for a lost connection, 0 when cancelled or when the folder cannot be entered, and
    // otherwise the number of direct children listed; deeper counts are not added.
    if (node == nullptr) node = &root_;
    if (progress_.CancelRequested()) return 0;
    // Only the last element is entered, since the phone stands in the folder's parent at this
    // point.
    const std::u16string name = PhoneLastElement(folderName);
    const OBEXResult entered = host_.RunTask([&] { return client_.ChangeFolder(name, true); });
    if (entered == OBEXResult_ConnectionError) return -1;
    if (entered != OBEXResponse_Success) return 0;
    TFolderListItemArray items;
    const OBEXResult listed = host_.RunTask([&] { return GetFolderListing(client_, items); });
    if (listed == OBEXResult_ConnectionError) return -1;
    int added = 0;
    for (const TFolderListItem& record : items) {
        // Parent-folder and unknown records are never added, so ".." entries cannot send the walk
        // upward.
        if (record.Kind == fikParentFolder || record.Kind == fikUnknown) continue;
        TTransferBatchItem* child = AddListItem(node, record);
        ++added;
        progress_.AddTotalBytes(record.Size);
        if (record.Kind == fikFolder) {
            // A subfolder that cannot be entered returns 0 and keeps its item with no children;
            // only -1 aborts, leaving the phone wherever it was.
            const int below = AddRemoteFolder(child, record.Name);
            if (below < 0) return -1;
        }
        host_.DispatchMessages();
    }
    const OBEXResult up = host_.RunTask([&] { return client_.SetPathUp(); });
    // Other SetPathUp failures are only logged for debugging, and the count is still returned.
    if (up != OBEXResponse_Success) host_.Debug("Error backup a level");
    if (up == OBEXResult_ConnectionError) return -1;
    return added;
}

// ---------------------------------------------------------------------------
// Download

int TTransferBatch::DownloadBatch(const std::u16string& localBase) {
    done_ = 0;
    stopped_ = false;
    lost_ = false;
    SetProgressBar(count_);
    // relative starts empty; each level passes down the path below localBase that it built.
    DownloadLevel(u"", localBase, root_);
    return lost_ ? -1 : done_;
}

void TTransferBatch::DownloadLevel(const std::u16string& relative, const std::u16string& base,
                                   TTransferBatchItem& parent) {
    for (const auto& child : parent.Children) {
        TTransferBatchItem& node = *child;
        ShowTotal(node.SequenceNumber - 1, count_);
        // The local name comes from the phone: it is made safe, and the final path
        // must stay inside the chosen folder, or the object is skipped.
        const std::u16string phoneName = node.Kind == fikMessage ? node.MessageHandle : node.Name;
        std::u16string safeName;
        const TSafeNameVerdict verdict = SafeLocalName(phoneName, safeName);
        if (verdict == TSafeNameVerdict::Refused) {
            host_.LogText(FormatText(T(u"\"%s\" is not a usable local file name, skipped"), {phoneName}));
            continue;
        }
        // Messages are saved under their handle with ".txt" added, e.g. "2001" becomes "2001.txt";
        // the suffix is added after the handle passed the safety check.
        if (node.Kind == fikMessage) safeName += u".txt";
        // element is the path below base, built from safe names only, and is what the next level
        // receives as relative.
        const std::u16string element = relative.empty() ? safeName : JoinLocalPath(relative, safeName);
        const std::u16string local = JoinLocalPath(base, element);
        if (!PathStaysUnder(base, local)) {
            host_.LogText(FormatText(T(u"\"%s\" would be saved outside the target folder, skipped"), {phoneName}));
            continue;
        }
        if (verdict == TSafeNameVerdict::Changed)
            host_.LogText(FormatText(T(u"\"%s\" is saved as \"%s\""), {phoneName, safeName}));

        if (node.Kind == fikFolder) {
            // An existing local folder is reused; a file of that name, or a failed create, leaves
            // the folder and its contents out.
            if (LocalPathInfo(local) == TLocalPathKind::Missing) {
                const std::u16string text = T(u"Create local folder ") + element + u"...";
                host_.LogText(text);
                progress_.SetMessage(text);
                progress_.ClearObjectLabel();
                const OBEXResult created = CreateLocalFolder(local);
                host_.LogResult(created == 0 ? OBEXResponse_Success : created);
            }
            if (LocalPathInfo(local) == TLocalPathKind::Folder) {
                // The folder counts once it exists locally, before anything is read from the
                // phone.
                ++done_;
                const OBEXResult entered =
                    host_.RunTask([&] { return client_.ChangeFolder(node.Name, true); });
                NoteResult(entered);
                if (stopped_) return;
                if (entered == OBEXResponse_Success) {
                    DownloadLevel(element, base, node);
                    if (lost_) return;
                    const OBEXResult up = host_.RunTask([&] { return client_.SetPathUp(); });
                    // If the climb fails, the phone's current folder is unknown, so the batch is
                    // treated as lost and returns -1.
                    if (up != OBEXResponse_Success) {
                        host_.LogResult(up);
                        lost_ = true;
                        stopped_ = true;
                        return;
                    }
                    if (stopped_) return;
                } else {
                    // A folder the phone will not open is logged and skipped, and its local folder
                    // is left empty.
                    host_.LogResult(entered);
                }
            }
        } else {
            OBEXResult result = OBEXResult_InvalidParameter;
            TOBEXObjectInfo info;
            // Each kind goes to its own client request; the local target is always the checked
            // path `local`.
            switch (node.Kind) {
            case fikVCardEntry:
                host_.LogText(T(u"GET vcard entry ") + node.Name + u"...");
                progress_.SetMessage(T(u"Getting vcard entry ") + node.Name + u"...");
                result = host_.RunCommand(TOBEXConnRequest::GetVCard(node.Name, local));
                break;
            case fikMessage:
                host_.LogText(T(u"GET message ") + node.MessageHandle + u"...");
                progress_.SetMessage(FormatText(T(u"Getting message %s ..."), {node.MessageHandle}));
                result = host_.RunCommand(TOBEXConnRequest::GetMessage(node.MessageHandle, local));
                break;
            case fikPhonebookObject:
                host_.LogText(T(u"GET phonebook ") + node.Name + u"...");
                progress_.SetMessage(T(u"Getting phonebook ") + node.Name + u"...");
                result = host_.RunCommand(TOBEXConnRequest::GetPhonebook(node.Name, local));
                break;
            default:
                info.Size = ClampSize(node.Size);
                info.Modified = node.Modified;
                info.RegisterNumber = node.RegisterNumber;
                // Each UTF-16 unit is narrowed to a char; the loop below then drops the whole type
                // if any unit was not ASCII.
                info.Type = std::string(node.Type.begin(), node.Type.end());
                for (char16_t c : node.Type)
                    if (c > 0x7F) info.Type.clear();   // MIME types are ASCII; anything else is not sent
                host_.LogText(T(u"GET file ") + node.Name + u"...");
                progress_.SetMessage(T(u"Getting file ") + node.Name + u"...");
                result = host_.RunCommand(TOBEXConnRequest::Get(node.Name, local, &info));
                break;
            }
            if (result == OBEXResponse_Success) ++done_;
            host_.LogResult(result);
            NoteResult(result);
            if (stopped_) return;
        }
        // Messages are pumped between items so a cancel request gets through.
        host_.DispatchMessages();
        if (progress_.CancelRequested()) {
            stopped_ = true;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Delete

int TTransferBatch::DeleteBatch() {
    done_ = 0;
    stopped_ = false;
    lost_ = false;
    // Only top-level items are deleted; the bar counts them all, including kinds skipped below.
    const int32_t topLevel = static_cast<int32_t>(root_.Children.size());
    SetProgressBar(topLevel);
    int32_t position = 0;
    for (const auto& child : root_.Children) {
        TTransferBatchItem& node = *child;
        // vCard and phonebook items are passed over here without a log line.
        if (node.Kind != fikFolder && node.Kind != fikFile && node.Kind != fikMessage) continue;
        const std::u16string name = node.Kind == fikMessage && node.Name.empty() ? node.MessageHandle : node.Name;
        host_.LogText(T(u"DELETE ") + name + u"...");
        progress_.SetMessage(T(u"Deleting ") + name + u"...");
        ShowTotal(done_, topLevel);
        OBEXResult result;
        if (node.Kind == fikMessage) {
            // A message is deleted by setting its deleted status.
            result = host_.RunCommand(TOBEXConnRequest::DeleteMessage(node.MessageHandle));
        } else {
            TOBEXObjectInfo info;
            // Only the register number is set in the object information.
            info.RegisterNumber = node.RegisterNumber;
            result = host_.RunCommand(TOBEXConnRequest::Delete(node.Name, &info));
        }
        if (result == OBEXResponse_Success) ++done_;
        // position counts items tried and done_ counts only successes, so after 3 tries with 1
        // failure the text reads 2 and the bar 3.
        progress_.SetTotal(FormatText(T(u"Files/folders processed : %d of %d"),
                                      {DecimalText(done_), DecimalText(topLevel)}),
                           ++position, topLevel);
        host_.LogResult(result);
        NoteResult(result);
        if (stopped_ || progress_.CancelRequested()) break;
    }
    return lost_ ? -1 : done_;
}

// ---------------------------------------------------------------------------
// Virtual file contents

int TTransferBatch::UploadStreams(const std::vector<TVirtualFile>& files) {
    done_ = 0;
    stopped_ = false;
    lost_ = false;
    BeginDialog(T(u"Preparing to copy..."), static_cast<int32_t>(files.size()));
    for (const TVirtualFile& file : files) {
        // Files too large for a 32-bit size are skipped without a log line and are not counted.
        if (file.Size >= INT32_MAX) continue;
        // A file with no Open function, or whose Open yields no stream, is reported as a read
        // fault.
        std::unique_ptr<TOBEXStream> stream = file.Open ? file.Open() : nullptr;
        host_.LogText(T(u"PUT file ") + file.Name + u"...");
        progress_.SetMessage(T(u"Putting file ") + file.Name + u"...");
        OBEXResult result = OBEXResult_ReadFault;
        if (stream) {
            TOBEXObjectInfo info;
            // A negative declared size means unknown: the stream is asked instead, and its size is
            // clamped.
            info.Size = file.Size >= 0 ? static_cast<int32_t>(file.Size) : ClampSize(stream->Size());
            // The stream is read packet by packet on the worker: the contents are never
            // held whole in memory.
            result = host_.RunCommand(TOBEXConnRequest::PutStream(*stream, file.Name, &info));
        }
        if (result == OBEXResponse_Success) ++done_;
        host_.LogResult(result);
        NoteResult(result);
        if (stopped_ || progress_.CancelRequested()) break;
    }
    EndDialog();
    return lost_ ? -1 : done_;
}

// ---------------------------------------------------------------------------
// The phone pane's commands

void TTransferBatch::ReturnToFolder(const std::u16string& path) {
    // Nothing is sent when the phone is already there or the link is down; the task's result is
    // ignored.
    if (client_.CurrentPath() == path || !client_.IsConnected()) return;
    host_.RunTask([&] {
        TPhoneFolder folder(client_);
        return folder.EnterFromRoot(path);
    });
}

int TTransferBatch::GetSelection(const std::vector<TFolderListItem>& selection, const std::u16string& localFolder) {
    Clear();
    // Begun with one object; DownloadBatch switches to the real count once the tree is filled.
    BeginDialog(T(u"Preparing to copy..."), 1);
    // Expanding folders moves the phone around, so the starting path is kept to return to.
    const std::u16string startPath = client_.CurrentPath();
    int result = 0;
    for (const TFolderListItem& record : selection) {
        if (record.Kind == fikParentFolder || record.Kind == fikUnknown) continue;
        TTransferBatchItem* node = AddListItem(nullptr, record);
        progress_.AddTotalBytes(record.Size);
        // Only a lost connection stops expansion; a folder that cannot be entered stays in with no
        // contents.
        if (record.Kind == fikFolder && AddRemoteFolder(node, record.Name) < 0) {
            result = -1;
            break;
        }
        if (progress_.CancelRequested()) break;
    }
    // After a cancel the result stays 0 and nothing is downloaded, though the phone is still taken
    // back below.
    if (result == 0 && !progress_.CancelRequested()) result = DownloadBatch(localFolder);
    // After a lost connection, no attempt is made to go back.
    if (result >= 0) ReturnToFolder(startPath);
    EndDialog();
    return result;
}

int TTransferBatch::PutPaths(const std::vector<std::u16string>& localPaths, const std::u16string& localBase) {
    Clear();
    BeginDialog(T(u"Preparing to copy..."), 1);
    for (const std::u16string& path : localPaths) {
        AddLocalPath(path);
        if (progress_.CancelRequested()) break;
    }
    // An empty batch or a cancel closes the dialog here; otherwise UploadBatch closes it.
    if (progress_.CancelRequested() || count_ == 0) {
        EndDialog();
        return 0;
    }
    return UploadBatch(localBase);
}

int TTransferBatch::DeleteSelection(const std::vector<TFolderListItem>& selection) {
    Clear();
    for (const TFolderListItem& record : selection)
        if (record.Kind != fikParentFolder && record.Kind != fikUnknown) AddListItem(nullptr, record);
    // With nothing selectable, no question is asked and no dialog opens.
    if (root_.Children.empty()) return 0;
    std::u16string question;
    if (root_.Children.size() == 1) {
        const TTransferBatchItem& only = *root_.Children.front();
        const std::u16string text =
            only.Kind == fikMessage ? T(u"Message handle ") + only.MessageHandle : only.Name;
        question = T(u"Are you sure you want to delete ") + text + u"?";
    } else {
        question = FormatText(T(u"Are you sure you want to delete these %d items?"),
                              {DecimalText(static_cast<int64_t>(root_.Children.size()))});
    }
    // Declining returns 0 before any dialog opens.
    if (!host_.Confirm(T(u"Delete"), question)) return 0;
    BeginDialog(T(u"Preparing to delete..."), static_cast<int32_t>(root_.Children.size()));
    const int result = DeleteBatch();
    EndDialog();
    return result;
}

OBEXResult TTransferBatch::GetOneFile(const std::u16string& name, const std::u16string& localPath) {
    BeginDialog(T(u"Getting file ") + name + u"...", 1);
    host_.LogText(T(u"GET file ") + name + u"...");
    TOBEXObjectInfo info;
    // -1 marks the size as unknown.
    info.Size = -1;
    const OBEXResult result = host_.RunCommand(TOBEXConnRequest::Get(name, localPath, &info));
    host_.LogResult(result);
    EndDialog();
    return result;
}

OBEXResult TTransferBatch::GetToTempFile(const std::u16string& name, std::u16string& tempPath) {
    tempPath.clear();
    std::u16string last = PhoneLastElement(name);
    std::u16string safe;
    // A name with nothing usable is saved as "object".
    if (SafeLocalName(last, safe) == TSafeNameVerdict::Refused) safe = u"object";
    const size_t dot = safe.rfind(u'.');
    // Split at the last dot, e.g. "a.b.jpg" gives "a.b" and ".jpg"; a leading dot, as in
    // ".hidden", stays in the stem with no extension.
    const std::u16string stem = dot == std::u16string::npos || dot == 0 ? safe : safe.substr(0, dot);
    const std::u16string extension = dot == std::u16string::npos || dot == 0 ? u"" : safe.substr(dot);
    std::unique_ptr<TOBEXStream> placeholder;
    std::u16string path;
    // A free name in the temp folder is reserved by creating the file there; the placeholder
    // stream is closed before the GET writes to that path.
    const OBEXResult created = CreateUniqueLocalFile(LocalTempFolder(), stem, extension, path, placeholder);
    if (created != 0) return created;
    placeholder.reset();
    // The name is ours now; the GET replaces the empty file only when it succeeds.
    const OBEXResult result = host_.RunCommand(TOBEXConnRequest::Get(name, path, nullptr));
    if (result != OBEXResponse_Success) {
        // On failure the placeholder file is removed and tempPath stays empty.
        DeleteLocalFile(path);
        return result;
    }
    tempPath = path;
    return result;
}

OBEXResult TTransferBatch::PushMessage(const std::u16string& folder, const TBMessage& message) {
    const OBEXResult entered = host_.RunTask([&] {
        TPhoneFolder phone(client_);
        // The folder is entered from the root, e.g. "telecom/msg/outbox" for folder "outbox".
        return phone.EnterFromRoot(u"telecom/msg/" + folder);
    });
    if (entered != OBEXResponse_Success) {
        host_.LogResult(entered);
        return entered;
    }
    host_.LogText(T(u"Sending message..."));
    const std::string object = BuildBMessage(message);
    if (object.empty()) {
        host_.LogResult(OBEXResult_InvalidParameter);
        return OBEXResult_InvalidParameter;
    }
    TMemoryStream stream;
    // The whole message is buffered in memory and rewound so the PUT reads it from the start.
    stream.Write(reinterpret_cast<const uint8_t*>(object.data()), static_cast<int32_t>(object.size()));
    stream.Rewind();
    TOBEXObjectInfo info;
    info.Type = "x-bt/message";
    info.Size = static_cast<int32_t>(object.size());
    // The remote name is empty; under Message Access the worker sends the upload parameters and
    // lets the phone name the message.
    const OBEXResult result = host_.RunCommand(TOBEXConnRequest::PutStream(stream, u"", &info));
    host_.LogResult(result);
    return result;
}
