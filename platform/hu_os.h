// The head unit's operating-system calls with fixed paths or commands
// (USB recovery, cache drop, option file, console lines, the feed receive)
// go through this seam. On the head unit they are the plain system calls;
// a host that defines hu_os_backend() (the desktop simulation) takes them
// over, so tests never touch the real /etc, /dev, /sys or /proc.
#pragma once

#include <stddef.h>
#include <string>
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
    ssize_t (*recv)(int fd, void* buffer, size_t length, int flags);
    // Where a fixed path lives; writes at most `size` bytes with the zero.
    void (*map_path)(const char* path, char* out, size_t size);
};

extern "C" const HuOsBackend* hu_os_backend(void) __attribute__((weak));

int hu_umount2(const char* path, int flags);
int hu_open(const char* path, int flags);
ssize_t hu_write(int fd, const void* data, size_t length);
int hu_close(int fd);
int hu_system(const char* command);
int hu_usleep(unsigned int microseconds);
int hu_puts(const char* line);
ssize_t hu_recv(int fd, void* buffer, size_t length, int flags);
std::string hu_path(const char* path);
