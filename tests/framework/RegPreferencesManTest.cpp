/*
 * Tests TRegPreferencesMan, a JSON file store of typed values under named keys, against a file in
 * a fresh temporary folder. Each test opens the store with or without the create flag, opens a
 * key, and writes or reads values. It then checks what the store returns or the bytes on disk.
 * Together the tests pin down where the file lives, that reads are checked by type and match names
 * without regard to case, that changes reach disk only on CloseKey or Flush, and how damaged or
 * unreadable files are handled.
 */
#include "framework/RegPreferencesMan.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace tavrel {
namespace {

// gtest builds a new fixture for each test, so each test gets its own temporary folder and sees no
// file left by another.
class UserStore : public ::testing::Test {
  protected:
    // Path asks the store itself for the file name, so the tests follow the layout StoreFileName
    // picks; the first test pins that layout.
    QString Path() const { return TRegPreferencesMan::StoreFileName(dir.path(), "Tavrel"); }
    QByteArray FileBytes() const {
        QFile f(Path());
        // An empty array stands for a file that cannot be opened as well as for an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

TEST_F(UserStore, LivesInTheMakersFolder) {
    EXPECT_EQ(Path(), dir.filePath("Ombrix/Tavrel.json"));
    // Without the create flag, an absent file must leave the store closed, refuse reads and
    // writes, and create nothing on disk.
    TRegPreferencesMan missing(Path(), false);
    EXPECT_FALSE(missing.IsOpen());
    QString s;
    EXPECT_FALSE(missing.ReadString("ExeName", s));
    EXPECT_FALSE(missing.WriteString("ExeName", "x"));
    EXPECT_FALSE(QFile::exists(Path()));

    // With the create flag the file is written at once, before any value is stored.
    TRegPreferencesMan created(Path(), true);
    EXPECT_TRUE(created.IsOpen());
    EXPECT_TRUE(QFile::exists(Path())) << "the root key exists as soon as it is created";
}

TEST_F(UserStore, TypedValuesRoundTripAndKeepTheirTypes) {
    TFontValue font;
    font.Name = "DejaVu Sans";
    font.Size = 11;
    font.Color = std::int32_t(0x80000008);  // a system colour
    font.Italic = font.Underline = true;
    QStringList many;
    // Twelve entries push the index past ten, so an order that sorted the names as text would show
    // up in the read-back list.
    for (int i = 0; i < 12; ++i) many << QString("fichier %1").arg(i);
    {
        TRegPreferencesMan reg(Path(), true);
        ASSERT_TRUE(reg.OpenKey("UIForm", true));
        reg.WriteString("waTitre", "Été");
        reg.WriteString("waVide", "");
        reg.WriteBool("baOui", true);
        reg.WriteInteger("iaVolume", -2500);
        reg.WriteFloat("daDecalage", 1.0 / 3);
        reg.WriteStrings("saFichiers", many);
        reg.WriteFont("faPolice", font);
        reg.WriteRect("raFenetre", TRectValue{-8, -8, 1928, 1088});
        reg.CloseKey();
    }
    TRegPreferencesMan reg(Path(), false);
    // The key is written as UIForm and opened as uiform, and waTitre is read back as WATITRE, so
    // key and value names match without regard to case.
    ASSERT_TRUE(reg.OpenKey("uiform", false));
    QString s;
    EXPECT_TRUE(reg.ReadString("WATITRE", s));
    EXPECT_EQ(s, "Été");
    EXPECT_TRUE(reg.ReadString("waVide", s));
    EXPECT_EQ(s, "");
    bool b = false;
    EXPECT_TRUE(reg.ReadBool("baOui", b));
    EXPECT_TRUE(b);
    std::int32_t i = 0;
    EXPECT_TRUE(reg.ReadInteger("iaVolume", i));
    EXPECT_EQ(i, -2500);
    double d = 0;
    EXPECT_TRUE(reg.ReadFloat("daDecalage", d));
    EXPECT_EQ(d, 1.0 / 3) << "the double's own bytes";
    QStringList list;
    EXPECT_TRUE(reg.ReadStrings("saFichiers", list));
    EXPECT_EQ(list, many) << "String10 and String11 stay after String9";
    TFontValue readFont;
    EXPECT_TRUE(reg.ReadFont("faPolice", readFont));
    EXPECT_EQ(readFont, font);
    TRectValue rect;
    EXPECT_TRUE(reg.ReadRect("raFenetre", rect));
    EXPECT_EQ(rect, (TRectValue{-8, -8, 1928, 1088}));

    // A value read as another type fails and leaves the variable.
    s = "inchangé";
    EXPECT_FALSE(reg.ReadString("iaVolume", s));
    EXPECT_EQ(s, "inchangé");
    EXPECT_FALSE(reg.ReadInteger("waTitre", i));
    EXPECT_FALSE(reg.ReadFloat("iaVolume", d));
    // A value stored by WriteInteger is refused by ReadBool, even when it is 2, and b keeps its
    // earlier value.
    reg.WriteInteger("baDeux", 2);
    b = true;
    EXPECT_FALSE(reg.ReadBool("baDeux", b));
    EXPECT_TRUE(b);
}

TEST_F(UserStore, ChangesAreWrittenWhenTheKeyCloses) {
    TRegPreferencesMan reg(Path(), true);
    reg.OpenKey("UIForm", true);
    reg.WriteInteger("ia", 1);
    // Before CloseKey the value lives only in memory and the file does not yet hold it.
    EXPECT_FALSE(FileBytes().contains("\"ia\""));
    reg.CloseKey();
    EXPECT_TRUE(FileBytes().contains("\"ia\""));
    // After CloseKey the current key is the root, so ib goes to the root, GetKeyNames lists the
    // root's subkeys and DeleteValue acts on the root.
    reg.WriteInteger("ib", 2);
    // Flush writes pending changes without closing the current key.
    EXPECT_TRUE(reg.Flush());
    EXPECT_TRUE(FileBytes().contains("\"ib\""));

    QStringList names;
    reg.GetKeyNames(names);
    EXPECT_EQ(names, QStringList{"UIForm"});
    EXPECT_TRUE(reg.DeleteValue("IB"));
    // A second delete of the same value fails because it is already gone, so the result tells
    // whether anything was removed.
    EXPECT_FALSE(reg.DeleteValue("ib"));
}

TEST_F(UserStore, DamagedFilesGiveWhatCanBeReadAndAreRewrittenWhole) {
    // The cases are plain text, JSON cut mid-string, a top-level array, and an object whose
    // entries have wrong types, no name, an empty key name or a non-array values field.
    const QByteArray cases[] = {
        "not json at all",
        "{\"values\":[{\"name\":\"Version\",\"type\":\"REG_SZ\",\"data\":\"8",  // cut short
        "[1,2,3]",
        "{\"values\":[{\"name\":\"Version\",\"type\":\"REG_SZ\",\"data\":\"ok\"},"
        "{\"name\":\"bad\",\"type\":\"REG_DWORD\",\"data\":-4},{\"type\":\"REG_SZ\"},7],"
        "\"keys\":[{\"name\":\"\"},{\"name\":\"UIForm\",\"values\":\"x\"}]}",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        // Each case starts from a freshly created store file, then overwrites it with the damaged
        // bytes, so the open reads only those bytes.
        QFile::remove(Path());
        { TRegPreferencesMan create(Path(), true); }
        {
            QFile f(Path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        TRegPreferencesMan reg(Path(), true);
        ASSERT_TRUE(reg.IsOpen());
        QString version;
        // Version may not be recoverable in every case, but whenever it is read it must be the
        // complete string ok; part of a cut string must not be returned.
        if (reg.ReadString("Version", version)) {
            EXPECT_EQ(version, "ok");
        }
        std::int32_t i = 0;
        EXPECT_FALSE(reg.ReadInteger("bad", i));
        reg.WriteString("ExeName", "/usr/bin/tavrel");
        // Whatever the damage, Flush must produce a file that parses as JSON with no error.
        ASSERT_TRUE(reg.Flush());
        QJsonParseError error;
        QJsonDocument::fromJson(FileBytes(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
    }
}

TEST_F(UserStore, AStoreThatCannotBeReadStaysClosed) {
    { TRegPreferencesMan create(Path(), true); }
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // resize grows the file to 40 MiB of zero bytes, which the store must decline to load: it
        // stays closed, refuses writes and Flush, and leaves the file's size unchanged.
        ASSERT_TRUE(f.resize(40 * 1024 * 1024));
    }
    {
        TRegPreferencesMan reg(Path(), true);
        EXPECT_FALSE(reg.IsOpen());
        EXPECT_FALSE(reg.WriteString("ExeName", "x"));
        EXPECT_FALSE(reg.Flush());
    }
    EXPECT_EQ(QFileInfo(Path()).size(), 40 * 1024 * 1024);
}

// One fault costs at most the value it is in; the file itself is kept as
// it was, copied aside, until the store is flushed on purpose.
TEST_F(UserStore, OneSyntaxErrorCostsAtMostTheValueItIsIn) {
    // value builds one REG_SZ entry. doc puts the entries in the root's values array, followed by
    // a UIForm key with Volume 12, so the test can see whether damage in the root spills into the
    // key.
    const auto value = [](const char* name, const char* data) {
        return QByteArray(R"({"name": ")") + name + R"(", "type": "REG_SZ", "data": ")" + data +
               R"("})";
    };
    const QByteArray a = value("A", "un"), b = value("B", "deux"), c = value("C", "trois"),
                     d = value("D", "quatre");
    const auto doc = [](const QByteArray& values) {
        return QByteArray(R"({"values": [)") + values + R"(], "keys": [{"name": "UIForm",
            "values": [{"name": "Volume", "type": "REG_DWORD", "data": 12}]}]})";
    };
    QByteArray truncated = doc(a + "," + b + "," + c + "," + d);
    // Cutting at the start of quatre leaves D's string open, so everything after it, UIForm
    // included, is lost.
    truncated.truncate(truncated.indexOf("quatre"));
    struct Case {
        const char* what;
        QByteArray bytes;
        // readable lists the root value names expected to survive, in order; volume says whether
        // UIForm's Volume should still read as 12.
        QStringList readable;
        bool volume;
    };
    // A missing or trailing comma loses nothing, and a spoilt or unquoted entry loses only itself.
    // A stray bracket ends the values array after B but keeps the keys.
    const Case cases[] = {
        {"a missing comma", doc(a + "," + b + " " + c + "," + d), {"A", "B", "C", "D"}, true},
        {"a trailing comma",
         doc(a + "," + b + "," + c + "," + d + ","),
         {"A", "B", "C", "D"},
         true},
        {"a spoilt value",
         doc(a + "," + R"({"name": "B", "type": "REG_SZ", "data": ?deux?})" + "," + c + "," + d),
         {"A", "C", "D"},
         true},
        {"a stray bracket", doc(a + "," + b + "]," + c + "," + d), {"A", "B"}, true},
        {"cut short", truncated, {"A", "B", "C"}, false},
        {"a name without quotes",
         doc(a + "," + R"({name: "B", "type": "REG_SZ", "data": "deux"})" + "," + c + "," + d),
         {"A", "C", "D"},
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The whole folder is cleared and only the maker's folder is remade, so no store file or
        // damaged copy from an earlier case remains.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.filePath("Ombrix"));
        {
            QFile f(Path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(k.bytes);
        }
        {
            TRegPreferencesMan reg(Path(), true);
            ASSERT_TRUE(reg.IsOpen());
            QStringList names;
            reg.GetValueNames(names);
            EXPECT_EQ(names, k.readable);
            // A damaged load must give a notice and keep a copy whose bytes are exactly those of
            // the damaged file.
            EXPECT_TRUE(reg.DamageNotice().contains("sont endommagées"));
            ASSERT_FALSE(reg.DamagedCopy().isEmpty());
            QFile copy(reg.DamagedCopy());
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), k.bytes);
            std::int32_t volume = 0;
            EXPECT_EQ(
                reg.OpenKey("UIForm", false) && reg.ReadInteger("Volume", volume) && volume == 12,
                k.volume);
            reg.CloseToRoot();
            // Writes that happen on their own leave the file alone.
            reg.OpenKey("Options", true);
            reg.WriteInteger("ia", 1);
            reg.CloseKey();
        }
        // This is checked after the store is destroyed, so not even closing it writes over the
        // damaged file.
        EXPECT_EQ(FileBytes(), k.bytes);
        TRegPreferencesMan reg(Path(), true);
        reg.WriteString("ExeName", "/usr/bin/tavrel");
        // Only this explicit Flush rewrites the file, from what was recovered plus ExeName;
        // LastError explains it if it fails.
        ASSERT_TRUE(reg.Flush()) << reg.LastError().toStdString();
        QJsonParseError error;
        QJsonDocument::fromJson(FileBytes(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
        TRegPreferencesMan again(Path(), false);
        // The rewritten file loads with no notice, and its root values are the recovered ones
        // followed by ExeName.
        EXPECT_TRUE(again.DamageNotice().isEmpty());
        QStringList names;
        again.GetValueNames(names);
        EXPECT_EQ(names, k.readable + QStringList{"ExeName"});
    }
}
}  // namespace
}  // namespace tavrel
