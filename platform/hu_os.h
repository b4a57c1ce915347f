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

struct HuOsBackend
{
    int (*umount2)(const char* path, int flags);
    int (*open)(const char* path, int flags);
    ssize_t (*write)(int fd, const void* data, size_t length);
    int (*close)(int fd);
    int (*system)(const char* command);
    int (*usleep)(unsigned int microseconds);
    int (*puts)(const char* line);
    int (*socket)(int domain, int type, int protocol);
    int (*connect)(int fd, const sockaddr* address, socklen_t length);
    ssize_t (*recv)(int fd, void* buffer, size_t length, int flags);
    int (*shutdown)(int fd, int how);
    // Where a fixed path lives; writes at most `size` bytes with the zero.
    void (*map_path)(const char* path, char* out, size_t size);
    // The port a fixed local TCP port is served on.
    unsigned short (*map_port)(unsigned short port);
};

extern "C" const HuOsBackend* hu_os_backend(void) __attribute__((weak));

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
std::string hu_path(const char* path);
unsigned short hu_port(unsigned short port);
