// The eight orders of the file list over the media file records of real DV
// clips: each order is checked against facts known without the records (the
// clips' recipes, the file system).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <tuple>

#include "base/DateFormat.h"
#include "support/FrenchSettings.h"
#include "support/Records.h"
#include "support/TestClips.h"
#include "ui/FichierList.h"
#include "ui/FichierListbox2.h"
#include "ui/FileListFixture.h"

namespace tavrel {
namespace {

using test::TTestClip;

struct Listed {
    QString fullName;
    QString shortName;
    const TTestClip* clip;
    QString target;
};

class ClipOrders : public ::testing::Test {
  protected:
    void SetUp() override {
        // The French format settings are set before any list is made, so every list built in these
        // tests uses them.
        SetDefaultFormatSettings(test::FrenchFormatSettings());
        // Every other clip in "b/" with its name, the others in "a/" with the
        // extension ".dv": the path, extension and name orders all differ.
        int i = 0;
        for (const TTestClip& clip : test::TestClips()) {
            // The clips alternate by position: clip 0 goes to "b/" under its own name, clip 1 to
            // "a/" with its last four characters swapped for ".dv", clip 2 to "b/" again, and so
            // on.
            const bool even = i++ % 2 == 0;
            QString name = QString::fromLatin1(clip.FileName);
            if (!even) name = name.chopped(4) + QStringLiteral(".dv");
            const QString folder = dir.filePath(even ? QStringLiteral("b") : QStringLiteral("a"));
            QDir().mkpath(folder);
            const QString target = QString::fromStdString(clip.Path().string());
            // A fatal failure here ends SetUp, and the test body does not run.
            ASSERT_TRUE(QFileInfo::exists(target)) << clip.FileName;
            // Each entry is a symbolic link, so size and modification time come from the target,
            // which is why Listed keeps it.
            ASSERT_TRUE(QFile::link(target, folder + QLatin1Char('/') + name));
            listed.push_back({folder + QLatin1Char('/') + name, name, &clip, target});
        }
    }

    // The full names sorted by a fact, then by the lower-cased short name and
    // the full name, as every order breaks its ties.
    template <typename Fact>
    QStringList SortedBy(Fact fact) const {
        // The copy is sorted, so listed keeps its SetUp order for the next call.
        std::vector<Listed> sorted = listed;
        std::sort(sorted.begin(), sorted.end(), [&](const Listed& a, const Listed& b) {
            // Tuples compare member by member: the fact decides first, then the lower-cased short
            // name, then the full name. The full name is unique, so the order is total and the
            // expected list is exact.
            return std::tuple(fact(a), a.shortName.toLower(), a.fullName) <
                   std::tuple(fact(b), b.shortName.toLower(), b.fullName);
        });
        QStringList names;
        for (const Listed& l : sorted) names << l.fullName;
        return names;
    }

    QTemporaryDir dir;
    std::vector<Listed> listed;
};

double Seconds(const TTestClip& clip) {
    // One frame lasts 1001/30000 s for NTSC and 1/25 s otherwise: 250 PAL frames give 10 s, and
    // 300 NTSC frames give 10.01 s.
    return static_cast<double>(clip.FrameCount()) * (clip.Ntsc() ? 1001.0 / 30000.0 : 1.0 / 25.0);
}

TEST_F(ClipOrders, EveryOrderSortsTheRecordsOfRealClips) {
    TFichierListbox2 list;
    list.RecordCache()->SetMediaRecords(test::Analyser(), test::DefaultSettings());
    QSignalSpy ends(&list, &TFichierListbox2::OpenEnd);
    list.OpenFolder(dir.path());
    // OpenEnd carries the number of files opened, so every link must have become a line.
    ASSERT_TRUE(ends.wait(60000));
    ASSERT_EQ(ends.first().at(0).toInt(), static_cast<int>(listed.size()));

    // A constant fact leaves only the tie-breaks, which is the alphabetical order.
    auto none = [](const Listed&) { return 0; };
    auto lowerFull = [](const Listed& l) { return l.fullName.toLower(); };
    auto extension = [](const Listed& l) {
        // The lower-cased extension from the last dot, followed by the lower-cased full name.
        // Equal extensions fall back on the folder, then on the name.
        return l.shortName.mid(l.shortName.lastIndexOf('.')).toLower() + l.fullName.toLower();
    };
    // Reads the link's target, so a clip's real file size is compared.
    auto size = [](const Listed& l) { return QFileInfo(l.target).size(); };
    auto modified = [](const Listed& l) {
        const QDateTime t = QFileInfo(l.target).lastModified();
        // Whole seconds only: files written within the same second tie and are ordered by
        // lower-cased path.
        return std::pair(t.toSecsSinceEpoch(), l.fullName.toLower());
    };
    auto datecode = [](const Listed& l) {
        TDatecode d;
        // A clip with no datecode at frame 0 leads with 1 and sorts after every dated clip.
        if (!l.clip->DatecodeAt(0, d)) return std::tuple(1, 0, 0, 0, 0, 0, 0);
        return std::tuple(0, int(d.Year), int(d.Month), int(d.Day), int(d.Hour), int(d.Minute),
                          int(d.Second));
    };
    auto timecode = [](const Listed& l) {
        const TTimecode t = l.clip->TimecodeAt(0);
        return std::tuple(int(t.Hours), int(t.Minutes), int(t.Seconds), int(t.Frames));
    };
    auto duration = [](const Listed& l) { return Seconds(*l.clip); };

    struct Case {
        const TSortIndex& order;
        QStringList expected;
    };
    // Every expected list is computed before any order is set. The size order ties on the
    // lower-cased full name before the short name.
    const Case cases[] = {
        {SortAlpha(), SortedBy(none)},
        {SortTaille(), SortedBy([&](const Listed& l) { return std::pair(size(l), lowerFull(l)); })},
        {SortModify(), SortedBy(modified)},
        {SortExtension(), SortedBy(extension)},
        {SortPath(), SortedBy(lowerFull)},
        {SortDatecode(), SortedBy(datecode)},
        {SortTimecode(), SortedBy(timecode)},
        {SortDuree(), SortedBy(duration)},
    };
    for (const Case& c : cases) {
        // The orders are applied in turn to the one open list, without reopening the folder.
        list.SetSortIndex(c.order);
        // The order's Id names the failing case in the message.
        EXPECT_EQ(list.FileNames(), c.expected) << c.order.Id.toStdString();
    }
    // The records were read once, whatever the number of orders.
    EXPECT_EQ(list.RecordCache()->Count(), static_cast<int>(listed.size()));
}

TEST_F(ClipOrders, ReSortingKeepsTheCurrentLineAndTheSelection) {
    TFichierListbox2 list;
    list.RecordCache()->SetMediaRecords(test::Analyser(), test::DefaultSettings());
    QSignalSpy ends(&list, &TFichierListbox2::OpenEnd);
    list.OpenFolder(dir.path());
    ASSERT_TRUE(ends.wait(60000));
    // The current line counts as selected, so with row 5 the selection holds 2 records.
    list.SetCurrent(3);
    list.SetSelected(5, true);
    const TFichierPtr current = list.CurrentRecord();
    const TFichierPtr other = list.Item(5);

    // The spy is made after the selection is set, so it sees only the signals of the re-sort, and
    // exactly one is expected.
    QSignalSpy counts(&list, &TFichierListbox2::CountsChange);
    list.SetSortIndex(SortDuree());
    EXPECT_EQ(list.CurrentRecord(), current);
    EXPECT_EQ(list.SelectedCount(), 2);
    // The rows have moved, so each record's new row is looked up by its pointer.
    EXPECT_TRUE(list.Selected(list.IndexOf(other.get())));
    EXPECT_TRUE(list.Selected(list.IndexOf(current.get())));
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts.first().at(0).toInt(), 2);
}

}  // namespace
}  // namespace tavrel
