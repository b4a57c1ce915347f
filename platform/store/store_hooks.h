// Internal to the configuration store and its tests: limits of the reader
// and a way to stop a file write part-way, as a power cut would.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "store_grammar.h"

struct io_conf_inst_t;

namespace hu::store {

// The points of a file write, in order. The temporary file is in the
// store's directory, next to the file it replaces.
enum class WriteStep
{
    TempCreated,  // empty temporary file
    PartWritten,  // half the content is in the temporary file
    Flushed,      // all of it handed to the kernel
    Synced,       // fsync'ed, still open
    Closed,       // closed, not yet renamed
    Renamed,      // renamed over the old file, directory not yet synced
};

// The next writes stop at `step` and leave the directory as it is, the
// temporary file included; nothing is cleaned up, as after a power cut.
void setPowerCut(WriteStep step);
void clearPowerCut();

// Every value an open instance reads, in file order, so a check can walk
// all of them without knowing the keys.
struct StoredValue
{
    std::string section;
    std::string key;
    std::string value;
};
std::vector<StoredValue> valuesOf(const io_conf_inst_t* instance);

} // namespace hu::store
