#pragma once
// The DV header rewriter. Fed every frame of a DV stream, it rewrites the
// auxiliary data of the frame in place: it puts back the header, subcode and
// VAUX blocks that the datecode reader saw in the source frame (so that
// datecode, timecode and aspect survive a re-encoding), shifts the datecode,
// forces the aspect, and writes a running datecode into a stream that has
// none. Picture and sound bytes are never touched.
//
// The class knows nothing of the media framework. Frames are processed on
// the streaming thread; every setting may be changed from any thread while
// frames flow, and each frame is rewritten with one consistent set of them.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "dv/DateTimeValue.h"
#include "dv/DvFrame.h"
#include "dv/DvSceneDetect.h"

namespace tavrel {

// One frame, in days: 1/25 s for 625/50, 1001/30000 s for 525/60.
inline constexpr double kFrameDays625 = 1.0 / 25.0 / kSecondsPerDay;
inline constexpr double kFrameDays525 = 1001.0 / 30000.0 / kSecondsPerDay;

// The flags and the shift of the rewriter. The running datecode is kept
// apart because it advances with the frames.
struct TDvHeaderSettings {
    bool CopyHeaders = true;     // put the reader's header snapshot into each frame
    bool RewriteAspect = false;  // rewrite the display mode of each frame...
    bool Aspect16x9 = false;     // ...to 16:9, else to 4:3
    double TimeShift = 0;        // days added to each frame's datecode
    bool IntroduceDatecode = false;
    bool operator==(const TDvHeaderSettings&) const = default;
};

// What the rewriter could not do, since the last StartStreaming.
struct TDvHeaderCounters {
    std::uint64_t Frames = 0;  // DV frames seen
    // CopyHeaders set but the reader has not read a frame: the copy would
    // have written zeros over the frame's packs.
    std::uint64_t HeaderCopiesSkipped = 0;
    // The shifted or introduced datecode falls outside the years the packs
    // can hold (two digits, 1990 to 2089) or the shift is not a usable
    // number: the frame keeps its datecode.
    std::uint64_t DatecodesOutOfRange = 0;
    // The frame has no pack slot where the datecode could go (its subcode is
    // full of other packs): the frame keeps its datecode.
    std::uint64_t DatecodesWithoutRoom = 0;
};

class Tdv_DVheader {
  public:
    // Sequence s >= 10 of a 625/50 frame takes the header blocks of slot 0
    // of the snapshot: a 525/60 source has only ten.
    static constexpr int kSnapshotSlots = kSequences525;

    explicit Tdv_DVheader(std::shared_ptr<const Tdv_sceneDetect> detector = nullptr);

    // The reader whose header snapshot CopyHeaders copies; none skips the copy.
    void SetDetector(std::shared_ptr<const Tdv_sceneDetect> detector);
    std::shared_ptr<const Tdv_sceneDetect> Detector() const;

    void SetCopyHeaders(bool on);
    void SetRewriteAspect(bool on);
    void SetAspect16x9(bool is16x9);
    void SetTimeShift(double days);
    void SetIntroduceDatecode(bool on);
    // Every flag and the shift at once, so that no frame sees half of a
    // change; with startDatecode, the running datecode restarts there too.
    void SetSettings(const TDvHeaderSettings& settings,
                     std::optional<TDateTime> startDatecode = std::nullopt);
    TDvHeaderSettings Settings() const;

    // The datecode written into the next frame when IntroduceDatecode is
    // set. It advances by exactly one frame duration per frame written (kept
    // as a whole count of 1/30000 s, so that no rounding accumulates), and
    // keeps advancing across runs until it is set again. Its value is read
    // back to the millisecond.
    void SetStartDatecode(TDateTime value);
    TDateTime StartDatecode() const;

    // A new run: the counters start again; settings and the running
    // datecode are kept.
    void StartStreaming();

    // Rewrites one sample in place. Samples of a length other than a 525/60
    // or 625/50 frame are left as they are.
    void ProcessFrame(std::span<std::uint8_t> sample);

    TDvHeaderCounters Counters() const;

  private:
    // What one frame is rewritten with, taken at once under the lock.
    struct TFrameWork {
        TDvHeaderSettings Settings;
        std::shared_ptr<const Tdv_sceneDetect> Detector;
        bool HasIntroduced = false;  // the running datecode could be split
        TDatecode Introduced;
    };

    void SetStartLocked(TDateTime value);
    TFrameWork TakeFrameWork(int nSeq);
    void CopyHeaders(std::span<std::uint8_t> frame, int nSeq, const Tdv_sceneDetect& detector);
    void ShiftDatecode(std::span<std::uint8_t> frame, int nSeq, double shiftDays);
    // withVaux: a frame whose VAUX has no date packs gets them too, beside
    // its VAUX control pack, where camcorders and other readers have them.
    void PutDatecode(std::span<std::uint8_t> frame, int nSeq, const TDatecode& datecode,
                     bool withVaux = false);

    mutable std::mutex m_mutex;  // guards the settings, the detector and the running datecode
    TDvHeaderSettings m_settings;
    std::shared_ptr<const Tdv_sceneDetect> m_detector;
    // The running datecode: the value it was set to, and once that splits
    // into a date, its day and the 1/30000 s since midnight of that day.
    TDateTime m_startValue = 0;
    bool m_startValid = false;
    std::int64_t m_startDay = 0;
    std::int64_t m_startTicks = 0;

    std::atomic<std::uint64_t> m_frames{0};
    std::atomic<std::uint64_t> m_copiesSkipped{0};
    std::atomic<std::uint64_t> m_outOfRange{0};
    std::atomic<std::uint64_t> m_withoutRoom{0};

    // Streaming-thread scratch space, kept here so that no frame allocates.
    THeaderSnapshot m_snapshot{};
    std::array<std::uint8_t, kMaxSequences * kHeaderBytesPerSequence> m_saved{};
};

// The datecode `shiftMs` milliseconds after `datecode` (before it when
// negative), the milliseconds of the sum dropped. False when the datecode
// is not a calendar date and time or when the result leaves the years the
// packs can hold.
bool ShiftedDatecode(const TDatecode& datecode, std::int64_t shiftMs, TDatecode& out);

// A year that the two digits of a date pack read back as the same year.
bool IsRepresentableYear(int year);

}  // namespace tavrel
