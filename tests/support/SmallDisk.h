#pragma once

// A real, tiny tmpfs for tests that need a file system which runs out of space. It is mounted
// in a mount namespace of the calling thread alone, with propagation cut, so nothing of it is
// ever seen outside this process; it goes away with the process even if a test crashes.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace lumaquill::fixtures {

class SmallDisk {
public:
    // An empty tmpfs of a few hundred KiB; refusal() says why there is none (no right to
    // mount here), for GTEST_SKIP.
    SmallDisk()
    {
        if (!mountPoint.isValid()) {
            reason = "no temporary folder for the mount point";
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            reason = std::string("a private mount namespace needs CAP_SYS_ADMIN: ") +
                     std::strerror(errno);
            return;
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV, "size=256k,mode=0755") != 0) {
            reason = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted = true;
    }

    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH);
    }

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& refusal() const { return reason; }
    QString path() const { return mountPoint.path(); }

    // Takes every free byte, as `cat /dev/zero > fill` would; true once writing fails with
    // "No space left on device".
    bool fill() const
    {
        const QByteArray name = QFile::encodeName(mountPoint.filePath(QStringLiteral(".fill")));
        const int file = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0)
            return false;
        const QByteArray chunk(4096, '\0');
        int lastError = 0;
        // Whole pages first, then single bytes for the last partly used page.
        for (const qsizetype size : {chunk.size(), qsizetype(1)}) {
            while (::write(file, chunk.constData(), size_t(size)) > 0) {
            }
            lastError = errno;
        }
        ::close(file);
        return lastError == ENOSPC;
    }

private:
    QTemporaryDir mountPoint;
    std::string reason;
    bool mounted = false;
};

} // namespace lumaquill::fixtures
