/*
 * Keeps the program's settings in one of three stores and sends the typed reads and writes to the
 * store of the current mode. OwnerShow detects the mode from which file exists and builds its
 * store through CreateStore. OwnerCloseQuery lets the owner refuse, asks for a mode when none is
 * set, then writes the info values and runs the save hook before flushing. Each read and write
 * first checks that the mode stores anything, so in spNone reads give their defaults and writes
 * return false. Failures to create, flush or delete a store go through Report, which keeps the
 * message and passes it to the error handler or, without one, to qWarning.
 */
#include "framework/OmbrixPreferences.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>
#include <cerrno>
#include <exception>

#include "base/DateFormat.h"
#include "base/FrenchFileError.h"
#include "framework/IniPreferencesMan.h"
#include "framework/RegPreferencesMan.h"

namespace tavrel {

namespace {

// Any mode other than spNone counts as storing.
bool IsStoring(TSavePreferences mode) {
    return mode != TSavePreferences::spNone;
}

// Builds the current local time as a TDateTime for the save-time value; value starts at 0 and the
// success result of TryEncodeDateTime is not used.
TDateTime NowValue() {
    const QDateTime now = QDateTime::currentDateTime();
    TDateTimeParts parts;
    parts.Year = now.date().year();
    parts.Month = now.date().month();
    parts.Day = now.date().day();
    parts.Hour = now.time().hour();
    parts.Minute = now.time().minute();
    parts.Second = now.time().second();
    TDateTime value = 0;
    TryEncodeDateTime(parts, value);
    return value;
}

}  // namespace

// Starts with a TNonePreferencesMan so that Store() and the reads reach a store before OwnerShow
// runs; without a QCoreApplication the program folder falls back to the current directory.
TOmbrixPreferences::TOmbrixPreferences(QObject* owner)
    : QObject(owner), m_store(std::make_unique<TNonePreferencesMan>()) {
    m_programFolder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    m_userConfigFolder = DefaultUserConfigFolder();
}

TOmbrixPreferences::~TOmbrixPreferences() {
    // The owner may be half gone by now: a failure is only logged.
    m_onError = nullptr;
    // Flushes the last store's pending changes before it is destroyed.
    ReleaseStore();
}

QString TOmbrixPreferences::DefaultUserConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString TOmbrixPreferences::IniFileName() const {
    return QDir(m_programFolder).filePath(m_titre + QStringLiteral(".ini"));
}

QString TOmbrixPreferences::UserStoreFileName() const {
    return TRegPreferencesMan::StoreFileName(m_userConfigFolder, m_titre);
}

TSavePreferences TOmbrixPreferences::DetectMode() const {
    // isFile rather than exists, so a folder that happens to carry the file's name counts as
    // absent.
    if (QFileInfo(IniFileName()).isFile()) return TSavePreferences::spPortable;
    if (QFileInfo(UserStoreFileName()).isFile()) return TSavePreferences::spRegistre;
    return TSavePreferences::spNone;
}

void TOmbrixPreferences::Report(const QString& message) {
    // The message is kept even when a handler receives it, so LastError() can still be read
    // afterwards.
    m_lastError = message;
    if (m_onError)
        m_onError(message);
    else
        qWarning().noquote() << message;
}

bool TOmbrixPreferences::FlushStore() {
    if (m_store->Flush()) return true;
    Report(m_store->LastError());
    return false;
}

// A null store counts as released; the store is destroyed whatever the flush gives, and the result
// only tells whether its pending changes reached the file.
bool TOmbrixPreferences::ReleaseStore() {
    if (!m_store) return true;
    const bool ok = FlushStore();
    m_store.reset();
    return ok;
}

void TOmbrixPreferences::CreateStore() {
    ReleaseStore();
    // The other storages are only deleted once the new one is known to be
    // writable: a folder that refuses the new file must not cost the user
    // the settings kept in the old one.
    bool ready = true;
    // Each branch leaves m_store set even when the new store is not ready; an unopened
    // TRegPreferencesMan refuses every operation.
    switch (m_mode) {
        case TSavePreferences::spRegistre: {
            // With create true the constructor makes the folder and writes the file when none
            // exists; a damaged file is loaded as far as it parses and its notice is reported, but
            // ready stays true.
            auto reg = std::make_unique<TRegPreferencesMan>(UserStoreFileName(), true);
            ready = reg->IsOpen();
            if (!ready)
                Report(reg->LastError().isEmpty()
                           ? QStringLiteral("Impossible de créer les préférences dans « %1 ».")
                                 .arg(UserStoreFileName())
                           : reg->LastError());
            else if (!reg->DamageNotice().isEmpty())
                Report(reg->DamageNotice());
            m_store = std::move(reg);
            break;
        }
        case TSavePreferences::spPortable: {
            // An ini file that is there is only checked, never rewritten
            // here: a start that changes nothing leaves it as it was.
            auto ini = std::make_unique<TIniPreferencesMan>(IniFileName());
            if (QFileInfo::exists(IniFileName())) {
                QString why;
                ready = ini->Writable(&why);
                if (!ready) Report(why);
            } else {
                // For a missing ini file the flush is what creates it, proving the folder accepts
                // the file before the other storages are deleted.
                ready = ini->Flush();
                if (!ready) Report(ini->LastError());
            }
            m_store = std::move(ini);
            break;
        }
        case TSavePreferences::spNone:
            m_store = std::make_unique<TNonePreferencesMan>();
            break;
    }
    // The handler hears of the new mode even when its store failed.
    if (m_onChangeMode) m_onChangeMode(m_mode);
    // On failure the files of the other modes stay on disk, so DetectMode can still find them at
    // the next start.
    if (!ready) return;
    // In spNone both of the following deletions run.
    if (m_mode != TSavePreferences::spPortable) DeleteIniPrefs();
    if (m_mode != TSavePreferences::spRegistre) DeleteRegistryPrefs();
}

void TOmbrixPreferences::SetStorageMode(TSavePreferences mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    CreateStore();
}

// Indexes 0 to 2 are cast straight to the enum, so the options list must follow the enum's order.
void TOmbrixPreferences::SetStorageMode(int itemIndex) {
    if (itemIndex < 0 || itemIndex > 2) return;
    SetStorageMode(static_cast<TSavePreferences>(itemIndex));
}

namespace {

// Removes a settings file; 0, or the errno of the failure (a file that is
// not there is no failure).
int RemoveFile(const QString& name) {
    const QByteArray path = QFile::encodeName(name);
    // errno is read right after the failed unlink, before any other call can change it; ENOENT
    // counts as success, so a file removed between the caller's exists check and here is no
    // failure.
    if (::unlink(path.constData()) == 0 || errno == ENOENT) return 0;
    return errno;
}

}  // namespace

bool TOmbrixPreferences::DeleteIniPrefs() {
    const QString name = IniFileName();
    QFile file(name);
    if (!file.exists()) return true;
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    const int error = RemoveFile(name);
    if (error == 0) return true;
    // FrenchFileError turns the errno into the message's reason text.
    Report(QStringLiteral("Impossible de supprimer le fichier de préférences « %1 » : %2.")
               .arg(name, FrenchFileError(error)));
    return false;
}

bool TOmbrixPreferences::DeleteRegistryPrefs() {
    const QString name = UserStoreFileName();
    if (!QFile::exists(name)) return true;
    if (const int error = RemoveFile(name)) {
        Report(QStringLiteral("Impossible de supprimer les préférences « %1 » : %2.")
                   .arg(name, FrenchFileError(error)));
        return false;
    }
    // The maker's folder goes too when no other program of the maker is
    // left in it; rmdir only removes an empty folder.
    QDir().rmdir(TRegPreferencesMan::MakerFolder(m_userConfigFolder));
    return true;
}

bool TOmbrixPreferences::OpenKey(const QString& name) {
    // create is true, so the first write into a new section creates its key.
    return IsStoring(m_mode) && m_store->OpenKey(name, true);
}

bool TOmbrixPreferences::CloseKey() {
    return IsStoring(m_mode) && m_store->CloseKey();
}

bool TOmbrixPreferences::ReadBool(const QString& name, bool defaultValue) {
    bool value = defaultValue;
    // Any failed read, a stored value of another type included, gives the caller's default.
    if (!IsStoring(m_mode) || !m_store->ReadBool(name, value)) return defaultValue;
    return value;
}

std::int32_t TOmbrixPreferences::ReadInteger(const QString& name, std::int32_t defaultValue) {
    std::int32_t value = defaultValue;
    if (!IsStoring(m_mode) || !m_store->ReadInteger(name, value)) return defaultValue;
    return value;
}

double TOmbrixPreferences::ReadFloat(const QString& name, double defaultValue) {
    double value = defaultValue;
    if (!IsStoring(m_mode) || !m_store->ReadFloat(name, value)) return defaultValue;
    return value;
}

QString TOmbrixPreferences::ReadString(const QString& name, const QString& defaultValue) {
    QString value = defaultValue;
    if (!IsStoring(m_mode) || !m_store->ReadString(name, value)) return defaultValue;
    return value;
}

QStringList TOmbrixPreferences::ReadStrings(const QString& name, const QStringList& defaultValue) {
    // Starts empty rather than from the default because ReadStrings appends: starting from the
    // default would put the stored items after the default ones.
    QStringList value;
    if (!IsStoring(m_mode) || !m_store->ReadStrings(name, value)) return defaultValue;
    return value;
}

TFontValue TOmbrixPreferences::ReadFont(const QString& name, const TFontValue& defaultValue) {
    TFontValue value = defaultValue;
    if (!IsStoring(m_mode) || !m_store->ReadFont(name, value)) return defaultValue;
    return value;
}

TRectValue TOmbrixPreferences::ReadRect(const QString& name, const TRectValue& defaultValue) {
    TRectValue value = defaultValue;
    if (!IsStoring(m_mode) || !m_store->ReadRect(name, value)) return defaultValue;
    return value;
}

bool TOmbrixPreferences::WriteBool(const QString& name, bool value) {
    return IsStoring(m_mode) && m_store->WriteBool(name, value);
}

bool TOmbrixPreferences::WriteInteger(const QString& name, std::int32_t value) {
    return IsStoring(m_mode) && m_store->WriteInteger(name, value);
}

bool TOmbrixPreferences::WriteFloat(const QString& name, double value) {
    return IsStoring(m_mode) && m_store->WriteFloat(name, value);
}

bool TOmbrixPreferences::WriteString(const QString& name, const QString& value) {
    return IsStoring(m_mode) && m_store->WriteString(name, value);
}

bool TOmbrixPreferences::WriteStrings(const QString& name, const QStringList& value) {
    return IsStoring(m_mode) && m_store->WriteStrings(name, value);
}

bool TOmbrixPreferences::WriteFont(const QString& name, const TFontValue& value) {
    return IsStoring(m_mode) && m_store->WriteFont(name, value);
}

bool TOmbrixPreferences::WriteRect(const QString& name, const TRectValue& value) {
    return IsStoring(m_mode) && m_store->WriteRect(name, value);
}

bool TOmbrixPreferences::WriteInfo(const QString& version) {
    const QString saved = FormatDateValue(QStringLiteral("dd/mm/yyyy hh:nn:ss"), NowValue(),
                                          *DefaultFormatSettings());
    const QString exeName = RunningProgram();
    // All three writes run even when one fails; the result is true only when each succeeded.
    const bool a = WriteString(QStringLiteral("Version"), version);
    const bool b = WriteString(QStringLiteral("Dernière Sauvegarde"), saved);
    const bool c = WriteString(QStringLiteral("ExeName"), exeName);
    return a && b && c;
}

void TOmbrixPreferences::OwnerShow(const std::function<void()>& ownerShow) {
    // Pending events are handled first; the mode is then detected afresh and its store built
    // before ownerShow, so the owner's handler can already read settings.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    m_mode = DetectMode();
    CreateStore();
    if (ownerShow) ownerShow();
    // Exceptions from the load hook are caught and reported, so a bad setting does not stop the
    // window from showing.
    try {
        if (m_onLoadPrefs) m_onLoadPrefs(*this);
    } catch (const std::exception& e) {
        Report(QStringLiteral("Erreur au chargement des préférences : %1").arg(e.what()));
    } catch (...) {
        Report(QStringLiteral("Erreur au chargement des préférences."));
    }
}

bool TOmbrixPreferences::OwnerCloseQuery(const std::function<bool()>& ownerCloseQuery) {
    // A window that refuses to close keeps running with its settings in
    // memory: nothing is asked or saved until a close is really allowed.
    if (ownerCloseQuery && !ownerCloseQuery()) return false;
    if (m_mode == TSavePreferences::spNone) {
        // Without a question to ask, the close is allowed and nothing is saved; an answer left
        // empty refuses the close.
        if (!m_askStorageMode) return true;
        const std::optional<TSavePreferences> choice = m_askStorageMode(m_titre);
        if (!choice) return false;
        // The chosen mode may itself be spNone, and the IsStoring check below then skips the save.
        m_mode = *choice;
        CreateStore();
    }
    if (IsStoring(m_mode)) {
        // Going to the root first puts the info values at the root whatever key was left open; the
        // second CloseToRoot undoes whatever key the save hook left open.
        m_store->CloseToRoot();
        WriteInfo(m_version);
        try {
            if (m_onSavePrefs) m_onSavePrefs(*this);
        } catch (const std::exception& e) {
            Report(QStringLiteral("Erreur à l'enregistrement des préférences : %1").arg(e.what()));
        } catch (...) {
            Report(QStringLiteral("Erreur à l'enregistrement des préférences."));
        }
        m_store->CloseToRoot();
        // A flush failure is reported, but the close is still allowed.
        FlushStore();
    }
    return true;
}

QString TOmbrixPreferences::RunningProgram() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    // Without an application object the path is read from the /proc/self/exe link.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString TOmbrixPreferences::SiblingExeName(const QString& product,
                                           const QString& userConfigFolder) {
    // An empty folder argument means the default user configuration folder.
    const QString folder =
        userConfigFolder.isEmpty() ? DefaultUserConfigFolder() : userConfigFolder;
    // create false: a missing store is not created, and a damaged one is read without being copied
    // aside.
    TRegPreferencesMan store(TRegPreferencesMan::StoreFileName(folder, product), false);
    QString exeName;
    if (!store.IsOpen() || !store.ReadString(QStringLiteral("ExeName"), exeName)) return QString();
    return exeName;
}

}  // namespace tavrel
