// libFuzzer target: the configuration store reads any file, takes one value
// and writes the file back. Whatever the file held, the next read sees
// exactly what the first read saw, with the value written in place (or, for
// a value the store refuses or a write that fails, nothing changed).
//
// Input: the value, section and key as FuzzedDataProvider strings, then the
// file content; the last four bytes choose the file and whether, and which,
// key of the file is written instead.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>

#include "CHmiBackUp.h"
#include "store_hooks.h"

namespace {

struct File
{
    const char* name;
    const char* defaults;
};

// Shortened forms of the plug-in's three default texts.
const File kFiles[] = {
    {"hmi_cp.conf", "[carplay]\nm_lastname = \nm_listname1 = \nm_listnum1 = 0\nm_resolutionw = 960\n"
                    "m_resolutionh = 960\n"},
    {"hmi_cp_lastscreen.conf", "[carplay_lastscreen]\nm_lastscreen = 0\n"},
    {"hmi_gps.conf", "[cp]\nm_lat = \nm_long = \nm_ns = \nm_ew = \nm_alt = \nm_cog = \n"},
};

int g_errors = 0;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_store: %s\n", what);
    std::abort();
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// What an open instance reads; getStringValue agrees with the walk over it.
Values valuesOf(io_conf_inst_t* conf)
{
    Values values;
    static char buffer[hu::store::kMaxLineBytes + 1];
    for (const hu::store::StoredValue& v : hu::store::valuesOf(conf)) {
        if (!values.emplace(std::make_pair(v.section, v.key), v.value).second)
            fail("a key read twice");
        CHmiBackUp::getStringValue(conf, v.section.c_str(), v.key.c_str(), buffer, sizeof buffer);
        if (v.value != buffer)
            fail("getStringValue differs from the stored value");
    }
    return values;
}

// Every value one open-release sequence reads.
Values readAll(const File& file)
{
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, file.name, file.defaults);
    if (!conf)
        fail("open gave no instance");
    const Values values = valuesOf(conf);
    if (!CHmiBackUp::ConfigFileRelease(conf))
        fail("a release without changes failed");
    return values;
}

void putFile(const std::string& path, const std::string& content)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, content.data(), content.size()) != ssize_t(content.size()))
        fail("cannot write the input file");
    close(fd);
}

const std::string& directory()
{
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz_store-XXXXXX";
        if (!mkdtemp(&pattern[0]))
            fail("no temporary directory");
        CHmiBackUp::setDirectory(pattern.c_str());
        return pattern;
    }();
    return dir;
}

} // namespace

// The host's error log: each report is one line.
extern "C" void app_errorlog_output(const char*, const char*, const char* format, ...)
{
    char text[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (std::strchr(text, '\n'))
        fail("an error line of several lines");
    ++g_errors;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const File& file = kFiles[input.ConsumeIntegralInRange<int>(0, 2)];
    const bool existing = input.ConsumeBool();
    const uint16_t pick = input.ConsumeIntegral<uint16_t>();
    // The store takes C strings: a zero byte ends each.
    const std::string value = input.ConsumeRandomLengthString(512).c_str();
    std::string section = input.ConsumeRandomLengthString(64).c_str();
    std::string key = input.ConsumeRandomLengthString(64).c_str();
    const std::string content = input.ConsumeRemainingBytesAsString();

    putFile(directory() + '/' + file.name, content);
    const Values before = readAll(file);
    if (existing && !before.empty()) {
        auto it = before.begin();
        std::advance(it, pick % before.size());
        section = it->first.first;
        key = it->first.second;
    }

    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, file.name, file.defaults);
    CHmiBackUp::setStringValue(conf, section.c_str(), key.c_str(), value.c_str());
    // Taken or refused, the value set is the only change the sequence sees.
    const Values during = valuesOf(conf);
    Values expected = before;
    expected[std::make_pair(section, key)] = value;
    if (during != expected) {
        expected = before;
        if (during != before)
            fail("the setter changed more than its key");
    }
    g_errors = 0;
    const bool written = CHmiBackUp::ConfigFileRelease(conf);
    if (g_errors != (written ? 0 : 1))
        fail("a release reported other than once per failed write");
    if (!written)
        expected = before; // the old file stays

    if (readAll(file) != expected)
        fail("the rewrite changed what a later read sees");
    return 0;
}
