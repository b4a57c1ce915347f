// The head unit's operating-system calls with fixed paths, ports or commands
// (USB recovery, cache drop, option file, console lines, the feed's socket)
// go through this seam. On the head unit they are the plain system calls;
// a host that defines hu_os_backend() (the desktop simulation) takes them
// over, so tests never touch the real /etc, /dev, /sys or /proc, and each
// test process reaches a positioning service on a port of its own.
#pragma once

#include <stddef.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

// The seam's calls, each described once: X(result, name, (parameters),
// (arguments)). The backend's members, the plug-in's hu_NAME forwarders, the
// simulation's table and the recorder's hooks are derived from this list.
#define HU_OS_CALLS(X)                                                                                                \
    X(int, umount2, (const char* path, int flags), (path, flags))                                                     \
    X(int, open, (const char* path, int flags), (path, flags))                                                        \
    X(ssize_t, write, (int fd, const void* data, size_t length), (fd, data, length))                                  \
    X(int, close, (int fd), (fd))                                                                                     \
    X(int, system, (const char* command), (command))                                                                  \
    X(int, usleep, (unsigned int microseconds), (microseconds))                                                       \
    X(int, puts, (const char* line), (line))                                                                          \
    X(int, socket, (int domain, int type, int protocol), (domain, type, protocol))                                    \
    X(int, connect, (int fd, const sockaddr* address, socklen_t length), (fd, address, length))                       \
    X(ssize_t, recv, (int fd, void* buffer, size_t length, int flags), (fd, buffer, length, flags))                   \
    X(int, shutdown, (int fd, int how), (fd, how))

#define HU_OS_MEMBER(result, name, params, args) result(*name) params;
struct HuOsBackend
{
    HU_OS_CALLS(HU_OS_MEMBER)
    // Where a fixed path lives; writes at most `size` bytes with the zero.
    void (*map_path)(const char* path, char* out, size_t size);
    // The port a fixed local TCP port is served on.
    unsigned short (*map_port)(unsigned short port);
};
#undef HU_OS_MEMBER

extern "C" const HuOsBackend* hu_os_backend(void) __attribute__((weak));

#define HU_OS_DECLARATION(result, name, params, args) result hu_##name params;
HU_OS_CALLS(HU_OS_DECLARATION)
#undef HU_OS_DECLARATION
std::string hu_path(const char* path);
unsigned short hu_port(unsigned short port);
