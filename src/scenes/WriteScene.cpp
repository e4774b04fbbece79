/*
 * Writes a scene file in three steps. The constructor checks the video path and writes the header,
 * each WriteScene appends one record, and Close writes the real count back and commits. The count
 * field follows the header at m_countPosition, and its zero placeholder is written as the first
 * two bytes of the first record. Close therefore needs at least one scene, and with none it fails
 * and leaves the previous file as it was. A refused length, a full count or an allocation failure
 * each go through m_file.Fail, and later calls then return false.
 */
#include "scenes/WriteScene.h"

#include "scenes/SceneClass.h"
#include "scenes/ScnFile.h"

namespace tavrel {

namespace {

// The count is stored in 16 bits.
constexpr std::uint16_t kMaxScenes = 0xFFFF;

void PutBytes(QByteArray& out, std::initializer_list<unsigned char> bytes) {
    for (unsigned char b : bytes) out.append(static_cast<char>(b));
}

// Low byte first: 0x1234 is written as 34 12.
void PutU16(QByteArray& out, std::uint16_t value) {
    PutBytes(out,
             {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)});
}

void PutU32(QByteArray& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

// FF FE FF, the length in code units, the UTF-16LE units. Callers have
// checked that the length fits the length byte.
void PutWideString(QByteArray& out, const QString& text) {
    // The size fits in one byte only because CheckVideoPath and CheckScene keep it at most
    // kMaxScnStringUnits. Each QChar is one unit, so a character outside the BMP counts as two.
    PutBytes(out, {0xFF, 0xFE, 0xFF, static_cast<unsigned char>(text.size())});
    for (QChar c : text) PutU16(out, c.unicode());
}

// The title and subtitle are stored as one string joined by CR LF. The two units of that break
// count toward the limit.
QString StoredTitle(const TSceneClass& scene) {
    return scene.Title + QStringLiteral("\r\n") + scene.Subtitle;
}

}  // namespace

// An empty result means the path is accepted. A path of 254 units is accepted and one of 255 is
// refused.
QString TwriteScene::CheckVideoPath(const QString& videoPath) {
    if (videoPath.size() <= kMaxScnStringUnits) return {};
    return QStringLiteral(
               "Le chemin de la vidéo est trop long pour un fichier scn (%1 caractères, %2 au "
               "plus) : %3")
        .arg(videoPath.size())
        .arg(kMaxScnStringUnits)
        .arg(videoPath);
}

// position is the 1-based scene number shown in the message.
QString TwriteScene::CheckScene(const TSceneClass& scene, int position) {
    const qsizetype length = StoredTitle(scene).size();
    if (length <= kMaxScnStringUnits) return {};
    return QStringLiteral(
               "Le titre et le sous-titre de la scène %1 sont trop longs pour un fichier scn (%2 "
               "caractères avec le saut de ligne, %3 au plus)")
        .arg(position)
        .arg(length)
        .arg(kMaxScnStringUnits);
}

TwriteScene::TwriteScene(const QString& videoPath)
    : m_videoPath(videoPath),
      m_scnPath(ScnFilePath(videoPath)),
      m_file(m_scnPath, QStringLiteral("fichier scn")) {
    // A refused path fails the file before Open is tried, so no record is ever written.
    if (const QString refused = CheckVideoPath(videoPath); !refused.isEmpty()) {
        m_file.Fail(refused);
        return;
    }
    if (!m_file.Open()) return;
    QByteArray header;
    // 14 fixed bytes followed by the 10 letters of "SourceTape" make up the 24-byte header.
    PutBytes(header,
             {0x63, 0x26, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x0A, 0x00});
    header.append("SourceTape");
    PutWideString(header, videoPath);
    PutBytes(header, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00});
    // For example, with the 8-unit path "C:/a.avi" the count field sits at byte 52.
    m_countPosition = header.size();  // 36 + 2 × the path length
    m_file.Write(header);
}

TwriteScene::~TwriteScene() = default;

bool TwriteScene::WriteScene(const TSceneClass& scene) {
    if (!m_file.IsOpen()) return false;
    // Called from the streaming thread: nothing may escape.
    try {
        return AppendScene(scene);
    } catch (...) {
        return m_file.Fail(
            QStringLiteral("Mémoire insuffisante pour écrire le fichier scn %1.").arg(m_scnPath));
    }
}

bool TwriteScene::AppendScene(const TSceneClass& scene) {
    // The title length is checked before the count, and both are checked before any byte of the
    // record is built.
    if (const QString refused = CheckScene(scene, m_count + 1); !refused.isEmpty())
        return m_file.Fail(refused);
    if (m_count == kMaxScenes)
        return m_file.Fail(
            QStringLiteral("Trop de scènes pour un fichier scn (%1 au plus)").arg(kMaxScenes));

    // A title record is written when either text is nonempty. The two optional fields follow at
    // the end, in the order offset then title.
    const bool hasTitle = !scene.Title.isEmpty() || !scene.Subtitle.isEmpty();
    const bool hasOffset = scene.ThumbnailOffset != 0;
    const unsigned char flagA = hasTitle ? 0x80 : 0x00;
    const unsigned char flagB = hasOffset ? 0x40 : 0x00;

    QByteArray record;
    // Only the first record carries the count placeholder. It writes 0 and EndFrame where later
    // records write StartFrame and FrameCount.
    if (m_count == 0) {
        // The count comes first; Close writes it over these two bytes.
        PutU16(record, 0);
        PutBytes(record, {0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00});
        record.append("Clip");
        PutBytes(record, {0x50, flagA, flagB, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00});
        record.append("Scene");
        PutBytes(record, {0x00});
        PutU32(record, 0);
        PutU32(record, scene.EndFrame);
        PutBytes(record, {0x00, 0x00, 0x00, 0x00, 0x01, 0x80});
        PutWideString(record, m_videoPath);
        PutU32(record, 0);
        PutU32(record, 0);
        PutU32(record, scene.EndFrame);
    } else {
        PutBytes(record, {0x03, 0x80, 0xF0, flagA, flagB, 0x00, 0x05, 0x80});
        // An empty string, with a length of 0.
        PutBytes(record, {0xFF, 0xFE, 0xFF, 0x00});
        PutU32(record, scene.StartFrame);
        PutU32(record, scene.FrameCount());
        PutBytes(record, {0x00, 0x00, 0x00, 0x00, 0x07, 0x00});
        PutU32(record, scene.StartFrame);
        PutU32(record, scene.FrameCount());
        PutU32(record, scene.StartFrame);
    }
    // A negative offset is stored as its unsigned 32-bit value.
    if (hasOffset) PutU32(record, static_cast<std::uint32_t>(scene.ThumbnailOffset));
    if (hasTitle) PutWideString(record, StoredTitle(scene));

    if (!m_file.Write(record)) return false;
    // Counted only after a successful write, so m_count always equals the number of records in the
    // file.
    ++m_count;
    return true;
}

bool TwriteScene::Close() {
    // A second Close after success returns true without writing anything.
    if (m_file.Committed()) return true;
    if (!m_file.IsOpen()) return false;
    try {
        if (m_count == 0)
            return m_file.Fail(
                QStringLiteral("Aucune scène à écrire : le fichier scn %1 n'est ni créé ni "
                               "remplacé.")
                    .arg(m_scnPath));
        QByteArray count;
        PutU16(count, m_count);
        // Commit runs only when overwriting the placeholder succeeded.
        return m_file.WriteAt(m_countPosition, count) && m_file.Commit();
    } catch (...) {
        return m_file.Fail(QStringLiteral("Mémoire insuffisante pour écrire un fichier scn."));
    }
}

}  // namespace tavrel
