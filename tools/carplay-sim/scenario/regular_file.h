// Opening a file that must be a regular file, checked before and after the open.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// A read-only descriptor for `path`, a regular file, or -1 with `error` set to
// why. A FIFO, a device or a directory is refused before it is opened, which a
// device may act on, and again on the open descriptor, so nothing blocks.
// `size` (if given) receives the file's size at the open.
int openRegularFile(const QString& path, QString& error, qint64* size = nullptr);

// The content of `path`, a regular file of at most `limit` bytes, read as
// scenarios, recordings and the data directory's files are. A FIFO, a device
// or a directory is refused before it is read, so nothing blocks or grows
// without end. On a fault returns nullopt and sets `error` to one line,
// "PATH: cannot read the file: WHY".
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit, QString& error);

// Writes `bytes` to `path` as a whole ("-": stdout). `owner_only`: the file
// is made with mode 0600 and set to it if it was there, and a symbolic link
// in its place is not followed, since it holds what the driver must not
// share. Returns false with `error` set to why.
bool writeWholeFile(const QString& path, const QByteArray& bytes, bool owner_only, QString& error);
