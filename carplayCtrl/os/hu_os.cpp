/*
 * Puts a thin layer between the program and the operating system: each listed call becomes an hu_
 * function that goes to a backend if there is one, and otherwise to the real call. Builds with the
 * recorder also report the call and its result while a recording is active. Paths and ports are
 * mapped by the same backend, and pass unchanged without one.
 */
#include "hu_os.h"

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#if CARPLAY_RECORDER
#include "record/record_inbound.h"
#endif

namespace {
// hu_os_backend may itself be null, so it is tested before it is called. The backend is asked for
// anew on every call and not kept.
const HuOsBackend* backend()
{
    return hu_os_backend ? hu_os_backend() : nullptr;
}
} // namespace

// While recording, each call is recorded after it returns; errno stays the call's.
#define HU_OS_UNWRAP(...) __VA_ARGS__
#if CARPLAY_RECORDER
// Uses the forwarder's local `r`. `args` arrives in its own parentheses, which HU_OS_UNWRAP takes
// off so that the result can go in front of the arguments.
#define HU_OS_RECORD(name, args)                                                                                      \
    if (cp::rec::active()) {                                                                                          \
        const int saved = errno;                                                                                      \
        cp::rec::os::name(r, HU_OS_UNWRAP args);                                                                      \
        errno = saved;                                                                                                \
    }
#else
#define HU_OS_RECORD(name, args)
#endif
// `params` and `args` bring their own parentheses. The result is held in `r`, so a call that
// returns void cannot be listed.
#define HU_OS_FORWARDER(name, result, params, args)                                                                  \
    result hu_##name params                                                                                           \
    {                                                                                                                 \
        const HuOsBackend* b = backend();                                                                             \
        const result r = b ? b->name args : ::name args;                                                              \
        HU_OS_RECORD(name, args)                                                                                      \
        return r;                                                                                                     \
    }
HU_OS_CALLS(HU_OS_FORWARDER)
#undef HU_OS_FORWARDER
#undef HU_OS_UNWRAP
#undef HU_OS_RECORD

std::string hu_path(const char* path)
{
    if (const HuOsBackend* b = backend()) {
        // Zeroed, so that a backend that writes nothing yields an empty path.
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
