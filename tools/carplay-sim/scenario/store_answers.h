// The configuration files a recording implies. The recorder does not read
// the store's files (where and how the store keeps them is its own
// business): it records what the store answered the plug-in and what the
// plug-in set. Over each file's default content, the first answer for a key
// is what the file held at load; every value set after it is what the file
// holds at the end.
#pragma once

#include <QJsonObject>

#include "recording.h"

// A `call` line of the configuration store ("CHmiBackUp::...").
bool isStoreCall(const QJsonObject& line);

struct RecordedFiles
{
    QJsonObject loaded; // {"name": "content"} for every file the plug-in opened
    QJsonObject final;
};

RecordedFiles filesFromStoreCalls(const Recording& recording);
