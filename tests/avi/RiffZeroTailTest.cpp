// Captures interrupted on preallocated files: RIFFs whose declared size covers
// gigabytes of zeros, made here as sparse files. The reader, the patch scanner
// and the RIFF report must cross them with as many reads as the same file
// without its zeros, give the same answers, and say so once in the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "avi/AviParam.h"
#include "avi/AviPatch.h"
#include "avi/RiffAnalyser.h"
#include "support/RiffBuilder.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::TAviSpec;
using test::TBytes;

// Counts the reads and refuses them past a budget, so that a walk through
// the zeros eight bytes at a time ends at the budget rather than after an
// hour.
class TBudgetSource final : public TByteSource {
  public:
    TBudgetSource(TByteSource& inner, std::uint64_t budget) : m_inner(inner), m_budget(budget) {}
    std::uint64_t Size() const override { return m_inner.Size(); }
    bool ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override {
        if (++m_reads > m_budget) return false;
        return m_inner.ReadAt(pos, out);
    }
    std::uint64_t Reads() const { return m_reads; }
    void Reset() { m_reads = 0; }

  private:
    TByteSource& m_inner;
    std::uint64_t m_budget;
    std::uint64_t m_reads = 0;
};

constexpr std::uint64_t kBudget = 10000;
constexpr std::uint64_t kGiB = 1ull << 30;

struct TSparseCase {
    const char* Name;
    TAviSpec Recipe;
    std::uint64_t ZerosInRiff;     // covered by the size of the last RIFF
    std::uint64_t ZerosAfterRiff;  // beyond it, to the end of the file
};

// The file of the recipe, its last RIFF grown over ZerosInRiff zeros and the
// file made ZerosAfterRiff longer still, all of it holes.
void WriteSparse(const fs::path& path, const TBytes& image, const TSparseCase& c) {
    TBytes head = image;
    const std::uint64_t last = test::LastTopLevelChunk(head);
    const std::uint64_t size = test::Get32(head, last + 4) + c.ZerosInRiff;
    ASSERT_LE(size, 0xFFFFFFFFu);
    for (int i = 0; i < 4; ++i) head[last + 4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    test::WriteFile(path, head);
    fs::resize_file(path, image.size() + c.ZerosInRiff + c.ZerosAfterRiff);
}

std::string Hex8(std::uint64_t v) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(v));
    return buf;
}

TEST(RiffZeroTail, GigabytesOfZerosCostNoMoreReadsThanNone) {
    TAviSpec openDml;
    openDml.AvixRiffs = 2;
    TAviSpec type1;
    type1.Type = 1;
    const TSparseCase cases[] = {
        {"AVI RIFF over 4 GiB of zeros", {}, 4 * kGiB - 4096, 0},
        {"last AVIX over 4 GiB of zeros", openDml, 4 * kGiB - 4096, 0},
        {"type 1 over 2 GiB, then 3 GiB more", type1, 2 * kGiB, 3 * kGiB},
    };
    test::TTempFolder folder;
    TRiffReportOptions options;
    options.ProgramText = "Tavrel";
    for (const TSparseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes image = test::MakeDvAvi(c.Recipe).Bytes;
        const fs::path path = folder / "capture.avi";
        WriteSparse(path, image, c);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GE(fs::file_size(path), 2 * kGiB);

        // The same walks over the file without its zeros.
        TMemorySource plainBytes(image);
        TBudgetSource plain(plainBytes, kBudget);
        const TAviParam plainAvi(plain);
        const std::uint64_t aviReads = plain.Reads();
        plain.Reset();
        const TAviHeaderPositions plainAt = ScanAviHeaders(plain);
        const std::uint64_t scanReads = plain.Reads();
        plain.Reset();
        const TRiffReport plainReport = TRiffAnalyser(options).AnalyseSource(plain, path);
        const std::uint64_t reportReads = plain.Reads();

        TFileSource file;
        ASSERT_FALSE(file.Open(path, TFileSource::TMode::ReadOnly));
        TBudgetSource zeros(file, kBudget);
        const TAviParam avi(zeros);
        EXPECT_TRUE(avi.IsAvi());
        EXPECT_EQ(avi.RiffCount(), plainAvi.RiffCount());
        EXPECT_EQ(avi.CodecFourCC(), plainAvi.CodecFourCC());
        EXPECT_EQ(avi.Streams().size(), plainAvi.Streams().size());
        EXPECT_EQ(avi.MoviPosition(), plainAvi.MoviPosition());
        EXPECT_EQ(avi.ZeroRunPosition(), image.size());
        // The header where the zeros start, one look past it, and the top
        // level header after the RIFF when there is one.
        EXPECT_LE(zeros.Reads(), aviReads + 3);

        zeros.Reset();
        EXPECT_EQ(ScanAviHeaders(zeros), plainAt);
        EXPECT_LE(zeros.Reads(), scanReads + 3);

        zeros.Reset();
        const TRiffReport report = TRiffAnalyser(options).AnalyseSource(zeros, path);
        EXPECT_LE(zeros.Reads(), reportReads + 3);
        EXPECT_FALSE(report.UnexpectedEnd);
        const std::string warning =
            ">>> Il y a des zéros à la place des chunks : " + Hex8(c.ZerosInRiff) +
            " octets ignorés";
        const auto lines = PlainTextOfReport(report.Lines);
        const auto count = [&lines](const std::string& text) {
            std::size_t n = 0;
            for (auto at = lines.find(text); at != std::string::npos; at = lines.find(text, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count(warning), 1u);
        EXPECT_EQ(count("déchets à la fin du fichier"), c.ZerosAfterRiff > 0 ? 1u : 0u);
        EXPECT_LE(report.Lines.size(), plainReport.Lines.size() + 2);
    }
}

}  // namespace
}  // namespace tavrel
