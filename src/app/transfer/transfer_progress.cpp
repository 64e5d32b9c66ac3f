/*
 * Holds what the progress dialog shows and builds its label texts. The worker's Callback and the
 * window thread's setters write one TProgressSnapshot under a single mutex; most of them then call
 * Changed, which bumps the version and runs the hook so the dialog can redraw from Snapshot.
 * Cancel travels the other way: RequestCancel or CloseRequested sets cancel_, and the next
 * Callback returns 1 to the worker; Begin and ClearFlags reset it. FormatText, EstimateTime and
 * TimeProgressText turn translated formats and numbers into the dialog's texts.
 */
#include "app/transfer/transfer_progress.h"

#include <cmath>
#include <cstdio>

namespace {

// Widens each byte to one char16_t, which keeps ASCII output such as the digits of to_string and
// snprintf unchanged.
std::u16string Ascii(const char* text) {
    std::u16string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    return out;
}

}  // namespace

// Skips any digits, '.' and '-' after a '%' and substitutes at the d, s or f that follows, so "%d
// of %d bytes" with {"5", "10"} gives "5 of 10 bytes".
std::u16string FormatText(const std::u16string& format, std::initializer_list<std::u16string> args) {
    std::u16string out;
    const std::u16string* next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            out.push_back(format[i]);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && (format[j] == u'.' || format[j] == u'-' || (format[j] >= u'0' && format[j] <= u'9')))
            ++j;
        // Once the arguments run out, the conversion is dropped from the output.
        if (j < format.size() && (format[j] == u'd' || format[j] == u's' || format[j] == u'f')) {
            if (next != args.end()) out += *next++;
            i = j;
            continue;
        }
        // Any other '%' is kept as it is, and the characters after it are copied on the following
        // passes, so "%x" stays "%x".
        out.push_back(u'%');
    }
    return out;
}

std::u16string DecimalText(int64_t value) { return Ascii(std::to_string(value).c_str()); }

// Hours are not capped at 24; for example, 3725 seconds gives "1:02:05".
std::u16string HoursMinutesSeconds(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%.2d:%.2d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return Ascii(text);
}

std::u16string ObjectProgressText(int64_t total, int64_t done, const std::u16string& bytesFormat,
                                  const std::u16string& ofFormat) {
    // A total of 0 or below counts as unknown, so only the byte count is shown.
    if (total <= 0) return FormatText(bytesFormat, {DecimalText(done)});
    return FormatText(ofFormat, {DecimalText(done), DecimalText(total)});
}

TTimeEstimate EstimateTime(uint32_t elapsedMs, int64_t totalBytes, int64_t bytesTransferred, int64_t objectsLeft) {
    TTimeEstimate estimate;
    // Truncates to whole seconds.
    estimate.ElapsedSeconds = elapsedMs / 1000;
    // No time has passed at the first tick: no speed yet rather than a division by 0.
    if (elapsedMs > 0)
        estimate.BytesPerSecond = static_cast<double>(static_cast<float>(
            static_cast<double>(bytesTransferred) / static_cast<double>(elapsedMs) * 1000.0));
    // Each object left adds one second. For example, 2000 ms elapsed, 51200 of 256000 bytes done
    // and 3 objects left gives a speed of 25600 B/s, 204800 bytes left, 8 s, so 11 s remain.
    estimate.RemainingSeconds = objectsLeft > 0 ? objectsLeft : 0;
    if (estimate.BytesPerSecond > 0) {
        // Bytes left are clamped to 0 when the transferred count passes the total.
        const int64_t bytesLeft = totalBytes > bytesTransferred ? totalBytes - bytesTransferred : 0;
        estimate.RemainingSeconds +=
            static_cast<int64_t>(std::llround(static_cast<double>(bytesLeft) / estimate.BytesPerSecond));
    }
    return estimate;
}

std::u16string TimeProgressText(const TTimeEstimate& estimate, const std::u16string& format) {
    char speed[32];
    // Shown in KB/s with one decimal, so 25600 B/s becomes "25.0".
    std::snprintf(speed, sizeof speed, "%3.1f", estimate.BytesPerSecond / 1024.0);
    return FormatText(format, {HoursMinutesSeconds(estimate.ElapsedSeconds),
                               HoursMinutesSeconds(estimate.RemainingSeconds), Ascii(speed)});
}

void TTransferProgress::SetChangedHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_ = std::move(hook);
}

// The hook is copied under the lock and called after it is released, so a hook that calls Snapshot
// or Version does not block on the same non-recursive mutex.
void TTransferProgress::Changed() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++version_;
        hook = changed_;
    }
    if (hook) hook();
}

// Any call makes the object label visible again. Packet bytes add to BytesTransferred only when
// the time line is shown.
uint8_t TTransferProgress::Callback(int64_t total, int64_t done, int32_t packetBytes, uint8_t stage) {
    bool cancel = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.ObjectLabelCleared = false;
        state_.ObjectTotal = total;
        state_.ObjectDone = done;
        if (state_.ShowTime && packetBytes > 0) state_.BytesTransferred += packetBytes;
        switch (stage) {
        case 1:   // open: a new object
            // A negative (unknown) total keeps the previous maximum.
            if (total >= 0) state_.ObjectMaximum = total;
            state_.ObjectPosition = 0;
            finished_ = false;
            break;
        case 2:   // close
            state_.ObjectPosition = done;
            finished_ = true;
            break;
        default:  // a packet: the maximum grows when the object outruns it
            // For example, with maximum 0 for an unknown size and done 4096, the maximum becomes
            // 4096 and the bar is full.
            if (done > state_.ObjectMaximum) state_.ObjectMaximum = done;
            state_.ObjectPosition = done;
            break;
        }
        // The cancel flag is read in the same lock as the update and returned after Changed runs.
        cancel = cancel_;
    }
    Changed();
    return cancel ? 1 : 0;
}

// Replaces the whole snapshot, so totals, byte counts and labels from the previous transfer are
// gone; the caption also serves as the first message.
void TTransferProgress::Begin(const std::u16string& caption, uint8_t mode, bool showTime, uint32_t startTick) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = TProgressSnapshot();
        state_.Caption = caption;
        state_.Message = caption;
        state_.Mode = mode;
        state_.ShowTime = showTime;
        state_.StartTick = startTick;
        cancel_ = false;
        finished_ = false;
        active_ = true;
    }
    Changed();
}

// Triggers no repaint. With finished_ set, a later CloseRequested sets no cancel.
void TTransferProgress::End() {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = false;
    finished_ = true;
}

bool TTransferProgress::Active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

void TTransferProgress::SetMode(uint8_t mode) {
    // An out-of-range mode is ignored without a repaint.
    if (mode < ProgressMode_Object || mode > ProgressMode_BatchAndObject) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.Mode = mode;
    }
    Changed();
}

void TTransferProgress::SetMessage(const std::u16string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.Message = text;
        state_.Caption = text;
    }
    Changed();
}

void TTransferProgress::SetTotal(const std::u16string& label, int64_t position, int64_t maximum) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.TotalLabel = label;
        state_.TotalPosition = position;
        state_.TotalMaximum = maximum;
    }
    Changed();
}

void TTransferProgress::ClearObjectLabel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.ObjectLabelCleared = true;
    }
    Changed();
}

// Counted only when the time line is on, and triggers no repaint.
void TTransferProgress::AddTotalBytes(int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.ShowTime && bytes > 0) state_.TotalBytes += bytes;
}

void TTransferProgress::RequestCancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = true;
}

void TTransferProgress::CloseRequested() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cancels while a batch is active or an object is still between open and close.
    if (active_ || !finished_) cancel_ = true;
}

// Leaves active_ unchanged.
void TTransferProgress::ClearFlags() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = false;
    finished_ = true;
}

bool TTransferProgress::CancelRequested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancel_;
}

bool TTransferProgress::ObjectInTransfer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !finished_;
}

uint64_t TTransferProgress::Version() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

TProgressSnapshot TTransferProgress::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}
