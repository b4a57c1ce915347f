// The entry points of the CarPlay app-control plug-in, libcarplayCtrl.so, for
// an HMI host that loads it. The host resolves both under their plain names
// (QLibrary::resolve, dlsym) after loading the plug-in from its folder
// (pkg-config --variable=plugindir carplayctrl, or CARPLAYCTRL_PLUGIN_FILE
// from find_package(carplayctrl)).
//
// CreateAppControl(context, name, callback, data), on the host's Qt thread
// before any other thread of the plug-in exists: creates the control object,
// starts the CarPlay app, publishes the object to QML as the context
// property `name` of `context` (a QQmlContext*; null publishes nothing) and
// calls callback(data, 1) once it is ready. The control object lives until
// the process ends; DestroyAppControl() leaves it there.
//
// The control object's QML surface, its signals and invokables, is described
// in docs/qml-api.md (installed beside this package's copyright file).
#pragma once

#include <QString>

#define CARPLAY_EXPORT __attribute__((visibility("default")))

// The host's status callback: data is the pointer given to CreateAppControl.
typedef void (*CALLBACK_APP_STATUS)(void* data, int status);

extern "C" {
CARPLAY_EXPORT void CreateAppControl(void* context, QString name, CALLBACK_APP_STATUS callback, void* data);
CARPLAY_EXPORT void DestroyAppControl();
}

// The entry points' types, for the pointers the host resolves.
typedef void (*CreateAppControlFunction)(void* context, QString name, CALLBACK_APP_STATUS callback, void* data);
typedef void (*DestroyAppControlFunction)();
