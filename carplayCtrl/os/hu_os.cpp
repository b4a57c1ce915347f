#include "hu_os.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const HuOsBackend* backend()
{
    return hu_os_backend ? hu_os_backend() : nullptr;
}
} // namespace

int hu_umount2(const char* path, int flags)
{
    if (const HuOsBackend* b = backend())
        return b->umount2(path, flags);
    return ::umount2(path, flags);
}

int hu_open(const char* path, int flags)
{
    if (const HuOsBackend* b = backend())
        return b->open(path, flags);
    return ::open(path, flags);
}

ssize_t hu_write(int fd, const void* data, size_t length)
{
    if (const HuOsBackend* b = backend())
        return b->write(fd, data, length);
    return ::write(fd, data, length);
}

int hu_close(int fd)
{
    if (const HuOsBackend* b = backend())
        return b->close(fd);
    return ::close(fd);
}

int hu_system(const char* command)
{
    if (const HuOsBackend* b = backend())
        return b->system(command);
    return ::system(command);
}

int hu_usleep(unsigned int microseconds)
{
    if (const HuOsBackend* b = backend())
        return b->usleep(microseconds);
    return ::usleep(microseconds);
}

int hu_puts(const char* line)
{
    if (const HuOsBackend* b = backend())
        return b->puts(line);
    return ::puts(line);
}

int hu_socket(int domain, int type, int protocol)
{
    if (const HuOsBackend* b = backend())
        return b->socket(domain, type, protocol);
    return ::socket(domain, type, protocol);
}

int hu_connect(int fd, const sockaddr* address, socklen_t length)
{
    if (const HuOsBackend* b = backend())
        return b->connect(fd, address, length);
    return ::connect(fd, address, length);
}

ssize_t hu_recv(int fd, void* buffer, size_t length, int flags)
{
    if (const HuOsBackend* b = backend())
        return b->recv(fd, buffer, length, flags);
    return ::recv(fd, buffer, length, flags);
}

int hu_shutdown(int fd, int how)
{
    if (const HuOsBackend* b = backend())
        return b->shutdown(fd, how);
    return ::shutdown(fd, how);
}

std::string hu_path(const char* path)
{
    if (const HuOsBackend* b = backend()) {
        char out[4096] = {0};
        b->map_path(path, out, sizeof out);
        return out;
    }
    return path;
}

unsigned short hu_port(unsigned short port)
{
    if (const HuOsBackend* b = backend())
        return b->map_port(port);
    return port;
}
