// The transfer worker: one background thread that runs one OBEX command at a time
// against the client, while the window thread keeps dispatching its messages and
// waits for the completion signal. While a command runs, the worker is the only
// thread that touches the client. Portable: std::thread, a mutex and a condition
// variable; the window side plugs in its own pump and wake hook.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/obex_stream.h"
#include "common/vantrel_types.h"
#include "obex/obex_client.h"

enum TOBEXConnCommand : uint8_t {
    ccPut = 0,            // local path (or stream) + remote name + info
    ccGet = 1,            // remote name + local path (or stream) + info
    ccGetMessage = 2,     // message handle + local path
    ccDeleteMessage = 3,  // message handle
    ccGetVCard = 4,       // handle + local path
    ccGetPhonebook = 5,   // phonebook object path + local path
    ccDelete = 6,         // remote name + info
    ccTask = 7,           // anything else the window thread hands over (listings, SETPATHs)
};

// One command with every parameter it takes; a parameter the command does not take
// stays empty, so nothing of an earlier command leaks into the next (a command
// without object information runs without any). Made only by the factories.
struct TOBEXConnRequest {
    TOBEXConnCommand Command = ccTask;
    std::u16string FirstName;      // ccPut: local path; ccGet/ccDelete: remote name; ccGetPhonebook: object path; ccGetVCard: handle
    std::u16string SecondName;     // ccPut: remote name; ccGet/ccGetMessage/ccGetVCard/ccGetPhonebook: local path
    std::u16string MessageHandle;  // ccGetMessage, ccDeleteMessage
    TOBEXStream* Stream = nullptr;         // not owned; ccPut/ccGet without a local path
    TOBEXObjectInfo* Info = nullptr;       // not owned; may be absent
    std::function<OBEXResult()> Task;      // ccTask

    static TOBEXConnRequest Put(const std::u16string& localPath, const std::u16string& remoteName,
                                TOBEXObjectInfo* info);
    static TOBEXConnRequest PutStream(TOBEXStream& stream, const std::u16string& remoteName,
                                      TOBEXObjectInfo* info);
    static TOBEXConnRequest Get(const std::u16string& remoteName, const std::u16string& localPath,
                                TOBEXObjectInfo* info);
    static TOBEXConnRequest GetStream(const std::u16string& remoteName, TOBEXStream& stream,
                                      TOBEXObjectInfo* info);
    // The client's message, vCard and phonebook GETs take no object information.
    static TOBEXConnRequest GetMessage(const std::u16string& handle, const std::u16string& localPath);
    static TOBEXConnRequest DeleteMessage(const std::u16string& handle);
    static TOBEXConnRequest GetVCard(const std::u16string& handle, const std::u16string& localPath);
    static TOBEXConnRequest GetPhonebook(const std::u16string& objectPath, const std::u16string& localPath);
    static TOBEXConnRequest Delete(const std::u16string& remoteName, TOBEXObjectInfo* info);
    static TOBEXConnRequest RunTask(std::function<OBEXResult()> task);
};

// Called between waits while a command runs; it should block until something
// happens (a window message, the wake hook, a short time-out) and then handle it.
using TWorkerPump = std::function<void()>;

class TOBEXConnThread {
public:
    // `onThreadStart` runs first on the worker thread itself (the Windows side raises
    // the thread's priority there, so a busy window does not slow the link).
    explicit TOBEXConnThread(TOBEXClient& client, std::function<void()> onThreadStart = {});
    // Cancels a running command and waits for the thread to end.
    ~TOBEXConnThread();
    TOBEXConnThread(const TOBEXConnThread&) = delete;
    TOBEXConnThread& operator=(const TOBEXConnThread&) = delete;

    // Set while idle. The progress callback runs on the worker thread: it must only
    // record and post, never touch a window.
    void SetProgressCallback(TOBEXProgressCallback progress);
    // Called on the worker thread right after a command's completion is signalled,
    // so a window thread asleep in its message wait wakes at once (RunCommand may
    // return before the call). Replacing the hook waits for a call under way, so
    // after SetCompletionHook(nullptr) the old hook is never called again.
    void SetCompletionHook(std::function<void()> hook);

    // Stores the command and wakes the thread: 0, or OBEXResult_Busy when a command
    // is still pending or running (nothing is stored then).
    OBEXResult Start(TOBEXConnRequest request);
    // Starts the command and calls `pump` until the worker has finished it; the
    // command's result (OBEXResult_Busy when another command is running). An empty
    // pump waits on the completion signal alone.
    OBEXResult RunCommand(TOBEXConnRequest request, const TWorkerPump& pump);
    // Runs `task` on the worker in the same way: listings, SETPATHs and other client
    // calls the window thread must not make itself while it keeps its messages going.
    OBEXResult RunTask(std::function<OBEXResult()> task, const TWorkerPump& pump);

    // True from the start of a command until its result is stored.
    bool IsRunning() const;
    // True once the last started command has finished (and until the next start).
    bool IsDone() const;
    // Waits up to `milliseconds` for the running command to finish; true when done.
    bool WaitForCompletion(uint32_t milliseconds);
    OBEXResult Result() const;
    // The parameters of the last started command, as the worker ran them.
    TOBEXConnRequest LastRequest() const;

private:
    enum class TState : uint8_t { Idle, Pending, Running, Done };

    void Loop();
    OBEXResult Execute(const TOBEXConnRequest& request);

    TOBEXClient& client_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TState state_ = TState::Idle;
    bool stopping_ = false;
    TOBEXConnRequest request_;
    OBEXResult result_ = 0;
    TOBEXProgressCallback progress_;
    std::mutex hookMutex_;   // held while the hook is called or replaced
    std::function<void()> completionHook_;
    std::thread thread_;   // last: starts after every member above exists
};
