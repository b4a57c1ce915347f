// NMEA captures cut as the positioning service sends them.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Cuts a capture, handed over piece by piece, into the chunks the
// positioning service sends: from each line holding "GNRMC" to the next,
// line ends kept, cut to what one receive takes in. Text before the first
// such line is skipped. It holds one chunk and the head of one line, however
// long the lines or the capture.
class CaptureSplitter
{
public:
    // The next bytes of the capture; they must stay valid until take() returns false.
    void feed(const char* data, size_t size);
    // The capture has ended: its last line ends here.
    void finish();
    // The next whole chunk; false when more input (or finish()) is needed, or none is left.
    bool take(QByteArray& chunk);

private:
    void addToLine(const char* data, size_t size);
    // A whole line (its first `size` bytes, as many as a chunk can hold).
    void lineDone(const char* data, int size, bool startsChunk);
    void endLine();

    const char* m_data = nullptr;
    size_t m_size = 0, m_pos = 0;
    bool m_finished = false;
    QByteArray m_chunk; // the chunk being gathered
    bool m_inChunk = false;
    QByteArray m_line; // the head of the current line, as much as a chunk can hold
    bool m_lineOpen = false, m_lineStarts = false;
    char m_tail[4];    // the current line's last bytes, for a name split across pieces
    size_t m_tailSize = 0;
    QByteArray m_ready;
    bool m_hasReady = false;
};

// Every chunk of a capture held whole in memory.
std::vector<QByteArray> splitCapture(const QByteArray& capture);

// A capture read as a stream, one block at a time: a regular file, or
// standard input for "-".
class CaptureReader
{
public:
    CaptureReader() = default;
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;
    ~CaptureReader();

    // False with error() set to why the capture cannot be read.
    bool open(const QString& path);
    // The next chunk; false at the end, or on a read fault (error() says which).
    bool next(QByteArray& chunk);
    const QString& error() const { return m_error; }
    // The capture's size in bytes, or -1 when not known (a pipe).
    qint64 size() const { return m_size; }
    qint64 bytesRead() const { return m_read; }

private:
    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_eof = false;
    qint64 m_size = -1, m_read = 0;
    QString m_error;
    std::vector<char> m_block;
    CaptureSplitter m_splitter;
};
