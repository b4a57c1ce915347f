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

#define HU_OS_FORWARDER(result, name, params, args)                                                                  \
    result hu_##name params                                                                                           \
    {                                                                                                                 \
        if (const HuOsBackend* b = backend())                                                                         \
            return b->name args;                                                                                      \
        return ::name args;                                                                                           \
    }
HU_OS_CALLS(HU_OS_FORWARDER)
#undef HU_OS_FORWARDER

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
