/*
 * Checks the file type by name, opens without blocking and checks the descriptor again; on success
 * the caller owns that descriptor and must close it.
 */
#include "regular_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openRegularFile(const QString& path, QString& error, qint64* size)
{
    const QByteArray name = QFile::encodeName(path);
    // An embedded null byte would end the name early in the system calls and reach another file.
    if (name.isEmpty() || name.contains('\0')) {
        error = QStringLiteral("not a file name");
        return -1;
    }
    auto failed = [&](const QString& why) {
        error = why;
        return -1;
    };
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return failed(QStringLiteral("not a regular file"));
    // O_NONBLOCK keeps a FIFO swapped in after the stat from stalling the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    // The name may have been replaced between the stat and the open.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Taken before the close, which may change errno.
        const QString why = S_ISREG(info.st_mode) ? QString::fromLocal8Bit(std::strerror(errno))
                                                  : QStringLiteral("not a regular file");
        ::close(fd);
        return failed(why);
    }
    if (size)
        *size = qint64(info.st_size);
    return fd;
}
