#pragma once
// A small tmpfs mounted on a folder for the time of a test, to show what a
// full or read-only disk does to the files the program writes. Only the
// superuser may mount: tests skip when Mounted() is false.

#include <QByteArray>
#include <QString>

namespace tavrel::test {

class TSmallDisk {
  public:
    // size as mount takes it ("64k"); inodes, when not 0, caps the number
    // of files and folders the disk holds, its root folder included.
    TSmallDisk(const QString& folder, const char* size, int inodes = 0);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    bool MakeReadOnly();
    // Takes every byte left with a file named name; true when the disk
    // then refuses one more block.
    bool FillSpace(const QString& name = QStringLiteral("remplissage"));
    // Takes every inode left with empty files; true when the disk then
    // refuses a new file.
    bool FillInodes();

  private:
    QString m_path;
    QByteArray m_folder;
    QByteArray m_options;
    bool m_mounted = false;
};

}  // namespace tavrel::test
