// Configuration store: "[section]" and "key = value" lines in small files.
// This part is the files: reading, the safe write and the power cut; what
// the text means is the grammar's (store_grammar.h).
//
// An open reads the file once into memory, merged with the default content
// so that every default key reads; a release writes the whole content back
// only if a value changed. Writes replace the file by rename, so the file on
// flash is always either the complete old or the complete new content.
#include "CHmiBackUp.h"

#include "hmi_log.h"
#include "store_grammar.h"
#include "store_hooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using hu::store::Content;
using hu::store::Entry;
using hu::store::Section;

// A name, never a path: anything that could leave the directory is refused.
bool safeFileName(const char* name)
{
    return name && *name && strcmp(name, ".") != 0 && !strchr(name, '/') && !strstr(name, "..");
}

std::mutex g_directory_mutex;
std::string g_directory = ".";

std::string currentDirectory()
{
    std::lock_guard<std::mutex> lock(g_directory_mutex);
    return g_directory;
}

// One lock per file path, held while the file is read or replaced, so two
// writers of one file never share its temporary file. Files are few; the
// locks live as long as the process.
std::mutex& fileLock(const std::string& path)
{
    static std::mutex table_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> table;
    std::lock_guard<std::mutex> lock(table_mutex);
    std::unique_ptr<std::mutex>& slot = table[path];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

std::mutex g_cp_conf_mutex;
std::mutex g_lastscreen_mutex;

constexpr int kNoPowerCut = -1;
std::atomic<int> g_power_cut{kNoPowerCut};

bool powerCutAt(hu::store::WriteStep step)
{
    return g_power_cut.load() == static_cast<int>(step);
}

enum class ReadResult { Read, Missing, Unreadable };

// Reads at most kMaxFileBytes. Only a regular file is read, so a FIFO or a
// device put in its place cannot block the caller.
ReadResult readFile(const std::string& path, std::string* data)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return ReadResult::Unreadable;
    }
    data->resize(hu::store::kMaxFileBytes);
    size_t filled = 0;
    while (filled < data->size()) {
        ssize_t got = read(fd, &(*data)[filled], data->size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            data->clear();
            return ReadResult::Unreadable;
        }
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    close(fd);
    data->resize(filled);
    return ReadResult::Read;
}

bool writeAll(FILE* file, const char* data, size_t size)
{
    return fwrite(data, 1, size, file) == size && fflush(file) == 0;
}

// Temporary file, fflush, fsync, rename, fsync of the directory. A leftover
// temporary file of a cut write is truncated and reused. On a failure the
// old file stays as it was and `error` holds the errno of the failed step;
// a simulated power cut leaves it 0.
bool writeFileSafely(const std::string& directory, const std::string& name, const std::string& text, int* error)
{
    using hu::store::WriteStep;
    *error = 0;
    const std::string target = directory + '/' + name;
    const std::string temp = directory + "/." + name + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    FILE* file = fdopen(fd, "w");
    if (!file) {
        *error = errno;
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    // Each stage either fails (the temporary file goes), is cut (everything
    // stays as it is) or lets the next one run.
    auto stopped = [&](bool failed, WriteStep step) {
        if (!failed && !powerCutAt(step))
            return false;
        if (failed)
            *error = errno ? errno : EIO;
        fclose(file);
        if (failed)
            unlink(temp.c_str());
        return true;
    };
    const size_t half = text.size() / 2;
    errno = 0;
    if (stopped(false, WriteStep::TempCreated) || stopped(!writeAll(file, text.data(), half), WriteStep::PartWritten) ||
        stopped(!writeAll(file, text.data() + half, text.size() - half), WriteStep::Flushed) ||
        stopped(fsync(fileno(file)) != 0, WriteStep::Synced))
        return false;
    if (fclose(file) != 0) {
        *error = errno;
        unlink(temp.c_str());
        return false;
    }
    if (powerCutAt(WriteStep::Closed))
        return false;
    if (rename(temp.c_str(), target.c_str()) != 0) {
        *error = errno;
        unlink(temp.c_str());
        return false;
    }
    if (powerCutAt(WriteStep::Renamed))
        return false;
    int dir_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        close(dir_fd);
    }
    return true;
}

// The one report of a write that did not happen; the old file is intact.
void reportWriteFailure(const char* operation, const std::string& path, int error)
{
    app_errorlog_output("HMI", "LOG_ERR", "@KVR**CHmiBackUp::%s*%s*%s*", operation, path.c_str(), strerror(error));
}

} // namespace

struct io_conf_inst_t
{
    std::string directory;
    std::string name;
    bool writable = false; // false for a refused name: defaults only, never written
    bool changed = false;
    Content content;  // the file merged with the defaults
    Content defaults; // the default content alone
};

namespace hu::store {

void setPowerCut(WriteStep step)
{
    g_power_cut.store(static_cast<int>(step));
}

void clearPowerCut()
{
    g_power_cut.store(kNoPowerCut);
}

std::vector<StoredValue> valuesOf(const io_conf_inst_t* instance)
{
    std::vector<StoredValue> values;
    if (!instance)
        return values;
    for (const Section& section : instance->content) {
        for (const Entry& entry : section.entries)
            values.push_back(StoredValue{section.name, entry.key, entry.value});
    }
    return values;
}

} // namespace hu::store

void CHmiBackUp::setDirectory(const char* directory)
{
    std::lock_guard<std::mutex> lock(g_directory_mutex);
    g_directory = directory && *directory ? directory : ".";
}

// Valid until the next setDirectory(); the host sets it once.
const char* CHmiBackUp::directory()
{
    std::lock_guard<std::mutex> lock(g_directory_mutex);
    return g_directory.c_str();
}

void CHmiBackUp::openConfigFile(io_conf_inst_t** instance, const char* file, const char* default_content)
{
    if (!instance)
        return;
    *instance = nullptr;
    try {
        auto conf = std::make_unique<io_conf_inst_t>();
        const char* defaults = default_content ? default_content : "";
        conf->defaults = hu::store::parse(defaults, strlen(defaults), false);
        conf->content = conf->defaults;
        conf->writable = safeFileName(file);
        if (conf->writable) {
            conf->directory = currentDirectory();
            conf->name = file;
            const std::string path = conf->directory + '/' + conf->name;
            std::lock_guard<std::mutex> lock(fileLock(path));
            std::string data;
            switch (readFile(path, &data)) {
            case ReadResult::Missing: {
                // The default text as it stands, so the new file is byte for byte the default.
                int error = 0;
                if (!writeFileSafely(conf->directory, conf->name, defaults, &error) && error)
                    reportWriteFailure("openConfigFile", path, error);
                break;
            }
            case ReadResult::Read:
                conf->content = hu::store::parse(data.data(), data.size(), true);
                hu::store::addMissing(conf->content, conf->defaults);
                break;
            case ReadResult::Unreadable:
                break;
            }
        }
        *instance = conf.release();
    } catch (...) {
        // Out of memory: the callers see a null instance, which reads empty.
    }
}

void CHmiBackUp::getStringValue(io_conf_inst_t* instance, const char* section, const char* key, char* buffer,
                                size_t size)
{
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    if (!instance)
        return;
    const Entry* entry = hu::store::findEntry(instance->content, section, key);
    if (!entry)
        return;
    const size_t length = hu::store::cutLength(entry->value, size - 1);
    memcpy(buffer, entry->value.data(), length);
    buffer[length] = '\0';
}

void CHmiBackUp::setStringValue(io_conf_inst_t* instance, const char* section, const char* key, const char* value)
{
    if (!instance || !hu::store::writableEntry(section, key, value))
        return;
    try {
        if (Entry* entry = hu::store::findEntry(instance->content, section, key)) {
            if (entry->value == value)
                return;
            entry->value = value;
        } else {
            hu::store::addEntry(instance->content, section, key, value);
        }
        instance->changed = true;
    } catch (...) {
        // Out of memory: the value stays as it was.
    }
}

void CHmiBackUp::getIntegerValue(io_conf_inst_t* instance, const char* section, const char* key, int* value)
{
    if (!instance || !value)
        return;
    const Entry* entry = hu::store::findEntry(instance->content, section, key);
    if (entry && hu::store::parseInteger(entry->value, value))
        return;
    if (const Entry* fallback = hu::store::findEntry(instance->defaults, section, key))
        hu::store::parseInteger(fallback->value, value);
}

void CHmiBackUp::setIntegerValue(io_conf_inst_t* instance, const char* section, const char* key, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    setStringValue(instance, section, key, text);
}

bool CHmiBackUp::ConfigFileRelease(io_conf_inst_t* instance)
{
    if (!instance)
        return false;
    std::unique_ptr<io_conf_inst_t> conf(instance);
    if (!conf->changed)
        return true;
    if (!conf->writable)
        return false; // the open refused the name; nothing of it reaches flash
    const std::string path = conf->directory + '/' + conf->name;
    int error = 0;
    try {
        const std::string text = hu::store::serialise(conf->content);
        // A file the reader would cut is not written; the old one stays.
        if (text.size() > hu::store::kMaxFileBytes) {
            error = EFBIG;
        } else {
            std::lock_guard<std::mutex> lock(fileLock(path));
            if (writeFileSafely(conf->directory, conf->name, text, &error))
                return true;
        }
    } catch (...) {
        error = ENOMEM; // nothing is written, the old file stays
    }
    if (error)
        reportWriteFailure("ConfigFileRelease", path, error);
    return false;
}

void CHmiBackUp::lockMutex()
{
    g_cp_conf_mutex.lock();
}

void CHmiBackUp::releaseMutex()
{
    g_cp_conf_mutex.unlock();
}

void CHmiBackUp::cp_lockMutex()
{
    g_lastscreen_mutex.lock();
}

void CHmiBackUp::cp_releaseMutex()
{
    g_lastscreen_mutex.unlock();
}
