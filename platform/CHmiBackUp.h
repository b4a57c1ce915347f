// Configuration store: small key/value files on flash.
//
// A file is a section line "[name]" followed by "key = value" lines. Files
// live in one directory set by the host. Writes go to a temporary file that
// is flushed and renamed over the old one, so a power cut at any moment
// leaves either the old or the new content.
#pragma once

#include <stddef.h>

struct io_conf_inst_t;

class CHmiBackUp
{
public:
    // The store's directory; the host sets it once before any file is opened
    // (the current directory until then).
    static void setDirectory(const char* directory);
    static const char* directory();

    // Opens `file` (a name, no directory). A missing file is created from
    // `default_content`; a key the file lacks or that cannot be read reads
    // as its default. A name with "/" or ".." reads the defaults only and is
    // never written.
    static void openConfigFile(io_conf_inst_t** instance, const char* file, const char* default_content);
    // Copies the value with its terminating zero; cut to `size` less one byte.
    static void getStringValue(io_conf_inst_t* instance, const char* section, const char* key, char* buffer,
                               size_t size = 100);
    static void setStringValue(io_conf_inst_t* instance, const char* section, const char* key, const char* value);
    static void getIntegerValue(io_conf_inst_t* instance, const char* section, const char* key, int* value);
    static void setIntegerValue(io_conf_inst_t* instance, const char* section, const char* key, int value);
    // Ends the sequence; values set since the open are on flash afterwards.
    // False when they are not: the write failed (one error line names the
    // file and the error; the old file stays whole), the name was refused,
    // or the instance is null.
    static bool ConfigFileRelease(io_conf_inst_t* instance);

    // "hmi_cp.conf"
    static void lockMutex();
    static void releaseMutex();
    // "hmi_cp_lastscreen.conf"
    static void cp_lockMutex();
    static void cp_releaseMutex();
};
