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
//
// What the host must provide. The plug-in is linked against the head unit's
// platform and resolves it in the host process when it is loaded: the HMI
// framework (CAppControl, CHmiBackUp, CMessageTransfer, CBTCtrl, CDiagCtrl,
// core_rpc_*), the device middleware (ov_*) and the audio-source manager
// (app_source_*); it also connects to the positioning service on
// 127.0.0.1:21002. On the head unit the HMI framework's process provides
// them all. On a desktop, link the desktop platform into the host's
// executable (libcarplay-platform-sim-dev: pkg-config carplay-platform-sim,
// or find_package(carplay-platform-sim)), which also plays the phone's side
// of a session (carplay-platform-sim/scenario_player.h); the example host in
// examples/host/ beside this package's copyright file shows the whole of it.
// The host also provides a Qt application object and, for QML, a QQmlEngine
// on its Qt thread, and runs that thread's event loop: the plug-in's signals
// reach QML through it.
//
// What the host calls, in order:
//   1. load the plug-in (QLibrary or dlopen) and resolve both entry points;
//   2. CreateAppControl(engine.rootContext(), name, callback, data) once, on
//      the Qt thread, before loading QML that uses `name`;
//   3. run the event loop;
//   4. DestroyAppControl() once, before it unloads the plug-in or exits.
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
