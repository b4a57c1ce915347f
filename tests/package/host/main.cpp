/*
 * Checks at compile time that both function-pointer typedefs match the exported functions exactly,
 * then at run time prints the plug-in path set at build time, or returns 1 if no regular file is
 * there.
 */
#include <carplayctrl/carplayctrl.h>

#include <QFileInfo>
#include <cstdio>
#include <type_traits>

static_assert(std::is_same<decltype(&CreateAppControl), CreateAppControlFunction>::value,
              "CreateAppControlFunction does not match CreateAppControl");
static_assert(std::is_same<decltype(&DestroyAppControl), DestroyAppControlFunction>::value,
              "DestroyAppControlFunction does not match DestroyAppControl");

int main()
{
    if (!QFileInfo(QStringLiteral(CARPLAYCTRL_PLUGIN_FILE)).isFile()) {
        std::fprintf(stderr, "no plug-in at %s\n", CARPLAYCTRL_PLUGIN_FILE);
        return 1;
    }
    std::printf("%s\n", CARPLAYCTRL_PLUGIN_FILE);
    return 0;
}
