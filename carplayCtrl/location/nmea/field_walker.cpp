/*
 * The constructor does the one search: it notes where the separators after the key stand, as
 * positions in the whole text. The accessors then cut fields out of the kept text by those
 * positions, without searching again.
 */
#include "location/nmea/field_walker.h"

#include <algorithm>

FieldWalker::FieldWalker(const QString& text, const char* key, QChar separator, QChar stop, int maxSeparators)
    : m_text(text), m_found(false)
{
    const int at = text.indexOf(QLatin1String(key));
    if (at < 0)
        return;
    m_found = true;
    m_positions.reserve(std::clamp(maxSeparators, 0, 128)); // one allocation for any sentence
    for (int i = at; i < text.size() && m_positions.size() < maxSeparators; ++i) {
        const QChar c = text.at(i);
        if (c == stop)
            break;
        if (c == separator)
            m_positions.append(i);
    }
}

void FieldWalker::reject()
{
    m_found = false;
    m_positions.clear();
}

int FieldWalker::start(int k) const
{
    if (k >= 1 && k <= m_positions.size())
        return m_positions.at(k - 1) + 1;
    return 1;
}

// In "GNRMC,1,2" the commas stand at 5 and 7, so field(1) takes one character from 6 and field(2)
// runs from 8 to the end.
QString FieldWalker::field(int k) const
{
    const int from = start(k);
    if (k >= 1 && k < m_positions.size())
        return m_text.mid(from, m_positions.at(k) - from);
    return m_text.mid(from);
}

QString FieldWalker::after(int k, int length) const
{
    return m_text.mid(start(k), length);
}

QChar FieldWalker::char_after(int k) const
{
    const int from = start(k);
    return from < m_text.size() ? m_text.at(from) : QChar();
}
