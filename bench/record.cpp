// The recorder's cost on the recording thread (record_line.cpp), measured in
// a module loaded the way the host loads the plug-in.
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char** argv)
{
    void* module = ::dlopen(CARPLAY_BENCH_RECORD_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, "carplayBenchRecord"));
    if (!entry) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    return entry(argc, argv);
}
