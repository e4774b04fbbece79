/*
 * Tests the analyser's report on AVI images built in memory by the test support builder. Each
 * image is read through a memory source with fixed options, and the tests check the marked-up
 * lines, the warnings and the UnexpectedEnd and Cancelled flags. The helpers strip markup and trim
 * indentation and title fill, so a test can look for line cores in order rather than at fixed
 * indices. Counting sources wrap the memory sources to limit how many reads and bytes a walk may
 * use. The last tests cover text escaping and decoding, plain-text output, cancellation and
 * opening real files.
 */
#include "avi/RiffAnalyser.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/RiffBuilder.h"

namespace tavrel {
namespace {

using test::Chunk;
using test::List;
using test::MakeDvAvi;
using test::Riff;
using test::TAviSpec;
using test::TBytes;
using test::TRiffImage;

// Fixes the program text and the analysis time so that the header lines are the same on every run;
// tm_mon counts from zero, so 6 is printed as month 07.
TRiffReportOptions FixedOptions() {
    TRiffReportOptions options;
    options.ProgramText = "Tavrel 9.9";
    std::tm at{};
    at.tm_year = 2024 - 1900;
    at.tm_mon = 6;
    at.tm_mday = 8;
    at.tm_hour = 9;
    at.tm_min = 5;
    at.tm_sec = 3;
    options.AnalysedAt = at;
    return options;
}

// A fresh set of fixed options is built for each call. The path gives the bare file name for the
// title line and the whole path for the footer line.
TRiffReport Analyse(const TBytes& bytes, TRiffReportOptions options = FixedOptions()) {
    TMemorySource source(bytes);
    return TRiffAnalyser(std::move(options)).AnalyseSource(source, "/films/clip.avi");
}

// Keeps indentation and removes only the tags, so tests can compare against the text as it is
// displayed.
std::vector<std::string> PlainLines(const TRiffReport& report) {
    std::vector<std::string> lines;
    for (const auto& l : report.Lines) lines.push_back(StripMarkup(l));
    return lines;
}

// A plain line without its indentation and title fill.
std::string Core(const std::string& line) {
    // Trims only at the ends, so "----Début du RIFF Avi----" gives "Début du RIFF Avi" and "AVI "
    // gives "AVI". A line made only of spaces, dashes and stars gives "".
    const auto first = line.find_first_not_of(" -*");
    if (first == std::string::npos) return "";
    return line.substr(first, line.find_last_not_of(" -*") - first + 1);
}

// Each expected text is, in this order, the core of some line.
void ExpectInOrder(const TRiffReport& report, const std::vector<std::string>& expected) {
    // Each search starts after the previous match, so equal expectations such as the three "movi"
    // of the OpenDML test must match three distinct lines.
    const auto lines = PlainLines(report);
    std::size_t at = 0;
    for (const std::string& e : expected) {
        while (at < lines.size() && Core(lines[at]) != e) ++at;
        // An ASSERT in a void helper returns from the helper only, and the calling test goes on to
        // its next checks.
        ASSERT_LT(at, lines.size()) << "missing, or out of order: \"" << e << "\"";
        // Moving past the match stops one line from satisfying two consecutive equal expectations.
        ++at;
    }
}

// Returns lines.size() when the line is absent, so EXPECT_LT(IndexOf(...), size) reads as "the
// line is present".
std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// At least eight upper-case hex digits, padded with zeros, as the report writes chunk sizes: 64
// gives "00000040". Twenty bytes hold the sixteen digits of any 64-bit value plus the NUL.
std::string Hex8(std::uint64_t v) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(v));
    return buf;
}

TEST(RiffAnalyserReport, HeaderAndFooterLines) {
    const TRiffReport report = Analyse(MakeDvAvi({}).Bytes);
    const auto& l = report.Lines;
    // Guarantees that the fixed indices 0 to 9 and n-5 to n-1 exist.
    ASSERT_GT(l.size(), 20u);
    const std::string rule(50, '-');
    EXPECT_EQ(l[0], "<COLOR Blue><B>" + rule);
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "<B><COLOR Blue>*********  En-tête du fichier clip.avi  *********</COLOR></B>");
    EXPECT_EQ(l[3], "");
    EXPECT_EQ(l[4], "<B><COLOR Blue>         analysée le 8/07/2024 à 9:05:03         </COLOR></B>");
    EXPECT_EQ(l[5], "<B><COLOR Blue>                 avec Tavrel 9.9                 </COLOR></B>");
    EXPECT_EQ(l[6], "");
    EXPECT_EQ(l[7], "<B><COLOR Blue>----------------Début du RIFF Avi----------------</COLOR></B>");
    EXPECT_EQ(l[8], "</B></COLOR>");
    EXPECT_EQ(l[9].substr(0, 6), "RIFF  ");

    // The footer is the last five lines, ending with the bare rule.
    const std::size_t n = l.size();
    EXPECT_EQ(l[n - 5], "");
    EXPECT_EQ(l[n - 4],
              "<B><COLOR Blue>---------------- Fin de l'en-tête ----------------</COLOR></B>");
    EXPECT_EQ(l[n - 3],
              "<B><COLOR Blue>                 /films/clip.avi                 </COLOR></B>");
    EXPECT_EQ(l[n - 2], "");
    EXPECT_EQ(l[n - 1], rule);
    EXPECT_FALSE(report.UnexpectedEnd);
    EXPECT_FALSE(report.Cancelled);
}

// The RIFF size excludes its own 8-byte id and size. strf is 0x48 = 72 bytes, a 40-byte bitmap
// header followed by 32 bytes of DV info, and idx1 holds four 16-byte entries.
TEST(RiffAnalyserReport, StandardType2FileIsDecodedFieldByField) {
    const TRiffImage image = MakeDvAvi({});
    const TRiffReport report = Analyse(image.Bytes);
    ExpectInOrder(report, {"RIFF  " + Hex8(image.Bytes.size() - 8),
                           "AVI",
                           "hdrl",
                           "avih  00000038",
                           "Début du AVI Main Header",
                           "MicroSecPerFrame = 40000",
                           "Flags = 00000910",
                           "Streams = 2",
                           "Width = 720",
                           "Height = 576",
                           "Reserved3 = 00000000",
                           "Fin du AVI Main Header",
                           "strl",
                           "strh  00000038",
                           "(Vidéo)",
                           "Début du AVI Stream Header",
                           "FourccType = vids",
                           "FourccHandler = dvsd",
                           "Language = 0000",
                           "Scale = 1",
                           "Rate = 25",
                           "Quality = FFFFFFFF",
                           "rcFrame.Bottom = 576",
                           "Fin du AVI Stream Header",
                           "strf  00000048",
                           "Début du Stream Format Header",
                           "biSize = 40",
                           "biCompression = dvsd",
                           "biClrImportant = 0",
                           "Début de DVInfo",
                           "DVAAuxSrc = D0E0C000",
                           "DVVAuxSrc = FF20FF00",
                           "DVReserved1 = 00000000",
                           "Fin de DVINfo",
                           "Fin du AVI Stream Format",
                           "(Audio)",
                           "FourccType = auds",
                           "Début du Stream Format Header",
                           "FormatTag = 1",
                           "Channels = 2",
                           "SamplesPerSec = 48000",
                           "AvgBytesPerSec = 192000",
                           "cbSize = 0",
                           "Fin du AVI Stream Format",
                           "movi",
                           "idx1  " + Hex8(16 * 4)});
    // Indentation is four spaces a level: hdrl at level 1, avih at level 2, and the stream
    // header's fields at level 3.
    const auto lines = PlainLines(report);
    // Indentation: four spaces a level.
    EXPECT_LT(IndexOf(lines, "    hdrl"), lines.size());
    EXPECT_LT(IndexOf(lines, "        avih  00000038"), lines.size());
    EXPECT_LT(IndexOf(lines, "            FourccHandler = dvsd"), lines.size());
    // The media data is not entered.
    for (const std::string& line : lines) EXPECT_EQ(line.find("00dc"), std::string::npos) << line;
}

TEST(RiffAnalyserReport, InterleavedStreamShowsItsDvBlock) {
    // Type 1 gives a single interleaved iavs stream. Pal=false gives NTSC timing, a scale of 1001
    // over a rate of 30000.
    TAviSpec recipe;
    recipe.Type = 1;
    recipe.Pal = false;
    ExpectInOrder(Analyse(MakeDvAvi(recipe).Bytes),
                  {"(Entrelacé)", "FourccType = iavs", "Scale = 1001", "Rate = 30000",
                   "Début de DVInfo", "DVVAuxSrc = FF00FF00", "Fin de DVINfo", "movi"});
}

TEST(RiffAnalyserReport, OpenDmlIndexesAndAvixRiffs) {
    TAviSpec recipe;
    // Two AVIX RIFFs follow the first, so the super index uses 3 entries: one per RIFF.
    recipe.AvixRiffs = 2;
    const TRiffImage image = MakeDvAvi(recipe);
    TMemorySource memory(image.Bytes);
    // Counts every read and every byte passed through to the memory source.
    TCountingSource counted(memory);
    const TRiffReport report = TRiffAnalyser(FixedOptions()).AnalyseSource(counted, "x.avi");
    // indx is a 24-byte header plus four 16-byte entries, which matches wLongsPerEntry = 4 longs;
    // dmlh is 0xF8 = 248 bytes.
    ExpectInOrder(
        report,
        {"indx  " + Hex8(24 + 16 * 4), "Début d'un Index", "wLongsPerEntry = 0004",
         "bIndexSubType = 0", "bIndexType = 0", "nEntriesInUse = 00000003", "dwChunkId = 00dc",
         "qwBaseOffset = 0000000000000000", "Fin de l'Index", "odml", "dmlh  000000F8", "movi",
         "idx1  " + Hex8(16 * 4), "AVIX", "movi", "AVIX", "movi"});
    EXPECT_FALSE(report.UnexpectedEnd);
    // Headers only: a few reads per chunk outside the media data.
    EXPECT_LT(counted.Reads(), 80u);
    EXPECT_LT(counted.BytesRead(), 2000u);
}

TEST(RiffAnalyserWarnings, ChunkRunningPastTheEndOfTheFile) {
    TBytes bytes = MakeDvAvi({}).Bytes;
    const std::uint64_t declared = bytes.size() - 8;
    // The RIFF still declares the full size, while only size - 100 - 8 bytes follow its header.
    bytes.resize(bytes.size() - 100);
    const TRiffReport report = Analyse(bytes);
    const auto& l = report.Lines;
    // The warning lines come right after the RIFF line and before its form type.
    const std::size_t riff = IndexOf(l, "RIFF  " + Hex8(declared));
    ASSERT_LT(riff + 3, l.size());
    EXPECT_EQ(l[riff + 1], "<COLOR Red>>>> Mauvaise longueur du chunk:");
    EXPECT_EQ(l[riff + 2],
              ">>> " + Hex8(declared) + " au lieu de " + Hex8(bytes.size() - 8) + "</COLOR>");
    EXPECT_EQ(l[riff + 3], "AVI ");
    ExpectInOrder(report, {"hdrl", "(Vidéo)", "(Audio)", "movi"});  // the walk goes on
    // A chunk running short is a warning and not an early end.
    EXPECT_FALSE(report.UnexpectedEnd);
}

TEST(RiffAnalyserWarnings, GarbageAfterTheLastRiffAndEarlyEnd) {
    TBytes garbage = MakeDvAvi({}).Bytes;
    // Sixteen zero bytes after the last RIFF are reported as 0x10 bytes of garbage, not as an
    // early end.
    garbage.insert(garbage.end(), 16, 0);
    const TRiffReport g = Analyse(garbage);
    EXPECT_LT(
        IndexOf(g.Lines,
                "<COLOR Red>>>> Il y a 00000010 octets de déchets à la fin du fichier</COLOR>"),
        g.Lines.size());
    EXPECT_FALSE(g.UnexpectedEnd);

    // Five bytes after the RIFF: not even a chunk header.
    TBytes trailing = MakeDvAvi({}).Bytes;
    trailing.insert(trailing.end(), 5, 'x');
    const TRiffReport t = Analyse(trailing);
    EXPECT_TRUE(t.UnexpectedEnd);
    const std::size_t at = IndexOf(
        t.Lines, "<B><COLOR Blue><COLOR Red><B>     Fin du fichier inattendue     </COLOR></B>");
    ASSERT_LT(at + 1, t.Lines.size());
    EXPECT_EQ(t.Lines[at + 1], "</B></COLOR>");

    // A file cut inside the second stream header: the walk unwinds there.
    const TRiffImage image = MakeDvAvi({});
    TBytes cut = image.Bytes;
    // At() gives the offset of the second stream header; cutting 20 bytes into it ends the file in
    // the middle of that header.
    cut.resize(image.At("strh1") + 20);
    const TRiffReport c = Analyse(cut);
    EXPECT_TRUE(c.UnexpectedEnd);
    ExpectInOrder(c, {"(Vidéo)", "Fin du fichier inattendue", "Fin de l'en-tête"});
    // The walk stops at the cut, so the audio stream is never reached.
    for (const auto& line : PlainLines(c)) EXPECT_NE(Core(line), "(Audio)");
}

TEST(RiffAnalyserWarnings, ZeroRunIsReportedOnceForTheRestOfItsList) {
    const TRiffImage image = MakeDvAvi({});
    // The zero tail lies inside the RIFF, since the RIFF line below shows the enlarged size.
    const TBytes tailed = test::WithZeroTail(image.Bytes, 0x40000);
    TMemorySource plainBytes(image.Bytes);
    TMemorySource tailedBytes(tailed);
    TCountingSource plainReads(plainBytes);
    TCountingSource tailedReads(tailedBytes);
    const TRiffReport plain = TRiffAnalyser(FixedOptions()).AnalyseSource(plainReads, "clip.avi");
    const TRiffReport report = TRiffAnalyser(FixedOptions()).AnalyseSource(tailedReads, "clip.avi");

    // A capture interrupted on a preallocated file: one line for the zeros
    // its RIFF covers, not one per eight bytes.
    const std::string warning =
        "<COLOR Red>    >>> Il y a des zéros à la place des chunks : 00040000 octets "
        "ignorés</COLOR>";
    EXPECT_EQ(std::count(report.Lines.begin(), report.Lines.end(), warning), 1);
    // Exactly one extra line: the zero run adds no per-chunk lines.
    EXPECT_EQ(report.Lines.size(), plain.Lines.size() + 1);
    ExpectInOrder(
        report, {"RIFF  " + Hex8(tailed.size() - 8), "(Vidéo)", "(Audio)", "movi", "idx1  00000040",
                 ">>> Il y a des zéros à la place des chunks : 00040000 octets ignorés",
                 "Fin de l'en-tête"});
    EXPECT_FALSE(report.UnexpectedEnd);
    // At most two more reads than the plain file, so the zeros are not read eight bytes at a time.
    EXPECT_LE(tailedReads.Reads(), plainReads.Reads() + 2);

    // Zeros amid the header list end that list only, at its level; eight
    // zero bytes alone are an empty chunk without a name.
    const TRiffImage amid = test::Build({Riff(
        "AVI ", {List("hdrl", {Chunk("avih", test::AvihPayload(40000, 0, 1, 720, 576)),
                               test::Zeros(0), Chunk("JUNK", TBytes(4, 1)), test::Zeros(100)}),
                 List("movi", {Chunk("00dc", TBytes(8, 1))}), Chunk("idx1", TBytes(16, 2))})});
    const TRiffReport a = Analyse(amid.Bytes);
    const auto lines = PlainLines(a);
    // 14 spaces: 8 for level 2, then four blank name characters and the two separator spaces.
    EXPECT_LT(IndexOf(lines, "              00000000"), lines.size());
    ExpectInOrder(a, {"hdrl", "Fin du AVI Main Header", "00000000", "JUNK  00000004",
                      ">>> Il y a des zéros à la place des chunks : 0000006C octets ignorés",
                      "movi", "idx1  00000010", "Fin de l'en-tête"});
    // The warning is indented at the level of the list it ends, here hdrl's children.
    EXPECT_LT(IndexOf(lines,
                      "        >>> Il y a des zéros à la place des chunks : 0000006C octets "
                      "ignorés"),
              lines.size());
}

TEST(RiffAnalyserText, InfoTextsAreShownWholeAndNeverTakenForMarkup) {
    TAviSpec recipe;
    recipe.InfoText = "Tavrel 0.1.0";  // ISFT of 14 bytes with its NUL
    // The info text is shown whole in green italics at its own level.
    const TRiffImage image = MakeDvAvi(recipe);
    ASSERT_EQ(test::Get32(image.Bytes, image.At("isft") - 4), 13u);
    const TRiffReport report = Analyse(image.Bytes);
    EXPECT_LT(IndexOf(report.Lines, "        <i><COLOR Green>Tavrel 0.1.0</COLOR></i>"),
              report.Lines.size());

    // Text and FourCCs from the file that look like mark-up stay text.
    const std::string hostile = "<URL http://example.org>clic</URL> <b>a<b";
    // Text and FourCCs that look like markup are escaped, so stripping the tags gives them back
    // unchanged and no raw "<URL" tag reaches the marked-up lines.
    const TBytes bytes =
        test::Build({Riff("AVI ", {List("INFO", {Chunk("ICMT", test::TextPayload(hostile))}),
                                   Chunk("<B> ", TBytes(2, 0)),
                                   Chunk("IDIT", test::TextPayload("Lun 8 juil\t\x01 2024"))})})
            .Bytes;
    const TRiffReport r = Analyse(bytes);
    const auto lines = PlainLines(r);
    EXPECT_LT(IndexOf(lines, "        " + hostile), lines.size());
    EXPECT_LT(IndexOf(lines, "    <B>   00000002"), lines.size());
    // The tab and the \x01 each become one space, so "juil" is followed by three spaces.
    EXPECT_LT(IndexOf(lines, "    Lun 8 juil   2024"),
              lines.size());  // control characters as spaces
    for (const std::string& line : r.Lines) EXPECT_EQ(line.find("<URL"), std::string::npos) << line;
}

TEST(RiffAnalyserText, NonUtf8BytesAreReadAsWindows1252) {
    // Invalid UTF-8 is decoded as Windows-1252, while valid UTF-8 is kept. 0x80 is the euro sign
    // there; 0x81 has no character and becomes U+FFFD.
    EXPECT_EQ(ExternalText("d\xE9j\xE0 vu"), "déjà vu");
    EXPECT_EQ(ExternalText("déjà vu"), "déjà vu");
    EXPECT_EQ(ExternalText("\x80\x81"), "€\xEF\xBF\xBD");
}

TEST(RiffAnalyserText, MarkupIsStrippedByTheTagRules) {
    struct Case {
        const char* line;
        const char* plain;
    } cases[] = {
        {"<B><COLOR Blue>--Titre--</COLOR></B>", "--Titre--"},
        {"<COLOR Red>>>> Il y a 00000010 octets</COLOR>", ">>> Il y a 00000010 octets"},
        {"a<<>b", "a<b"},
        {"un<br>deux<BR center>trois<Br>", "un\ndeux\ntrois\n"},
        {"<i><COLOR Green>texte</COLOR></i>", "texte"},
        {"sans balise", "sans balise"},
        {"ouvert <jamais fermé", "ouvert "},
    };
    // Tags are removed and "<<" gives a literal "<". Any br tag, in any case and with attributes,
    // becomes a newline. An unclosed tag drops the rest of the line.
    for (const Case& c : cases) EXPECT_EQ(StripMarkup(c.line), c.plain) << c.line;
    // EscapeMarkup followed by StripMarkup gives back the original text.
    for (const char* text : {"<", "a<b>c", "<<>", "<URL x>y</URL>", ">>>"})
        EXPECT_EQ(StripMarkup(EscapeMarkup(text)), text) << text;
}

TEST(RiffAnalyserText, PlainTextHasOneLinePerReportLine) {
    const TRiffReport report = Analyse(MakeDvAvi({}).Bytes);
    const std::string text = PlainTextOfReport(report.Lines);
    // One newline ends each report line, so the counts match.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
              report.Lines.size());
    EXPECT_EQ(text.find('<'), std::string::npos);
    EXPECT_NE(text.find("\n    hdrl\n"), std::string::npos);
    // JoinReport keeps the markup and only adds a newline after each line.
    EXPECT_EQ(JoinReport({"a", "<B>b</B>"}), "a\n<B>b</B>\n");
}

TEST(RiffAnalyserRun, CancelEndsTheWalkWithItsTitle) {
    TRiffReportOptions options = FixedOptions();
    int calls = 0;
    // The fourth call returns false, which stops the walk just after avih.
    options.KeepGoing = [&calls] { return ++calls < 4; };
    const TRiffReport report = Analyse(MakeDvAvi({}).Bytes, options);
    EXPECT_TRUE(report.Cancelled);
    EXPECT_EQ(calls, 4);
    // The cancelled walk still writes the footer.
    ExpectInOrder(report, {"avih  00000038", "Annulé par l'utilisateur", "Fin de l'en-tête"});
    for (const auto& line : PlainLines(report)) EXPECT_NE(Core(line), "(Audio)");
}

TEST(RiffAnalyserRun, FilesOnDisk) {
    test::TTempFolder folder;
    TRiffAnalyser analyser(FixedOptions());
    // A missing file gives an empty report.
    EXPECT_TRUE(analyser.AnalyseFile(folder / "absent.avi").Lines.empty());

    const TRiffReport dir = analyser.AnalyseFile(folder.Path());
    EXPECT_TRUE(dir.Lines.empty());
    EXPECT_EQ(dir.OpenError, std::errc::is_a_directory);

    // Nothing but a regular file is opened, and a FIFO is not waited on.
    const auto fifo = folder / "capture.avi";
    // A FIFO has no writer here, so a blocking open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& name : {fifo, std::filesystem::path("/dev/null")}) {
        const TRiffReport refused = analyser.AnalyseFile(name);
        EXPECT_TRUE(refused.Lines.empty()) << name;
        EXPECT_EQ(refused.OpenError, TFileSourceError::NotRegularFile) << name;
    }

    test::WriteFile(folder / "clip.avi", MakeDvAvi({}).Bytes);
    const TRiffReport report = analyser.AnalyseFile(folder / "clip.avi");
    // No error for a regular file.
    EXPECT_FALSE(report.OpenError);
    // The footer holds the full path of the file.
    ExpectInOrder(report, {"En-tête du fichier clip.avi", "(Vidéo)", "(Audio)", "movi",
                           (folder / "clip.avi").string()});
}

}  // namespace
}  // namespace tavrel
