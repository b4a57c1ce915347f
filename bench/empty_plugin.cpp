// The reference for the start-up figure: a plug-in that does nothing but
// report ready, loaded the same way.
#include <QString>

typedef void (*CALLBACK_APP_STATUS)(void* data, int status);

extern "C" __attribute__((visibility("default"))) void CreateAppControl(void*, QString, CALLBACK_APP_STATUS callback,
                                                                        void* data)
{
    if (callback)
        callback(data, 1);
}
