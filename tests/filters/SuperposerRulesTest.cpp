// When the overlay draws its lines (the display rules and their countdown),
// the snapshot it keeps for thumbnails and the clipboard, the deinterlacing
// hook, and settings changed from another thread while frames flow.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filters/GuiEnvironment.h"
#include "filters/Superposer.h"
#include "scenes/TextCodes.h"
#include "support/DvFrameFactory.h"

namespace tavrel {
namespace {

constexpr std::int64_t kPal = 400000;
constexpr std::int64_t kNtsc = 333667;

// Two lines that another thread may swap for two others at any time.
class TSwitchingLines : public TLineSource {
  public:
    TSwitchingLines(std::string a1, std::string a2) : m_line1(a1), m_line2(a2) {}
    void Set(std::string line1, std::string line2) {
        std::lock_guard lock(m_mutex);
        m_line1 = std::move(line1);
        m_line2 = std::move(line2);
    }
    void ExpandLines(const TFrameInfo&, std::string& line1, std::string& line2) override {
        std::lock_guard lock(m_mutex);
        line1 = m_line1;
        line2 = m_line2;
    }

  private:
    std::mutex m_mutex;
    std::string m_line1;
    std::string m_line2;
};

QImage Flat(int width = 160, int height = 120) {
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(QColor(90, 100, 110));
    return picture;
}

TRgbPicture View(QImage& picture) {
    return TRgbPicture{picture.bits(), picture.width(), picture.height(), picture.bytesPerLine()};
}

TSuperposerSettings Visible(int when) {
    TSuperposerSettings s;
    s.Font.Size = 10;
    s.X = 500;
    s.Y = 800;
    s.Alignment = kOverlayAlignCentre;
    s.When = when;
    return s;
}

// An overlay with fixed lines, started on a small PAL or NTSC picture.
std::unique_ptr<Tdv_Superposer> Started(int when, std::int64_t frameDuration = kPal) {
    auto overlay = std::make_unique<Tdv_Superposer>(
        nullptr, std::make_shared<TSwitchingLines>("10/07/2004", "14:23:45"));
    overlay->SetSettings(Visible(when));
    overlay->StartStreaming(160, 120, frameDuration);
    return overlay;
}

// Whether the overlay drew anything on this frame.
bool Shown(Tdv_Superposer& overlay, const TFrameInfo& frame) {
    const QImage background = Flat();
    QImage picture = background.copy();
    EXPECT_TRUE(overlay.Transform(View(picture), frame));
    return picture != background;
}

// Frames at 25 per second from a start time: seconds[i] is the offset of
// frame i in seconds (recording breaks are jumps in it).
std::vector<TFrameInfo> Recording(TDateTime start, const std::vector<double>& seconds) {
    std::vector<TFrameInfo> frames(seconds.size());
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        frames[i].FrameIndex = static_cast<std::uint32_t>(i);
        frames[i].HasDatecode = true;
        frames[i].Datecode = start + seconds[i] / kSecondsPerDay;
    }
    return frames;
}

// Offsets of a camera that records `count` frames from `from` seconds on.
void Record(std::vector<double>& seconds, double from, int count) {
    for (int i = 0; i < count; ++i) seconds.push_back(from + i / 25);
}

// The frames on which the lines showed, as [first, last] runs.
std::vector<std::pair<int, int>> ShownRuns(Tdv_Superposer& overlay,
                                           const std::vector<TFrameInfo>& frames) {
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
        if (!Shown(overlay, frames[i])) continue;
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
    }
    return runs;
}

using TRuns = std::vector<std::pair<int, int>>;

TEST(SuperposerRules, OnceShowsTheLinesOnTheFramesTheSubtitlesShowThem) {
    struct TCase {
        std::int64_t FrameDuration;
        int Seconds;  // 0: the initial 5 seconds
        int LastShown;
    };
    // 5 seconds: 125 PAL frames, 150 NTSC frames (149.85 rounded), of which
    // the datecode reader's count shows all but the last two; a time set
    // before any stream is kept until the stream tells its rate.
    for (const TCase c :
         {TCase{kPal, 0, 122}, TCase{kNtsc, 0, 147}, TCase{kPal, 2, 47}, TCase{kNtsc, 2, 57}}) {
        SCOPED_TRACE(testing::Message() << c.FrameDuration << " " << c.Seconds);
        Tdv_Superposer overlay(nullptr, std::make_shared<TSwitchingLines>("a", "b"));
        overlay.SetSettings(Visible(Tdv_sceneDetect::kShowOnce));
        if (c.Seconds > 0) overlay.SetDurationSeconds(c.Seconds);
        overlay.StartStreaming(160, 120, c.FrameDuration);
        EXPECT_EQ(overlay.DurationFrames(), c.LastShown + 3);
        const std::vector<TFrameInfo> frames(200, TFrameInfo{});  // once: datecodes play no part
        EXPECT_EQ(ShownRuns(overlay, frames), (TRuns{{0, c.LastShown}}));
    }
}

TEST(SuperposerRules, EachSceneShowsAgainAfterABreakOfMoreThanTwoSeconds) {
    std::vector<double> seconds;
    Record(seconds, 0, 200);   // frames 0-199, seconds 0 to 7
    Record(seconds, 9, 100);   // 200-299: 1 second lost between two frames
    Record(seconds, 16, 200);  // 300-499: 3 seconds lost
    Record(seconds, 10, 100);  // 500-599: back in time
    const auto frames = Recording(test::DateTimeAt(2004, 7, 10, 14, 0, 0), seconds);
    auto overlay = Started(Tdv_sceneDetect::kShowEachScene);
    // Each period lasts 125 frames from the frame that starts it; the first
    // frame with a datecode starts one.
    EXPECT_EQ(ShownRuns(*overlay, frames), (TRuns{{0, 124}, {300, 424}, {500, 599}}));
}

TEST(SuperposerRules, EachDayShowsAgainFromTheFirstFrameOfTheNewDay) {
    std::vector<double> seconds;
    Record(seconds, 0, 300);    // 23:59:00 to 23:59:11
    Record(seconds, 30, 1000);  // a break of 18 s, same day; midnight at 23:59:00 + 60 s
    const auto frames = Recording(test::DateTimeAt(2004, 12, 31, 23, 59, 0), seconds);
    const int midnight = 300 + (60 - 30) * 25;  // first frame of 1 January
    TDateTimeParts parts;
    ASSERT_TRUE(DecodeDateTime(frames[midnight].Datecode, parts));
    ASSERT_EQ(parts.Day, 1);
    auto overlay = Started(Tdv_sceneDetect::kShowEachDay);
    EXPECT_EQ(ShownRuns(*overlay, frames), (TRuns{{0, 124}, {midnight, midnight + 124}}));
}

TEST(SuperposerRules, ChangingTheRuleOrTheDurationRestartsTheCountdown) {
    auto overlay = Started(Tdv_sceneDetect::kShowOnce);
    const std::vector<TFrameInfo> frames(150, TFrameInfo{});
    EXPECT_EQ(ShownRuns(*overlay, frames), (TRuns{{0, 122}}));
    ASSERT_TRUE(overlay->SetWhen(Tdv_sceneDetect::kShowOnce));
    EXPECT_EQ(ShownRuns(*overlay, frames), (TRuns{{0, 122}}));
    overlay->SetDurationSeconds(1);
    EXPECT_EQ(ShownRuns(*overlay, frames), (TRuns{{0, 22}}));
    overlay->SetDurationSeconds(0);
    EXPECT_TRUE(ShownRuns(*overlay, frames).empty());
    // A new stream starts a new period.
    overlay->SetDurationSeconds(2);
    ShownRuns(*overlay, frames);
    overlay->StartStreaming(160, 120, kPal);
    EXPECT_EQ(ShownRuns(*overlay, frames), (TRuns{{0, 47}}));
    // Permanent: always.
    ASSERT_TRUE(overlay->SetWhen(Tdv_sceneDetect::kShowAlways));
    EXPECT_EQ(ShownRuns(*overlay, frames), (TRuns{{0, 149}}));
}

TEST(SuperposerRules, DateLinesOfAFrameWithoutDatecodeDrawNothing) {
    // The default lines, "%D1" and "%D2", built by the overlay itself.
    Tdv_Superposer overlay;
    TSuperposerSettings s = Visible(Tdv_sceneDetect::kShowAlways);
    s.BorderSize = 2;
    overlay.SetSettings(s);
    overlay.StartStreaming(160, 120, kPal);
    TFrameInfo dated;
    dated.HasDatecode = true;
    dated.Datecode = test::DateTimeAt(2004, 7, 10, 14, 23, 45);
    EXPECT_TRUE(Shown(overlay, dated));
    EXPECT_FALSE(Shown(overlay, TFrameInfo{}));
    EXPECT_TRUE(Shown(overlay, dated));
    overlay.SetEnabled(false);
    EXPECT_FALSE(Shown(overlay, dated));
    EXPECT_EQ(overlay.FrameCount(), 4u);
}

// A stand-in deinterlacer that is easy to recognise: every pixel inverted.
void Invert(const QImage& source, QImage& destination) {
    for (int y = 0; y < source.height(); ++y) {
        const uchar* s = source.constScanLine(y);
        uchar* d = destination.scanLine(y);
        for (int x = 0; x < source.width() * 3; ++x) d[x] = static_cast<uchar>(255 - s[x]);
    }
}

QImage Inverted(const QImage& picture) {
    QImage out(picture.size(), QImage::Format_RGB888);
    Invert(picture, out);
    return out;
}

TEST(SuperposerSnapshot, HoldsTheFirstPictureAfterEachPositioning) {
    auto overlay = Started(Tdv_sceneDetect::kShowAlways);
    std::atomic<int> deinterlaced{0};
    overlay->SetDeinterlacer([&](const QImage& s, QImage& d) {
        ++deinterlaced;
        Invert(s, d);
    });
    EXPECT_TRUE(overlay->GrabSnapshot().isNull());

    QImage first = Flat();
    ASSERT_TRUE(overlay->Transform(View(first), TFrameInfo{}));
    EXPECT_TRUE(overlay->IsCaptured());
    QImage second = Flat();
    second.fill(Qt::darkRed);
    ASSERT_TRUE(overlay->Transform(View(second), TFrameInfo{}));
    // The first picture, with its lines, deinterlaced; the output itself is
    // not deinterlaced while the switch is off.
    EXPECT_EQ(overlay->GrabSnapshot(), Inverted(first));
    EXPECT_NE(first, Flat());
    EXPECT_EQ(deinterlaced.load(), 1);

    // The preview positions: the next picture replaces the snapshot.
    overlay->ClearCaptured();
    EXPECT_FALSE(overlay->WaitCaptured(std::chrono::milliseconds(1)));
    QImage third = Flat();
    third.fill(Qt::darkBlue);
    std::thread streaming([&] { overlay->Transform(View(third), TFrameInfo{}); });
    EXPECT_TRUE(overlay->WaitCaptured(std::chrono::minutes(1)));
    streaming.join();
    EXPECT_EQ(overlay->GrabSnapshot(), Inverted(third));
    EXPECT_EQ(overlay->GrabSnapshot(QSize(40, 30)).size(), QSize(40, 30));

    // An interruption ends the wait without a picture.
    overlay->ClearCaptured();
    overlay->SetCaptured();
    EXPECT_TRUE(overlay->WaitCaptured(std::chrono::milliseconds(0)));

    // Each overlay has its own flag: a burn-in running beside the preview
    // must not end the preview's wait with a picture of another video.
    auto burnIn = Started(Tdv_sceneDetect::kShowAlways);
    overlay->ClearCaptured();
    QImage other = Flat();
    ASSERT_TRUE(burnIn->Transform(View(other), TFrameInfo{}));
    EXPECT_FALSE(overlay->IsCaptured());
    EXPECT_EQ(overlay->GrabSnapshot(), Inverted(third));
}

TEST(SuperposerSnapshot, CurrentPictureAndDeinterlacedOutput) {
    auto overlay = Started(Tdv_sceneDetect::kShowAlways);
    // Without a deinterlacer the switch leaves the picture as it is.
    overlay->SetDeinterlacer({});
    overlay->SetDeinterlace(true);
    QImage plain = Flat();
    ASSERT_TRUE(overlay->Transform(View(plain), TFrameInfo{}));
    QImage expected = Flat();
    overlay->SetDeinterlace(false);
    ASSERT_TRUE(overlay->Transform(View(expected), TFrameInfo{}));
    EXPECT_EQ(plain, expected);
    EXPECT_EQ(overlay->GrabCurrent(), expected);

    // With one, the output is the deinterlaced picture with its lines drawn
    // into it afterwards, so that they stay sharp...
    QImage invertedWithLines = Inverted(Flat());
    ASSERT_TRUE(overlay->Transform(View(invertedWithLines), TFrameInfo{}));
    overlay->SetDeinterlacer(Invert);
    overlay->SetDeinterlace(true);
    QImage frame = Flat();
    ASSERT_TRUE(overlay->Transform(View(frame), TFrameInfo{}));
    EXPECT_EQ(frame, invertedWithLines);
    // ...and the grab is that final picture, at any size.
    EXPECT_EQ(overlay->GrabCurrent(), invertedWithLines);
    EXPECT_EQ(overlay->GrabCurrent(QSize(80, 60)).size(), QSize(80, 60));

    // A burn-in keeps no picture: the grab gives the snapshot.
    overlay->SetDeinterlace(false);
    overlay->SetKeepPicture(false);
    QImage red = Flat();
    red.fill(Qt::red);
    ASSERT_TRUE(overlay->Transform(View(red), TFrameInfo{}));
    EXPECT_EQ(overlay->GrabCurrent(), overlay->GrabSnapshot());
    EXPECT_NE(overlay->GrabCurrent(), Inverted(red));
}

// The program's own deinterlacer, on by default: a still picture comes out
// as it went in, its text as sharp as without deinterlacing.
TEST(SuperposerSnapshot, TheTextIsDrawnAfterTheDeinterlacing) {
    auto overlay = Started(Tdv_sceneDetect::kShowAlways);
    QImage plain = Flat();
    ASSERT_TRUE(overlay->Transform(View(plain), TFrameInfo{}));
    overlay->SetDeinterlace(true);
    QImage deinterlaced = Flat();
    ASSERT_TRUE(overlay->Transform(View(deinterlaced), TFrameInfo{}));
    EXPECT_EQ(deinterlaced, plain);
    EXPECT_EQ(overlay->GrabCurrent(), plain);
}

TEST(SuperposerThreads, EveryFrameIsDrawnWithOneWholeSetOfSettings) {
    TSuperposerSettings a = Visible(Tdv_sceneDetect::kShowAlways);
    a.Font.Family = QStringLiteral("Times New Roman");
    a.Font.Size = 12;
    a.Font.Color = Qt::yellow;
    a.X = 300;
    a.Alignment = kOverlayAlignLeft;
    a.BorderSize = 1;
    TSuperposerSettings b = Visible(Tdv_sceneDetect::kShowAlways);
    b.Font.Size = 16;
    b.Font.Color = Qt::cyan;
    b.X = 700;
    b.Y = 500;
    b.BorderSize = 3;
    const std::pair<std::string, std::string> linesA{"10/07/2004", "14:23:45"};
    const std::pair<std::string, std::string> linesB{"Noël à Paris", "0:01:02:03"};

    // The four pictures a frame may show: settings A or B, lines A or B.
    std::vector<QImage> allowed;
    for (const auto* s : {&a, &b}) {
        for (const auto* l : {&linesA, &linesB}) {
            Tdv_Superposer one(nullptr, std::make_shared<TSwitchingLines>(l->first, l->second));
            one.SetSettings(*s);
            one.StartStreaming(320, 240, kPal);
            QImage picture = Flat(320, 240);
            ASSERT_TRUE(one.Transform(View(picture), TFrameInfo{}));
            allowed.push_back(picture);
        }
    }

    auto lines = std::make_shared<TSwitchingLines>(linesA.first, linesA.second);
    Tdv_Superposer overlay(nullptr, lines);
    overlay.SetSettings(a);
    overlay.StartStreaming(320, 240, kPal);
    std::atomic<bool> done{false};
    std::thread settings([&] {
        for (int i = 0; !done; ++i) {
            overlay.SetSettings(i % 2 ? a : b);
            const auto& l = (i / 3) % 2 ? linesA : linesB;
            lines->Set(l.first, l.second);
        }
    });
    std::thread grabs([&] {
        while (!done) {
            overlay.GrabCurrent(QSize(64, 48));
            overlay.GrabSnapshot();
            overlay.ClearCaptured();
        }
    });
    int torn = 0;
    for (int i = 0; i < 400; ++i) {
        QImage picture = Flat(320, 240);
        ASSERT_TRUE(overlay.Transform(View(picture), TFrameInfo{}));
        if (std::find(allowed.begin(), allowed.end(), picture) == allowed.end()) ++torn;
    }
    done = true;
    settings.join();
    grabs.join();
    EXPECT_EQ(torn, 0);

    // Single setters from another thread at full speed: no crash, and the
    // last values are those in force.
    done = false;
    std::thread setters([&] {
        for (int i = 0; !done; ++i) {
            overlay.SetX(i % 1001);
            overlay.SetY(1000 - i % 1001);
            overlay.SetAlignment(i % 4);
            overlay.SetBorderSize(i % 6);
            TOverlayFont font;
            font.Size = i % 3 ? 8 + i % 20 : -1;
            overlay.SetFont(font);
            overlay.SetDeinterlace(i % 2);
        }
    });
    for (int i = 0; i < 200; ++i) {
        QImage picture = Flat(320, 240);
        ASSERT_TRUE(overlay.Transform(View(picture), TFrameInfo{}));
    }
    done = true;
    setters.join();
}

}  // namespace
}  // namespace tavrel
