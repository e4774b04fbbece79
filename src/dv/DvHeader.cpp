#include "dv/DvHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavrel {

namespace {

// Most readers (mediainfo, FFmpeg, capture programs) take the recording date
// from the VAUX only, and WriteDatecode fills the empty slots of the subcode
// alone: a sequence whose VAUX has no date pack gets one pair, in the two
// empty slots after its VAUX control pack, as camcorders place them.
void AddVauxDatePacks(std::span<std::uint8_t> frame, int nSeq) {
    for (int s = 0; s < nSeq; ++s) {
        std::uint8_t* seq = frame.data() + s * kDifSequenceSize;
        bool has = false;
        for (int slot = kSubcodeSlotsPerSequence; slot < kPackSlotsPerSequence; ++slot) {
            const std::uint8_t id = seq[PackSlotOffset(slot)];
            has = has || id == kPackRecDate || id == kPackRecTime;
        }
        if (has) continue;
        for (int slot = kSubcodeSlotsPerSequence; slot + 2 < kPackSlotsPerSequence; ++slot) {
            std::uint8_t* control = seq + PackSlotOffset(slot);
            std::uint8_t* date = seq + PackSlotOffset(slot + 1);
            std::uint8_t* time = seq + PackSlotOffset(slot + 2);
            if (control[0] == kPackVauxControl && date[0] == kPackEmpty && time[0] == kPackEmpty) {
                date[0] = kPackRecDate;
                time[0] = kPackRecTime;
            }
        }
    }
}

// The running datecode counts in 1/30000 s: both frame durations are whole
// numbers of it, so a run of any length lands on the exact frame times.
constexpr std::int64_t kTicksPerSecond = 30000;
constexpr std::int64_t kTicksPerMs = kTicksPerSecond / 1000;
constexpr std::int64_t kTicksPerDay = 86400 * kTicksPerSecond;
constexpr std::int64_t kFrameTicks625 = 1200;
constexpr std::int64_t kFrameTicks525 = 1001;
constexpr std::int64_t kMsPerDayInt = 86400000;

// Far beyond any date a DV frame can carry, and small enough that its
// milliseconds fit comfortably in 64 bits.
constexpr double kMaxShiftDays = 4.0e6;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The day number (days since 30 December 1899) of a valid calendar date.
bool DayNumber(int year, int month, int day, std::int64_t& out) {
    TDateTime value = 0;
    if (!TryEncodeDate(year, month, day, value)) return false;
    out = static_cast<std::int64_t>(value);
    return true;
}

// The datecode of a day number and a time of day in whole seconds.
bool DatecodeAt(std::int64_t day, std::int64_t secondOfDay, TDatecode& out) {
    TDateTimeParts date;
    if (!DecodeDateTime(static_cast<TDateTime>(day), date)) return false;
    out.Year = date.Year;
    out.Month = static_cast<std::uint8_t>(date.Month);
    out.Day = static_cast<std::uint8_t>(date.Day);
    out.Hour = static_cast<std::uint8_t>(secondOfDay / 3600);
    out.Minute = static_cast<std::uint8_t>(secondOfDay / 60 % 60);
    out.Second = static_cast<std::uint8_t>(secondOfDay % 60);
    return true;
}

bool IsEmptySlot(const THeaderSlot& slot) {
    return std::all_of(slot.Bytes.begin(), slot.Bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

bool IsRepresentableYear(int year) {
    return year >= 0 && YearFromTwoDigits(year % 100) == year;
}

bool ShiftedDatecode(const TDatecode& datecode, std::int64_t shiftMs, TDatecode& out) {
    TDateTime check = 0;
    std::int64_t day = 0;
    if (!DatecodeToDateTime(datecode, check)) return false;
    if (!DayNumber(datecode.Year, datecode.Month, datecode.Day, day)) return false;
    std::int64_t ms =
        ((datecode.Hour * 60LL + datecode.Minute) * 60 + datecode.Second) * 1000 + shiftMs;
    day += FloorDiv(ms, kMsPerDayInt);
    ms -= FloorDiv(ms, kMsPerDayInt) * kMsPerDayInt;
    TDatecode result;
    if (!DatecodeAt(day, ms / 1000, result) || !IsRepresentableYear(result.Year)) return false;
    out = result;
    return true;
}

Tdv_DVheader::Tdv_DVheader(std::shared_ptr<const Tdv_sceneDetect> detector)
    : m_detector(std::move(detector)) {}

void Tdv_DVheader::SetDetector(std::shared_ptr<const Tdv_sceneDetect> detector) {
    std::lock_guard lock(m_mutex);
    m_detector = std::move(detector);
}

std::shared_ptr<const Tdv_sceneDetect> Tdv_DVheader::Detector() const {
    std::lock_guard lock(m_mutex);
    return m_detector;
}

void Tdv_DVheader::SetCopyHeaders(bool on) {
    std::lock_guard lock(m_mutex);
    m_settings.CopyHeaders = on;
}

void Tdv_DVheader::SetRewriteAspect(bool on) {
    std::lock_guard lock(m_mutex);
    m_settings.RewriteAspect = on;
}

void Tdv_DVheader::SetAspect16x9(bool is16x9) {
    std::lock_guard lock(m_mutex);
    m_settings.Aspect16x9 = is16x9;
}

void Tdv_DVheader::SetTimeShift(double days) {
    std::lock_guard lock(m_mutex);
    m_settings.TimeShift = days;
}

void Tdv_DVheader::SetIntroduceDatecode(bool on) {
    std::lock_guard lock(m_mutex);
    m_settings.IntroduceDatecode = on;
}

void Tdv_DVheader::SetSettings(const TDvHeaderSettings& settings,
                               std::optional<TDateTime> startDatecode) {
    std::lock_guard lock(m_mutex);
    m_settings = settings;
    if (startDatecode) SetStartLocked(*startDatecode);
}

void Tdv_DVheader::SetStartLocked(TDateTime value) {
    m_startValue = value;
    TDateTimeParts p;
    m_startValid = DecodeDateTime(value, p) && DayNumber(p.Year, p.Month, p.Day, m_startDay);
    if (m_startValid)
        m_startTicks = ((p.Hour * 60LL + p.Minute) * 60 + p.Second) * kTicksPerSecond +
                       p.Millisecond * kTicksPerMs;
}

TDvHeaderSettings Tdv_DVheader::Settings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void Tdv_DVheader::SetStartDatecode(TDateTime value) {
    std::lock_guard lock(m_mutex);
    SetStartLocked(value);
}

TDateTime Tdv_DVheader::StartDatecode() const {
    std::lock_guard lock(m_mutex);
    if (!m_startValid) return m_startValue;
    const double fraction = static_cast<double>(m_startTicks / kTicksPerMs) / kMsPerDay;
    const double day = static_cast<double>(m_startDay);
    // Before day 0 the fraction still counts forwards in the day.
    return m_startDay < 0 ? day - fraction : day + fraction;
}

void Tdv_DVheader::StartStreaming() {
    m_frames.store(0);
    m_copiesSkipped.store(0);
    m_outOfRange.store(0);
    m_withoutRoom.store(0);
}

TDvHeaderCounters Tdv_DVheader::Counters() const {
    TDvHeaderCounters c;
    c.Frames = m_frames.load();
    c.HeaderCopiesSkipped = m_copiesSkipped.load();
    c.DatecodesOutOfRange = m_outOfRange.load();
    c.DatecodesWithoutRoom = m_withoutRoom.load();
    return c;
}

Tdv_DVheader::TFrameWork Tdv_DVheader::TakeFrameWork(int nSeq) {
    std::lock_guard lock(m_mutex);
    TFrameWork work;
    work.Settings = m_settings;
    work.Detector = m_detector;
    if (m_settings.IntroduceDatecode && m_startValid) {
        work.HasIntroduced =
            DatecodeAt(m_startDay, m_startTicks / kTicksPerSecond, work.Introduced);
        m_startTicks += nSeq == kSequences525 ? kFrameTicks525 : kFrameTicks625;
        if (m_startTicks >= kTicksPerDay) {
            m_startTicks -= kTicksPerDay;
            ++m_startDay;
        }
    }
    return work;
}

void Tdv_DVheader::ProcessFrame(std::span<std::uint8_t> sample) {
    const int nSeq = SequencesForLength(sample.size());
    if (nSeq == 0) return;
    m_frames.fetch_add(1);
    const TFrameWork work = TakeFrameWork(nSeq);
    const TDvHeaderSettings& s = work.Settings;

    // Each step overrides what the steps before it wrote: the shifted or
    // introduced datecode wins over the copied one, the forced aspect over
    // the copied display mode.
    if (s.CopyHeaders) {
        if (work.Detector)
            CopyHeaders(sample, nSeq, *work.Detector);
        else
            m_copiesSkipped.fetch_add(1);
    }
    // The conversions between 525/60 and 625/50 will add their own step
    // here, on the copied headers and before the datecode is rewritten.
    if (s.TimeShift != 0) ShiftDatecode(sample, nSeq, s.TimeShift);
    if (s.RewriteAspect) WriteAspect(sample, nSeq, s.Aspect16x9);
    if (s.IntroduceDatecode) {
        if (work.HasIntroduced)
            PutDatecode(sample, nSeq, work.Introduced, true);
        else
            m_outOfRange.fetch_add(1);
    }
}

void Tdv_DVheader::CopyHeaders(std::span<std::uint8_t> frame, int nSeq,
                               const Tdv_sceneDetect& detector) {
    detector.CopyHeaderSnapshot(m_snapshot);
    // A reader that has not read a frame yet holds zeros, which would wipe
    // every pack of the frame.
    if (IsEmptySlot(m_snapshot[0])) {
        m_copiesSkipped.fetch_add(1);
        return;
    }
    const std::uint8_t system = nSeq == kSequences525 ? 0x3F : 0xBF;
    for (int s = 0; s < nSeq; ++s) {
        std::uint8_t* seq = frame.data() + s * kDifSequenceSize;
        const THeaderSlot& slot = m_snapshot[s < kSnapshotSlots ? s : 0];
        // The six blocks keep their own IDs (block type, sequence and block
        // number): slot 0 copied into sequences 10 and 11 would otherwise
        // tell that they are sequence 0.
        std::uint8_t ids[6][3];
        for (int b = 0; b < 6; ++b) std::memcpy(ids[b], seq + b * kDifBlockSize, 3);
        std::memcpy(seq, slot.Bytes.data(), kHeaderBytesPerSequence);
        for (int b = 0; b < 6; ++b) std::memcpy(seq + b * kDifBlockSize, ids[b], 3);
        seq[3] = system;
    }
}

void Tdv_DVheader::ShiftDatecode(std::span<std::uint8_t> frame, int nSeq, double shiftDays) {
    TDateTime value = 0;
    TDatecode current;
    if (!ReadDatecodeValue(frame, nSeq, value) || !DateTimeToDatecode(value, current)) return;
    if (!std::isfinite(shiftDays) || std::fabs(shiftDays) > kMaxShiftDays) {
        m_outOfRange.fetch_add(1);
        return;
    }
    // The datecode is whole seconds: the shift rounded to the millisecond
    // added in integers is the sum rounded to the millisecond, without the
    // error of adding two doubles of very different sizes.
    const std::int64_t shiftMs = std::llround(shiftDays * kMsPerDay);
    TDatecode shifted;
    if (!ShiftedDatecode(current, shiftMs, shifted)) {
        m_outOfRange.fetch_add(1);
        return;
    }
    PutDatecode(frame, nSeq, shifted);
}

void Tdv_DVheader::PutDatecode(std::span<std::uint8_t> frame, int nSeq, const TDatecode& datecode,
                               bool withVaux) {
    TDateTime wanted = 0;
    if (!IsRepresentableYear(datecode.Year) || !DatecodeToDateTime(datecode, wanted)) {
        m_outOfRange.fetch_add(1);
        return;
    }
    for (int s = 0; s < nSeq; ++s)
        std::memcpy(m_saved.data() + s * kHeaderBytesPerSequence,
                    frame.data() + s * kDifSequenceSize, kHeaderBytesPerSequence);
    if (withVaux) AddVauxDatePacks(frame, nSeq);
    WriteDatecode(frame, nSeq, datecode);
    // A frame without a free slot and without date packs of its own takes
    // nothing, or only half of a datecode: it is better kept as it was.
    TDateTime written = 0;
    if (ReadDatecodeValue(frame, nSeq, written) && DifferenceMs(written, wanted) == 0) return;
    for (int s = 0; s < nSeq; ++s)
        std::memcpy(frame.data() + s * kDifSequenceSize,
                    m_saved.data() + s * kHeaderBytesPerSequence, kHeaderBytesPerSequence);
    m_withoutRoom.fetch_add(1);
}

}  // namespace tavrel
