// Loads the plug-in as the head unit's HMI host does, every symbol bound at
// once (RTLD_NOW, as its -z now link asks anyway), after a framework that
// offers only the platform surface declared for it.
//   plugin_load FRAMEWORK PLUGIN
#include <dlfcn.h>

#include <cstdio>
#include <initializer_list>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: plugin_load FRAMEWORK PLUGIN\n");
        return 2;
    }
    if (!dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL)) {
        std::printf("FAIL: the framework does not load: %s\n", dlerror());
        return 1;
    }
    void* plugin = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        std::printf("FAIL: the plug-in does not load on the declared surface: %s\n", dlerror());
        return 1;
    }
    for (const char* entry : {"CreateAppControl", "DestroyAppControl"})
        if (!dlsym(plugin, entry)) {
            std::printf("FAIL: the plug-in exports no %s\n", entry);
            return 1;
        }
    std::printf("%s loads on the declared surface\n", argv[2]);
    return 0;
}
