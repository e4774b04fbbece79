/*
 * Reads scene files. TScnReader takes little-endian blocks in order and keeps a failure mark that
 * stops all later reads after the first short one. ReadScenes walks a header, then a first scene
 * record that starts at frame 0, then the other records, each with a start and a frame count,
 * appending each scene as soon as it is read. ReadScnFile clears the list first and turns any
 * exception into a false result. Texts are tried as UTF-8, with single-byte decoding as the
 * fallback. Also derives a scene file's path from its video's path.
 */
#include "scenes/ScnFile.h"

#include <QFile>
#include <QStringDecoder>
#include <array>
#include <memory>

#include "scenes/SceneList.h"

namespace tavrel {

namespace {

// Windows-1252 at 0x80-0x9F; the five bytes it leaves undefined keep their
// Latin-1 value, as Windows itself converts them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Sequential reads of the blocks of a scene file. Any read that returns
// fewer bytes than asked marks the reading as failed: every block the reader
// asks for is one the writer always writes, so a short read means the file
// is cut or is not a scene file.
class TScnReader {
  public:
    explicit TScnReader(QFile& file) : m_file(file) {}

    bool Failed() const { return m_failed; }

    QByteArray Block(qint64 size) {
        // After a failure, every read returns nothing, so later values read as 0 or empty.
        if (m_failed) return {};
        QByteArray bytes = m_file.read(size);
        if (bytes.size() != size) {
            m_failed = true;
            return {};
        }
        return bytes;
    }

    // Little-endian: the bytes 10 27 00 00 give 0x2710 = 10000. The result is 0 when the read
    // failed.
    std::uint32_t U32() {
        const QByteArray b = Block(4);
        if (b.size() != 4) return 0;
        return static_cast<std::uint32_t>(Byte(b, 0)) |
               (static_cast<std::uint32_t>(Byte(b, 1)) << 8) |
               (static_cast<std::uint32_t>(Byte(b, 2)) << 16) |
               (static_cast<std::uint32_t>(Byte(b, 3)) << 24);
    }

    // The length prefix takes several forms. A byte 1..254 gives the length of single-byte text.
    // 255 is followed by a 16-bit length: 0 means empty, and up to 1023 means single-byte text.
    // The value 0xFFFE is followed by a one-byte count of UTF-16 units, read as 2 little-endian
    // bytes each. Any other 16-bit length gives an empty string, with only the three prefix bytes
    // read.
    QString String() {
        const QByteArray first = Block(1);
        if (first.isEmpty()) return {};
        const int b = Byte(first, 0);
        if (b == 0) return {};
        if (b < 255) return DecodeSingleByteText(Block(b));
        const QByteArray lengthBytes = Block(2);
        if (lengthBytes.size() != 2) return {};
        const int w = Byte(lengthBytes, 0) | (Byte(lengthBytes, 1) << 8);
        if (w == 0) return {};
        if (w <= 1023) return DecodeSingleByteText(Block(w));
        if (w != 0xFFFE) return {};
        const QByteArray unitsBytes = Block(1);
        if (unitsBytes.isEmpty()) return {};
        const int units = Byte(unitsBytes, 0);
        // A unit count of 0 or 255 gives an empty string, and no text bytes are read.
        if (units == 0 || units == 255) return {};
        const QByteArray text = Block(2 * units);
        if (text.size() != 2 * units) return {};
        QString result(units, Qt::Uninitialized);
        for (int i = 0; i < units; ++i)
            result[i] =
                QChar(static_cast<char16_t>(Byte(text, 2 * i) | (Byte(text, 2 * i + 1) << 8)));
        return result;
    }

    // The cast to unsigned char makes bytes from 0x80 up give 128..255, not negative values.
    static int Byte(const QByteArray& bytes, int index) {
        return static_cast<unsigned char>(bytes[index]);
    }

  private:
    QFile& m_file;
    bool m_failed = false;
};

// Title and subtitle are stored as one text of two lines.
void SplitTitle(const QString& text, TSceneClass& scene) {
    // CR LF, a lone CR or a lone LF each end a line, and text after the second break is dropped.
    // "A\r\nB\nC" gives the title "A" and the subtitle "B".
    QString lines[2];
    int line = 0;
    for (qsizetype i = 0; i < text.size() && line < 2; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            ++line;
            continue;
        }
        lines[line].append(c);
    }
    scene.Title = lines[0];
    scene.Subtitle = lines[1];
}

// The offset and the title of a record, present as its flags say.
void ReadRecordTail(TScnReader& in, bool hasTitle, bool hasOffset, TSceneClass& scene) {
    // Order matters: the offset comes before the title in the record. A missing offset means the
    // scene's first frame.
    scene.ThumbnailOffset = hasOffset ? static_cast<std::int32_t>(in.U32()) : 0;
    if (hasTitle) SplitTitle(in.String(), scene);
}

}  // namespace

QString ReplaceExtension(const QString& path, const QString& newExtension) {
    // Only a dot after the last '/' counts. "/v/a.b/clip" becomes "/v/a.b/clip.scn" and
    // "/v/clip.avi" becomes "/v/clip.scn".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash) return path.left(dot) + newExtension;
    return path + newExtension;
}

QString ScnFilePath(const QString& videoPath) {
    return ReplaceExtension(videoPath, QStringLiteral(".scn"));
}

QString DecodeSingleByteText(const QByteArray& bytes) {
    // Stateless strict decoding: any byte sequence that is not UTF-8 sets the error.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    // On error, each byte becomes one character. A lone 0xE9 is not valid UTF-8 and gives U+00E9;
    // only 0x80-0x9F go through the table.
    text.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[i] = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
    }
    return text;
}

namespace {

bool ReadScenes(const QString& scnPath, TSceneList& list, const TaviFichier* shownVideo,
                int durationFormat) {
    QFile file(scnPath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    TScnReader in(file);

    // The contents of the skipped blocks are not used by the list. One Failed check after the
    // header covers all three reads, since the failure mark sticks.
    in.Block(24);
    in.String();  // the video path, which may be out of date after a move
    const QByteArray start = in.Block(26);
    if (in.Failed()) return false;
    // The scene count is the little-endian 16-bit value at bytes 8-9 of this block. The title and
    // offset flags of the first record are in its bytes 21 and 22.
    const int count = TScnReader::Byte(start, 8) | (TScnReader::Byte(start, 9) << 8);
    bool hasTitle = (TScnReader::Byte(start, 21) & 0x80) != 0;
    bool hasOffset = (TScnReader::Byte(start, 22) & 0x40) != 0;

    in.Block(9);
    in.String();
    in.U32();
    // The first scene starts at frame 0 and ends at this value; the value read before it is
    // ignored.
    const std::uint32_t firstEnd = in.U32();
    auto scene = std::make_unique<TSceneClass>(0, firstEnd, shownVideo, durationFormat);
    scene->Number = 1;
    in.Block(6);
    in.String();
    for (int i = 0; i < 3; ++i) in.U32();
    ReadRecordTail(in, hasTitle, hasOffset, *scene);
    // On failure, the scenes appended so far stay in the list.
    if (in.Failed()) return false;
    QString text = SceneDisplayText(*scene);
    list.Append(std::move(text), std::move(scene));

    // A count of 0 or 1 reads only the first record. Each later record's own flags replace the
    // previous ones.
    for (int k = 2; k <= count; ++k) {
        const QByteArray head = in.Block(8);
        if (in.Failed()) return false;
        hasTitle = (TScnReader::Byte(head, 3) & 0x80) != 0;
        hasOffset = (TScnReader::Byte(head, 4) & 0x40) != 0;
        in.String();
        const std::uint32_t s = in.U32();
        const std::uint32_t c = in.U32();
        // The second value is a frame count: s = 500 and c = 120 give [500,620).
        scene = std::make_unique<TSceneClass>(s, s + c, shownVideo, durationFormat);
        scene->Number = k;
        in.Block(6);
        for (int i = 0; i < 3; ++i) in.U32();
        ReadRecordTail(in, hasTitle, hasOffset, *scene);
        if (in.Failed()) return false;
        QString text = SceneDisplayText(*scene);
        list.Append(std::move(text), std::move(scene));
    }
    return true;
}

}  // namespace

bool ReadScnFile(const QString& scnPath, TSceneList& list, const TaviFichier* shownVideo,
                 int durationFormat) {
    // Cleared here, so a failed read leaves only the scenes read before the failure.
    list.Clear();
    try {
        return ReadScenes(scnPath, list, shownVideo, durationFormat);
    } catch (...) {
        return false;  // out of memory on a foreign file: what was read stays
    }
}

}  // namespace tavrel
