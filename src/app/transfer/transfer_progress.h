// What the progress dialog shows, kept apart from the dialog: the transfer worker's
// progress callback only records numbers here and asks for a repaint (the window
// side posts a message), the batch procedures on the window thread set the texts
// and bars, and the dialog draws from a snapshot. The texts are made on the window
// thread from translated formats. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>

// Replaces each "%..d", "%..s", "%..f" conversion of `format` in turn by the next of
// `args` (already formatted); "%%" is one "%". Missing arguments leave nothing.
std::u16string FormatText(const std::u16string& format, std::initializer_list<std::u16string> args);
std::u16string DecimalText(int64_t value);

// "%d:%.2d:%.2d" of a number of seconds (hours, minutes, seconds).
std::u16string HoursMinutesSeconds(int64_t seconds);

// The object label: "%d bytes transferred" while the total is unknown (0 or less),
// else "%d of %d bytes". Formats are passed translated.
std::u16string ObjectProgressText(int64_t total, int64_t done, const std::u16string& bytesFormat,
                                  const std::u16string& ofFormat);

// The time line. speed = bytes ÷ elapsed × 1000 (0 while no time has passed);
// remaining = the objects left (one second each, the allowance for each object's
// own exchange) plus round(bytes left ÷ speed) when the speed is known.
struct TTimeEstimate {
    int64_t ElapsedSeconds = 0;
    int64_t RemainingSeconds = 0;
    double BytesPerSecond = 0;
};
TTimeEstimate EstimateTime(uint32_t elapsedMs, int64_t totalBytes, int64_t bytesTransferred, int64_t objectsLeft);
// "Elapsed: %s\tEstimated remaining time: %s\tSpeed %3.1f Kb/sec" (format passed translated).
std::u16string TimeProgressText(const TTimeEstimate& estimate, const std::u16string& format);

enum TProgressMode : uint8_t {
    ProgressMode_Object = 1,      // one object: the object label and bar
    ProgressMode_Batch = 2,       // items only: the overall label and bar
    ProgressMode_BatchAndObject = 3,
};

struct TProgressSnapshot {
    uint8_t Mode = ProgressMode_Object;
    std::u16string Caption;
    std::u16string Message;
    std::u16string TotalLabel;
    int64_t TotalPosition = 0;
    int64_t TotalMaximum = 0;
    bool ObjectLabelCleared = true;   // no object progress to show
    int64_t ObjectTotal = 0;          // as the client reports it (-1 unknown)
    int64_t ObjectDone = 0;
    int64_t ObjectPosition = 0;
    int64_t ObjectMaximum = 0;
    bool ShowTime = false;
    uint32_t StartTick = 0;
    int64_t TotalBytes = 0;
    int64_t BytesTransferred = 0;
};

class TTransferProgress {
public:
    // Called after every change, on the thread that made it (the worker for the
    // callback): the window side posts itself a message and redraws from Snapshot().
    void SetChangedHook(std::function<void()> hook);

    // The worker's progress callback (total, done, bytes of this packet, stage 0
    // packet / 1 open / 2 close): records and returns 1 when cancel was asked.
    uint8_t Callback(int64_t total, int64_t done, int32_t packetBytes, uint8_t stage);

    // Window thread.
    // A transfer begins (the dialog is shown): both flags cleared, the texts and
    // bars reset. End: the transfer is over, closing the window cancels nothing.
    void Begin(const std::u16string& caption, uint8_t mode, bool showTime, uint32_t startTick);
    void End();
    bool Active() const;
    void SetMode(uint8_t mode);   // 1, 2 or 3; anything else changes nothing
    void SetMessage(const std::u16string& text);   // the message and the caption
    void SetTotal(const std::u16string& label, int64_t position, int64_t maximum);
    void ClearObjectLabel();
    void AddTotalBytes(int64_t bytes);
    void RequestCancel();
    // The window is being closed: a cancel while a transfer is on (an object in
    // transfer or a batch between its objects), nothing after the end.
    void CloseRequested();
    void ClearFlags();

    // Any thread.
    bool CancelRequested() const;
    bool ObjectInTransfer() const;
    // Counts the changes: a window that polls redraws only when it moved.
    uint64_t Version() const;
    TProgressSnapshot Snapshot() const;

private:
    void Changed();

    mutable std::mutex mutex_;
    TProgressSnapshot state_;
    bool cancel_ = false;
    bool finished_ = true;
    bool active_ = false;
    uint64_t version_ = 0;
    std::function<void()> changed_;
};
