/*
 * Opens, reads and writes whole files through raw POSIX calls, reporting a failure as text in
 * `error`. The read path asks the opener for a descriptor and the size it had then, reads until
 * end of file or one byte past the limit, and closes the descriptor itself. The writer is
 * separate: it truncates the target first, so a failed write leaves a partial file.
 */
#include "regular_file.h"

#include "scenario.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openRegularFile(const QString& path, QString& error, qint64* size)
{
    const QByteArray name = QFile::encodeName(path);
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
    // O_NONBLOCK keeps the open from waiting if a FIFO has taken the name since the stat; O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    // The name may have been replaced between the stat and the open.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Built before the close, which may overwrite errno. If fstat itself failed, `info` still
        // describes the regular file the stat saw, so errno is the reason given.
        const QString why = S_ISREG(info.st_mode) ? QString::fromLocal8Bit(std::strerror(errno))
                                                  : QStringLiteral("not a regular file");
        ::close(fd);
        return failed(why);
    }
    if (size)
        *size = qint64(info.st_size);
    return fd;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit, QString& error)
{
    auto failed = [&](const QString& why) {
        error = oneLine(QStringLiteral("%1: cannot read the file: %2").arg(path, why));
        return std::nullopt;
    };
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(limit);
    qint64 size = 0;
    QString why;
    const int fd = openRegularFile(path, why, &size);
    if (fd < 0)
        return failed(why);
    std::optional<QString> wrong;
    if (size > limit)
        wrong = tooLarge;
    QByteArray data;
    if (!wrong) {
        // Read one byte past its size, and on up to one past the limit, to see a file that grew since.
        data.resize(int(std::min(size, limit) + 1));
        qint64 filled = 0;
        while (filled < data.size()) {
            const ssize_t got = ::read(fd, data.data() + filled, size_t(data.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                wrong = QString::fromLocal8Bit(std::strerror(errno));
            if (got <= 0)
                break;
            filled += got;
            // The buffer is full but within the limit, so it doubles. With a limit of 10, a file
            // that had 3 bytes starts with 4, then gets 8, then 11; filling all 11 proves it too
            // large.
            if (filled == data.size() && filled <= limit)
                data.resize(int(std::min(limit + 1, 2 * filled)));
        }
        if (!wrong && filled > limit)
            wrong = tooLarge;
        data.resize(int(filled));
    }
    ::close(fd);
    if (wrong)
        return failed(*wrong);
    return data;
}

bool writeWholeFile(const QString& path, const QByteArray& bytes, bool owner_only, QString& error)
{
    const bool out = path == QLatin1String("-");
    const QByteArray name = QFile::encodeName(path);
    if (!out && (name.isEmpty() || name.contains('\0'))) {
        error = QStringLiteral("not a file name");
        return false;
    }
    const int fd = out ? STDOUT_FILENO
                       : ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (owner_only ? O_NOFOLLOW : 0),
                                owner_only ? 0600 : 0644);
    // The mode given to open counts only for a new file, so fchmod narrows an existing one before
    // the first byte is written.
    bool ok = fd >= 0 && (!owner_only || out || ::fchmod(fd, 0600) == 0);
    for (qint64 done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        ok = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? n : 0;
    }
    if (!ok)
        error = QString::fromLocal8Bit(std::strerror(errno));
    // The close comes before `ok` in the test, so the descriptor is released after a failed write
    // too, while the first error is kept.
    if (fd >= 0 && !out && ::close(fd) != 0 && ok) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    return ok;
}
