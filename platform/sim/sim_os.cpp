// The head unit's OS seam: fixed paths live under the simulation's root,
// commands are recorded and never run, console lines become trace events,
// and the feed port is the positioning service's port of this process.
#include "sim_internal.h"

#include "hu_fixed.h"
#include "hu_os.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <sys/mount.h>
#include <unistd.h>

namespace sim {
namespace detail {
namespace {

// Stands in for the operating system calls the plug-in makes through the HuOsBackend table.
// Absolute paths go through mapped(), which puts the root set by resetOs() in front, while the
// trace keeps the path the plug-in asked for. An opened descriptor is remembered with that path so
// later writes can be recorded against it. One mutex guards this state and is released before
// mapped() or a real system call is used.
struct Os
{
    std::mutex mutex;
    std::string root;
    int umountFailuresLeft = 0;
    std::map<int, std::string> openPaths; // fd -> the path the plug-in opened
};

Os& os()
{
    static Os* o = new Os;
    return *o;
}

// With the root "/tmp/run", "/dev/x" becomes "/tmp/run/dev/x". Relative paths and an empty root
// leave the path as it is; null gives an empty string. It locks the mutex, so callers must not
// hold it.
std::string mapped(const char* path)
{
    std::lock_guard<std::mutex> lock(os().mutex);
    if (!path)
        return std::string();
    if (path[0] != '/' || os().root.empty())
        return path;
    return os().root + path;
}

// Unmounts nothing. With a failure count of 2 the first two calls return -1 with EINVAL and the
// third succeeds.
int sim_umount2(const char* path, int flags)
{
    recordCall("umount2", {QString::fromUtf8(path ? path : ""),
                           flags == MNT_DETACH ? QJsonValue(QStringLiteral("MNT_DETACH")) : QJsonValue(flags)});
    std::lock_guard<std::mutex> lock(os().mutex);
    if (os().umountFailuresLeft > 0) {
        --os().umountFailuresLeft;
        errno = EINVAL;
        return -1;
    }
    return 0;
}

int sim_open(const char* path, int flags)
{
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    // Checked before the open, because O_CREAT below would otherwise create the file and hide that
    // the platform lacks it.
    if (std::strcmp(path, hu::kRoleSwitchFile) == 0 && !platform().role_switch_file) {
        errno = ENOENT;
        return -1;
    }
    const std::string where = mapped(path);
    QDir().mkpath(QFileInfo(QString::fromStdString(where)).absolutePath());
    // sysfs files exist on the head unit; here they appear on first use.
    const int fd = ::open(where.c_str(), flags | O_CREAT, 0644);
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(os().mutex);
        os().openPaths[fd] = path;
    }
    return fd;
}

// Records the text only for descriptors that came from sim_open(); others are written without a
// trace event.
ssize_t sim_write(int fd, const void* data, size_t length)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(os().mutex);
        auto it = os().openPaths.find(fd);
        if (it != os().openPaths.end())
            path = it->second;
    }
    if (!path.empty())
        recordCall("sysfs_write", {QString::fromStdString(path),
                                   QString::fromUtf8(static_cast<const char*>(data), int(data ? length : 0))});
    return ::write(fd, data, length);
}

int sim_close(int fd)
{
    {
        std::lock_guard<std::mutex> lock(os().mutex);
        // Forgotten before the real close. Once closed, the number can go to an open on another
        // thread, and erasing afterwards would remove that new entry.
        os().openPaths.erase(fd);
    }
    return ::close(fd);
}

int sim_system(const char* command)
{
    recordCall("system", {QString::fromUtf8(command ? command : "")});
    return 0;
}

int sim_usleep(unsigned int microseconds)
{
    // Passed as a double, which holds every unsigned int exactly. The wait that follows is real.
    recordCall("usleep", {double(microseconds)});
    return ::usleep(microseconds);
}

int sim_puts(const char* line)
{
    record(QStringLiteral("stdout"), {{QStringLiteral("text"), QString::fromUtf8(line ? line : "")}});
    return 1;
}

void simMapPath(const char* path, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    const std::string where = mapped(path);
    // Cuts a path that does not fit but still ends it with a zero byte.
    std::snprintf(out, size, "%s", where.c_str());
}

int sim_socket(int domain, int type, int protocol)
{
    return ::socket(domain, type, protocol);
}

int sim_connect(int fd, const sockaddr* address, socklen_t length)
{
    const int result = ::connect(fd, address, length);
    const int error = errno;
    // Kept so a gps step that finds no feed client can say why.
    if (address && address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const uint16_t port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
        if (port == feedPortInUse())
            noteFeedConnect(port, result == 0 || error == EINPROGRESS ? 0 : error);
    }
    errno = error;
    return result;
}

int sim_shutdown(int fd, int how)
{
    return ::shutdown(fd, how);
}

unsigned short simMapPort(unsigned short port)
{
    return port == hu::kFeedPort ? feedPortInUse() : port;
}

ssize_t sim_recv(int fd, void* buffer, size_t length, int flags)
{
    return countedRecv(fd, buffer, length, flags);
}

#define SIM_OS_ENTRY(name, result, params, args) sim_##name,
const HuOsBackend kBackend = {HU_OS_CALLS(SIM_OS_ENTRY) simMapPath, simMapPort};
#undef SIM_OS_ENTRY

} // namespace

void resetOs(const std::string& root)
{
    {
        std::lock_guard<std::mutex> lock(os().mutex);
        os().root = root;
        // Paths bring their own leading slash, so "/tmp/run/" is stored as "/tmp/run". A root of
        // slashes only ends up empty, which turns the mapping off.
        while (!os().root.empty() && os().root.back() == '/')
            os().root.pop_back();
        os().umountFailuresLeft = platform().umount_failures;
    }
    const QString option = QString::fromStdString(mapped(hu::kBtOptionFile));
    // Removed first, so a platform without this option does not see the file of an earlier run.
    QFile::remove(option);
    if (platform().bt_option_xml) {
        QDir().mkpath(QFileInfo(option).absolutePath());
        QFile file(option);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::fromStdString(*platform().bt_option_xml));
    }
    QDir().mkpath(QString::fromStdString(mapped("/dev")));
}

} // namespace detail
} // namespace sim

extern "C" const HuOsBackend* hu_os_backend(void)
{
    return &sim::detail::kBackend;
}
