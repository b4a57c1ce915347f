// Configuration store: "[section]" and "key = value" lines in small files.
//
// An open reads the file once into memory, merged with the default content
// so that every default key reads; a release writes the whole content back
// only if a value changed. Writes replace the file by rename, so the file on
// flash is always either the complete old or the complete new content.
#include "CHmiBackUp.h"

#include "hmi_log.h"
#include "store_hooks.h"

#include <atomic>
#include <climits>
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

struct Entry
{
    std::string key;
    std::string value;
};

struct Section
{
    std::string name;
    std::vector<Entry> entries;
};

using Content = std::vector<Section>;

Section* findSection(Content& content, const char* name)
{
    for (Section& section : content) {
        if (section.name == name)
            return &section;
    }
    return nullptr;
}

Entry* findEntry(Content& content, const char* section, const char* key)
{
    if (!section || !key)
        return nullptr;
    Section* found = findSection(content, section);
    if (!found)
        return nullptr;
    for (Entry& entry : found->entries) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

Section& sectionFor(Content& content, const std::string& name)
{
    if (Section* found = findSection(content, name.c_str()))
        return *found;
    content.push_back(Section{name, {}});
    return content.back();
}

// The first occurrence of a key wins; later duplicates are dropped.
void addEntry(Content& content, const std::string& section, std::string key, std::string value)
{
    Section& target = sectionFor(content, section);
    for (const Entry& entry : target.entries) {
        if (entry.key == key)
            return;
    }
    target.entries.push_back(Entry{std::move(key), std::move(value)});
}

void trim(const char*& begin, const char*& end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
}

std::string trimmed(const char* begin, const char* end)
{
    trim(begin, end);
    return std::string(begin, end);
}

// The grammar, shared with serialise(): a line that, without the blanks
// around it, is in square brackets names a section; any other line with a
// "=" is a key (blanks around it dropped) and its value (one space after
// the "=" dropped, the rest verbatim). Lines that cannot be read (too long,
// NUL bytes, no "=", outside any section) are skipped. With
// `whole_lines_only`, a last line without its line feed is a cut write and
// skipped too.
Content parse(const char* data, size_t size, bool whole_lines_only)
{
    Content content;
    bool in_section = false;
    std::string section;
    size_t pos = 0;
    while (pos < size) {
        const char* line = data + pos;
        const void* feed = memchr(line, '\n', size - pos);
        size_t length = feed ? static_cast<size_t>(static_cast<const char*>(feed) - line) : size - pos;
        pos += length + 1;
        if (!feed && whole_lines_only)
            break;
        if (length + 1 > hmi_store::kMaxLineBytes || memchr(line, '\0', length))
            continue;
        const char* end = line + length;
        const char* first = line;
        const char* last = end;
        trim(first, last);
        if (last - first >= 2 && first[0] == '[' && last[-1] == ']') {
            section.assign(first + 1, last - 1);
            in_section = true;
            sectionFor(content, section);
            continue;
        }
        const char* equals = static_cast<const char*>(memchr(line, '=', length));
        if (!equals || !in_section)
            continue;
        std::string key = trimmed(line, equals);
        if (key.empty())
            continue;
        const char* value = equals + 1;
        if (value < end && *value == ' ')
            ++value;
        addEntry(content, section, std::move(key), std::string(value, end));
    }
    return content;
}

// A key line never reads as a section: a key read from a file that starts
// with "[" came from a line that did not end in "]", and the setter refuses
// such keys.
std::string serialise(const Content& content)
{
    std::string text;
    for (const Section& section : content) {
        text += '[' + section.name + "]\n";
        for (const Entry& entry : section.entries) {
            // A line read as "key=value" may be too long once spaced out;
            // written tight it is never longer than the line it came from.
            const char* separator = " = ";
            if (entry.key.size() + 3 + entry.value.size() + 1 > hmi_store::kMaxLineBytes)
                separator = !entry.value.empty() && entry.value[0] == ' ' ? "= " : "=";
            text += entry.key + separator + entry.value + '\n';
        }
    }
    return text;
}

// Names and values that would not read back as written are refused: a line
// feed would start a new line (and could plant another key).
bool writableEntry(const char* section, const char* key, const char* value)
{
    if (!section || !key || !value || !*section || !*key)
        return false;
    if (strpbrk(section, "\n]") || strpbrk(key, "\n=") || strchr(value, '\n'))
        return false;
    std::string name(key);
    if (name[0] == '[' || trimmed(name.data(), name.data() + name.size()) != name)
        return false;
    return name.size() + 3 + strlen(value) + 1 <= hmi_store::kMaxLineBytes;
}

bool parseInteger(const std::string& text, int* out)
{
    if (text.empty() || !(text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    errno = 0;
    char* end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return false;
    *out = static_cast<int>(value);
    return true;
}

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

bool powerCutAt(hmi_store::WriteStep step)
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
    data->resize(hmi_store::kMaxFileBytes);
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
    using hmi_store::WriteStep;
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

namespace hmi_store {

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

} // namespace hmi_store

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
        conf->defaults = parse(defaults, strlen(defaults), false);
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
                conf->content = parse(data.data(), data.size(), true);
                for (const Section& section : conf->defaults) {
                    sectionFor(conf->content, section.name);
                    for (const Entry& entry : section.entries)
                        addEntry(conf->content, section.name, entry.key, entry.value);
                }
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
    const Entry* entry = findEntry(instance->content, section, key);
    if (!entry)
        return;
    const size_t length = entry->value.size() < size - 1 ? entry->value.size() : size - 1;
    memcpy(buffer, entry->value.data(), length);
    buffer[length] = '\0';
}

void CHmiBackUp::setStringValue(io_conf_inst_t* instance, const char* section, const char* key, const char* value)
{
    if (!instance || !writableEntry(section, key, value))
        return;
    try {
        if (Entry* entry = findEntry(instance->content, section, key)) {
            if (entry->value == value)
                return;
            entry->value = value;
        } else {
            addEntry(instance->content, section, key, value);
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
    const Entry* entry = findEntry(instance->content, section, key);
    if (entry && parseInteger(entry->value, value))
        return;
    if (const Entry* fallback = findEntry(instance->defaults, section, key))
        parseInteger(fallback->value, value);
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
        const std::string text = serialise(conf->content);
        // A file the reader would cut is not written; the old one stays.
        if (text.size() > hmi_store::kMaxFileBytes) {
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
