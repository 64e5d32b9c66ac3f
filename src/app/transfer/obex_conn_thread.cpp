/*
 * Factories fill a request with only the fields its command uses. The worker class passes that
 * request from the calling thread to its own thread through state guarded by one mutex: Idle,
 * Pending after Start, Running while Loop executes it, and Done until the next Start. Execute maps
 * each command onto one client call with the lock released and turns any exception into a failure
 * result. RunCommand is Start followed by pumping or waiting until Done, then reading the stored
 * result; the completion hook runs after Done is published, under its own mutex.
 */
#include "app/transfer/obex_conn_thread.h"

#include <chrono>
#include <exception>
#include <utility>

#include "obex/obex_profiles.h"

// Put and Get both place the local path where Execute looks for it when choosing a file over a
// stream: FirstName for Put, SecondName for Get.
TOBEXConnRequest TOBEXConnRequest::Put(const std::u16string& localPath, const std::u16string& remoteName,
                                       TOBEXObjectInfo* info) {
    TOBEXConnRequest r;
    r.Command = ccPut;
    r.FirstName = localPath;
    r.SecondName = remoteName;
    r.Info = info;
    return r;
}

// FirstName stays empty, which is what sends Execute down the stream branch.
TOBEXConnRequest TOBEXConnRequest::PutStream(TOBEXStream& stream, const std::u16string& remoteName,
                                             TOBEXObjectInfo* info) {
    TOBEXConnRequest r;
    r.Command = ccPut;
    r.SecondName = remoteName;
    r.Stream = &stream;
    r.Info = info;
    return r;
}

TOBEXConnRequest TOBEXConnRequest::Get(const std::u16string& remoteName, const std::u16string& localPath,
                                       TOBEXObjectInfo* info) {
    TOBEXConnRequest r;
    r.Command = ccGet;
    r.FirstName = remoteName;
    r.SecondName = localPath;
    r.Info = info;
    return r;
}

// SecondName stays empty, so Execute reads into the stream; the stream must outlive the command.
TOBEXConnRequest TOBEXConnRequest::GetStream(const std::u16string& remoteName, TOBEXStream& stream,
                                             TOBEXObjectInfo* info) {
    TOBEXConnRequest r;
    r.Command = ccGet;
    r.FirstName = remoteName;
    r.Stream = &stream;
    r.Info = info;
    return r;
}

TOBEXConnRequest TOBEXConnRequest::GetMessage(const std::u16string& handle, const std::u16string& localPath) {
    TOBEXConnRequest r;
    r.Command = ccGetMessage;
    r.MessageHandle = handle;
    r.SecondName = localPath;
    return r;
}

// Execute turns this into setting the message's deleted status rather than an OBEX delete.
TOBEXConnRequest TOBEXConnRequest::DeleteMessage(const std::u16string& handle) {
    TOBEXConnRequest r;
    r.Command = ccDeleteMessage;
    r.MessageHandle = handle;
    return r;
}

TOBEXConnRequest TOBEXConnRequest::GetVCard(const std::u16string& handle, const std::u16string& localPath) {
    TOBEXConnRequest r;
    r.Command = ccGetVCard;
    r.FirstName = handle;
    r.SecondName = localPath;
    return r;
}

TOBEXConnRequest TOBEXConnRequest::GetPhonebook(const std::u16string& objectPath,
                                                const std::u16string& localPath) {
    TOBEXConnRequest r;
    r.Command = ccGetPhonebook;
    r.FirstName = objectPath;
    r.SecondName = localPath;
    return r;
}

TOBEXConnRequest TOBEXConnRequest::Delete(const std::u16string& remoteName, TOBEXObjectInfo* info) {
    TOBEXConnRequest r;
    r.Command = ccDelete;
    r.FirstName = remoteName;
    r.Info = info;
    return r;
}

TOBEXConnRequest TOBEXConnRequest::RunTask(std::function<OBEXResult()> task) {
    TOBEXConnRequest r;
    r.Command = ccTask;
    r.Task = std::move(task);
    return r;
}

// The lambda captures `this`; the thread calls the start hook, then stays in Loop until the
// destructor sets stopping_.
TOBEXConnThread::TOBEXConnThread(TOBEXClient& client, std::function<void()> onThreadStart)
    : client_(client), thread_([this, start = std::move(onThreadStart)] {
          if (start) start();
          Loop();
      }) {}

TOBEXConnThread::~TOBEXConnThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Only a command already Running is cancelled in the client; a Pending one is never
        // executed, since Loop checks stopping_ before running anything.
        if (state_ == TState::Running) client_.RequestCancel();
    }
    changed_.notify_all();
    // Join waits for any Execute under way to return, so the worker no longer touches the client
    // once the destructor is done.
    thread_.join();
}

void TOBEXConnThread::SetProgressCallback(TOBEXProgressCallback progress) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = std::move(progress);
}

void TOBEXConnThread::SetCompletionHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(hookMutex_);
    completionHook_ = std::move(hook);
}

OBEXResult TOBEXConnThread::Start(TOBEXConnRequest request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A Done or Idle state accepts a new command; stopping_ also answers Busy, so nothing is
        // queued for a thread about to end.
        if (state_ == TState::Pending || state_ == TState::Running || stopping_) return OBEXResult_Busy;
        request_ = std::move(request);
        // Result() reads 0 until the worker stores the new command's result.
        result_ = 0;
        state_ = TState::Pending;
    }
    changed_.notify_all();
    return 0;
}

OBEXResult TOBEXConnThread::RunCommand(TOBEXConnRequest request, const TWorkerPump& pump) {
    const OBEXResult started = Start(std::move(request));
    if (started != 0) return started;
    // IsDone stays true after completion until the next Start, so the loop ends even if a signal
    // was missed; with no pump, the one-second wait only bounds each recheck.
    while (!IsDone()) {
        if (pump)
            pump();
        else
            WaitForCompletion(1000);
    }
    return Result();
}

OBEXResult TOBEXConnThread::RunTask(std::function<OBEXResult()> task, const TWorkerPump& pump) {
    return RunCommand(TOBEXConnRequest::RunTask(std::move(task)), pump);
}

bool TOBEXConnThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == TState::Pending || state_ == TState::Running;
}

bool TOBEXConnThread::IsDone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == TState::Done;
}

bool TOBEXConnThread::WaitForCompletion(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also accepts Idle, so when nothing was ever started it returns true at once.
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return state_ == TState::Done || state_ == TState::Idle; });
}

OBEXResult TOBEXConnThread::Result() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

TOBEXConnRequest TOBEXConnThread::LastRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return request_;
}

void TOBEXConnThread::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Spurious wake-ups and notifies sent for Done go back to waiting unless a command is
        // Pending or stopping_ is set.
        changed_.wait(lock, [this] { return stopping_ || state_ == TState::Pending; });
        if (stopping_) return;
        state_ = TState::Running;
        // The request is copied so Execute can run with mutex_ released, letting IsDone, Result
        // and LastRequest answer meanwhile.
        const TOBEXConnRequest request = request_;
        lock.unlock();
        const OBEXResult result = Execute(request);
        lock.lock();
        result_ = result;
        state_ = TState::Done;
        // Waiters in RunCommand and WaitForCompletion can see Done before the hook runs.
        changed_.notify_all();
        // The hook posts or sets an event; called without the state lock so it may
        // look at the worker's state.
        lock.unlock();
        {
            std::lock_guard<std::mutex> hookLock(hookMutex_);
            if (completionHook_) completionHook_();
        }
        // The lock is taken again before the loop's wait, which needs it held.
        lock.lock();
    }
}

OBEXResult TOBEXConnThread::Execute(const TOBEXConnRequest& request) {
    // Nothing may leave the thread's entry point as an exception.
    try {
        TOBEXProgressCallback progress;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Copied under the lock because SetProgressCallback may replace progress_ from another
            // thread.
            progress = progress_;
        }
        switch (request.Command) {
        case ccPut:
            // A non-empty local path wins over any stream.
            if (!request.FirstName.empty())
                return client_.PutFile(request.FirstName, request.SecondName, progress, request.Info);
            if (request.Stream == nullptr) return OBEXResult_InvalidParameter;
            if (client_.Service() == OBEXService_MessageAccess)
                // A message goes into the current folder: the phone names it itself.
                return client_.PutStream(*request.Stream, request.Info, AppParams_MessageUpload, progress,
                                         std::u16string());
            return client_.PutStream(*request.Stream, request.Info, {}, progress, request.SecondName);
        case ccGet:
            // Here SecondName, the local path, decides between a file and the stream.
            if (!request.SecondName.empty())
                return client_.GetToFile(request.FirstName, request.SecondName, progress, request.Info);
            if (request.Stream == nullptr) return OBEXResult_InvalidParameter;
            return client_.GetObject(request.FirstName, *request.Stream, progress, request.Info);
        case ccGetMessage:
            return client_.GetMessageToFile(request.MessageHandle, request.SecondName, progress);
        case ccDeleteMessage:
            return client_.SetMessageStatus(request.MessageHandle, MessageStatus_DeletedIndicator, 1);
        case ccGetVCard:
            return client_.GetVCardToFile(request.FirstName, request.SecondName);
        case ccGetPhonebook:
            return client_.GetPhonebookToFile(request.FirstName, request.SecondName);
        case ccDelete:
            return client_.DeleteObject(request.FirstName, request.Info);
        case ccTask:
            return request.Task ? request.Task() : OBEXResult_InvalidParameter;
        }
        // Reached only for a Command value outside the enumerators.
        return OBEXResult_InvalidParameter;
    } catch (const std::exception&) {
        return OBEXResult_GeneralFailure;
    } catch (...) {
        return OBEXResult_GeneralFailure;
    }
}
