#pragma once
// Small folders of files for the file-list tests, and a way to make a folder
// unreadable also when the tests run as root.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <ostream>

// Shared by the helpers of the window tests.
#ifndef TAVREL_TEST_PRINT_QSTRING
#define TAVREL_TEST_PRINT_QSTRING
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
#endif

namespace tavrel::test {

// Writes a file (and its folders); its bytes are its own name unless given.
inline bool MakeFile(const QString& path, const QByteArray& bytes = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes.isEmpty() ? QFile::encodeName(path) : bytes);
    return true;
}

// Root reads every folder whatever its mode. While one of these lives, the
// thread that made it, and every thread it starts meanwhile, reads folders
// as their mode says: the capabilities that override it are dropped from
// the effective set, and put back at the end.
class TNoReadOverride {
  public:
    TNoReadOverride() {
        if (::geteuid() != 0) {
            m_works = true;
            return;
        }
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
        m_works = m_dropped;
    }
    ~TNoReadOverride() {
        if (m_dropped) ::syscall(SYS_capset, &m_header, m_saved);
    }
    TNoReadOverride(const TNoReadOverride&) = delete;
    TNoReadOverride& operator=(const TNoReadOverride&) = delete;

    // Whether a folder of mode 000 is now unreadable here.
    bool Works() const { return m_works; }

  private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
    bool m_works = false;
};

}  // namespace tavrel::test
