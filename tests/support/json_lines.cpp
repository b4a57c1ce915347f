/*
 * Splits the text at newlines and parses each non-blank piece by itself; the file variant reads
 * the whole file into memory first.
 */
#include "json_lines.h"

#include <QFile>
#include <QJsonDocument>

namespace tst {

QList<QJsonObject> jsonLines(const QByteArray& text, QString* fault)
{
    QList<QJsonObject> lines;
    int number = 0;
    for (const QByteArray& line : text.split('\n')) {
        ++number;
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // Only an empty `fault` is written, so pass in a cleared string.
        if ((error.error != QJsonParseError::NoError || !doc.isObject()) && fault && fault->isEmpty())
            *fault = QStringLiteral("line %1 is not a JSON object: %2").arg(number).arg(QString::fromUtf8(line.left(200)));
        lines.append(doc.object());
    }
    return lines;
}

QList<QJsonObject> jsonFileLines(const QString& path, QString* fault)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        return jsonLines(file.readAll(), fault);
    if (fault)
        *fault = QStringLiteral("%1: %2").arg(path, file.errorString());
    return {};
}

} // namespace tst
