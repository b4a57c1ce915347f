// The name a trace line and a recording line give the thread that made it,
// one rule for the simulation's trace and the plug-in's recorder: "qt" for
// the Qt thread; another thread by its own name, the plug-in's "cp-ROLE"
// threads as ROLE. Pure: the caller asks the system for the names.
#pragma once

#include <cstring>

namespace jsonl::thread {

constexpr char kQt[] = "qt";
constexpr char kPluginPrefix[] = "cp-";

// The line's name of a thread (not the Qt thread) the system names `own`.
inline const char* ofThread(const char* own)
{
    const size_t prefix = sizeof kPluginPrefix - 1;
    return std::strncmp(own, kPluginPrefix, prefix) == 0 ? own + prefix : own;
}

} // namespace jsonl::thread
