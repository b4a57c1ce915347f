// The head unit's operating-system calls with fixed paths, ports or commands
// (USB recovery, cache drop, option file, console lines, the feed's socket)
// go through this seam. On the head unit they are the plain system calls;
// a host that defines hu_os_backend() (the desktop simulation) takes them
// over, so tests never touch the real /etc, /dev, /sys or /proc, and each
// test process reaches a positioning service on a port of its own.
#pragma once

#include <stddef.h>
#include <string>
#include <type_traits>
#include <sys/socket.h>
#include <sys/types.h>

// The seam's calls, each described once. The backend's members, the
// plug-in's hu_NAME forwarders, the simulation's table and the recorder's
// hooks are derived from this list.
// X is a tuple: (name, result, (parameters), (arguments))
#define HU_OS_CALLS(X)                                                                                                \
    X(umount2, int, (const char* path, int flags), (path, flags))                                                     \
    X(open, int, (const char* path, int flags), (path, flags))                                                        \
    X(write, ssize_t, (int fd, const void* data, size_t length), (fd, data, length))                                  \
    X(close, int, (int fd), (fd))                                                                                     \
    X(system, int, (const char* command), (command))                                                                  \
    X(usleep, int, (unsigned int microseconds), (microseconds))                                                       \
    X(puts, int, (const char* line), (line))                                                                          \
    X(socket, int, (int domain, int type, int protocol), (domain, type, protocol))                                    \
    X(connect, int, (int fd, const sockaddr* address, socklen_t length), (fd, address, length))                       \
    X(recv, ssize_t, (int fd, void* buffer, size_t length, int flags), (fd, buffer, length, flags))                   \
    X(shutdown, int, (int fd, int how), (fd, how))

#define HU_OS_MEMBER(name, result, params, args) result(*name) params;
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

// The plug-in's forwarders, one line per call so that a reader finds them;
// the list checks each against its entry.
int hu_umount2(const char* path, int flags);
int hu_open(const char* path, int flags);
ssize_t hu_write(int fd, const void* data, size_t length);
int hu_close(int fd);
int hu_system(const char* command);
int hu_usleep(unsigned int microseconds);
int hu_puts(const char* line);
int hu_socket(int domain, int type, int protocol);
int hu_connect(int fd, const sockaddr* address, socklen_t length);
ssize_t hu_recv(int fd, void* buffer, size_t length, int flags);
int hu_shutdown(int fd, int how);
#define HU_OS_SAME(name, result, params, args)                                                                        \
    static_assert(std::is_same_v<decltype(&hu_##name), result(*) params>, "hu_" #name " as the list describes it");
HU_OS_CALLS(HU_OS_SAME)
#undef HU_OS_SAME
std::string hu_path(const char* path);
unsigned short hu_port(unsigned short port);
