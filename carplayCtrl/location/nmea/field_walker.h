// The one field walker of the feed text: every NMEA parser, the motion-sensor
// parsers and the sentence analysis find their fields through it.
#pragma once

#include <QString>
#include <QVector>

class FieldWalker
{
public:
    // Finds `key` in `text` and records the positions of `separator` from
    // the key's first letter on, up to the next `stop`, the end of the text
    // or `maxSeparators` positions, whichever comes first.
    FieldWalker(const QString& text, const char* key, QChar separator, QChar stop, int maxSeparators);

    bool found() const { return m_found; }
    // From now on the key counts as not found: a sentence that did not
    // arrive whole is read as a text without it.
    void reject();
    int separators() const { return m_positions.size(); }

    // Field k (from 1) lies between separator k and separator k+1. Without
    // separator k it starts at the text's second character; without
    // separator k+1 it runs to the end of the text.
    QString field(int k) const;
    // For a key that was found, field k only where separator k exists and
    // otherwise empty: a sentence walked on its own text would otherwise
    // yield the sentence itself. A key not found reads as field().
    QString fieldIfPresent(int k) const
    {
        return !m_found || (k >= 1 && k <= m_positions.size()) ? field(k) : QString();
    }
    // The `length` characters that follow separator k (same start rule).
    QString after(int k, int length) const;
    // The character right after separator k; a null character past the end.
    QChar char_after(int k) const;

private:
    int start(int k) const;

    QString m_text;
    QVector<int> m_positions;
    bool m_found;
};
