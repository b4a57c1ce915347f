// Test shim, preloaded into a host (LD_PRELOAD): a file opened at a path
// that begins with FULL_DISK_DIR sits on a disk with FULL_DISK_BYTES of room
// for it; a write takes what still fits, and one with no room left fails as
// on a full disk (ENOSPC). Only openat is watched: what the recorder opens with.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFds = 4096;
std::atomic<bool> g_onTheDisk[kFds];

template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool watched(int fd)
{
    return fd >= 0 && fd < kFds && g_onTheDisk[fd].load();
}

// The bytes the file may still grow by.
size_t room(int fd)
{
    const char* bytes = std::getenv("FULL_DISK_BYTES");
    struct stat info;
    if (!bytes || ::fstat(fd, &info) != 0)
        return SIZE_MAX;
    const size_t size = std::strtoull(bytes, nullptr, 10);
    return size > size_t(info.st_size) ? size - size_t(info.st_size) : 0;
}

} // namespace

extern "C" {

int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    const int fd = real(dir, path, flags, mode);
    const char* disk = std::getenv("FULL_DISK_DIR");
    if (fd >= 0 && fd < kFds)
        g_onTheDisk[fd] = disk && *disk && std::strncmp(path, disk, std::strlen(disk)) == 0;
    return fd;
}

ssize_t write(int fd, const void* data, size_t n)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (watched(fd)) {
        const size_t left = room(fd);
        if (left == 0 && n > 0) {
            errno = ENOSPC;
            return -1;
        }
        n = std::min(n, left);
    }
    return real(fd, data, n);
}

ssize_t writev(int fd, const iovec* parts, int count)
{
    static const auto real = next<ssize_t (*)(int, const iovec*, int)>("writev");
    if (!watched(fd) || count <= 0 || count > 16)
        return real(fd, parts, count);
    size_t left = room(fd), total = 0;
    iovec fitting[16];
    int used = 0;
    for (int i = 0; i < count && left > 0; ++i) {
        fitting[used] = parts[i];
        fitting[used].iov_len = std::min(parts[i].iov_len, left);
        left -= fitting[used].iov_len;
        total += fitting[used++].iov_len;
    }
    size_t wanted = 0;
    for (int i = 0; i < count; ++i)
        wanted += parts[i].iov_len;
    if (total == 0 && wanted > 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, fitting, used);
}

int close(int fd)
{
    static const auto real = next<int (*)(int)>("close");
    if (fd >= 0 && fd < kFds)
        g_onTheDisk[fd] = false;
    return real(fd);
}
}
