// What the plug-in hands the middleware besides the location sentences:
// texts (screen requests, the head unit's Bluetooth identifiers) and numbers
// (the video window). One place decides how each is kept
// to what the receiver can take; the plug-in sends only what these give, and
// the checks of the outputs test the middleware's calls with them.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace cp {

// Longest screen request, in UTF-8 bytes. Bound chosen here: the requests are
// short URLs ("" for home); the middleware takes any C string, so a text of
// 64 KiB would go over the IPC whole.
constexpr int kMaxUiRequestBytes = 1024;

// Video window side in pixels, from "hmi_cp.conf". Bound chosen here: 1 to
// 4096, beyond any head-unit display (the default is 960); the middleware
// takes any int, and -1 or INT_MAX would become the window.
constexpr int kMinVideoSide = 1;
constexpr int kMaxVideoSide = 4096;
// The side the known-device file's default content holds.
constexpr int kDefaultVideoSide = 960;

// A text as the middleware gets it: UTF-8, cut to at most `maxBytes` at a
// character boundary; none when it holds a control character (a NUL would
// cut it short, a line end would start another line at the receiver).
std::optional<QByteArray> middlewareText(const QString& text, int maxBytes);
// Whether bytes the middleware received keep that rule: valid UTF-8, no
// control character, at most `maxBytes`.
bool middlewareTextFits(const QByteArray& bytes, int maxBytes);

// The head unit's address as the option file holds it: twelve hexadecimal
// digits, no separators.
bool isBtAddress(const QString& address);
// "001122AABBCC" -> "00:11:22:AA:BB:CC"; none for anything but an address.
std::optional<QByteArray> bluetoothIds(const QString& address);
// Whether the middleware got identifiers of that form.
bool bluetoothIdsFit(const QByteArray& ids);

bool videoSideFits(int side);
// `side`, or the default where it does not fit.
int videoSide(int side);

} // namespace cp
