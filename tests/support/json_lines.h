// Reading JSON Lines (recordings, carplay-sim's --format jsonl traces) in the tests and the
// random sessions' harness. Qt Core only.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace tst {

// The objects of a JSON Lines text, one per line that is not blank. A line that is not one
// JSON object stands as an empty object, so the lines after it keep their places, and
// `fault` (when given) names the first such line; it is left empty when all are objects.
QList<QJsonObject> jsonLines(const QByteArray& text, QString* fault = nullptr);
// The same of a file's content; no lines when it cannot be read (`fault` says so).
QList<QJsonObject> jsonFileLines(const QString& path, QString* fault = nullptr);

} // namespace tst
