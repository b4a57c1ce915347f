/*
 * Cuts a stream of newline-ended lines into chunks, each opening with a line that holds the start
 * name and running up to the next such line. Bytes come in through feed(), which only borrows
 * them, and take() is called until it returns false before the next feed(). After the last piece
 * finish() lets take() hand out what is still open. CaptureReader drives this cycle from a
 * descriptor, and splitCapture() runs it once over a capture in memory. Whatever comes before the
 * first start line is dropped, and a chunk is cut at kReceiveSize bytes.
 */
#include "capture.h"

#include "regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// What one receive of the feed takes in.
const int kReceiveSize = 1023;
// A line holding this sentence name starts a chunk of a capture.
const std::string_view kChunkStart = "GNRMC";
// One read of a streamed capture.
const size_t kBlockSize = 64 * 1024;
} // namespace

void CaptureSplitter::feed(const char* data, size_t size)
{
    // No copy is made: the caller's bytes must stay in place until take() has used them up, and a
    // feed() before that would lose the rest.
    m_data = data;
    m_size = size;
    m_pos = 0;
}

void CaptureSplitter::finish()
{
    m_finished = true;
}

void CaptureSplitter::addToLine(const char* data, size_t size)
{
    m_lineOpen = true;
    // Once the name is found, the tail is no longer needed for this line.
    if (!m_lineStarts) {
        const std::string_view piece(data, size);
        if (m_tailSize > 0) {
            // The name may straddle the previous piece and this one.
            char joined[sizeof m_tail + 4];
            std::memcpy(joined, m_tail, m_tailSize);
            const size_t head = std::min<size_t>(size, 4);
            std::memcpy(joined + m_tailSize, data, head);
            m_lineStarts = std::string_view(joined, m_tailSize + head).find(kChunkStart) != std::string_view::npos;
        }
        m_lineStarts = m_lineStarts || piece.find(kChunkStart) != std::string_view::npos;
        // Keep the line's last four bytes.
        if (size >= sizeof m_tail) {
            std::memcpy(m_tail, data + size - sizeof m_tail, sizeof m_tail);
            m_tailSize = sizeof m_tail;
        } else {
            // With "ABCD" as the tail and "xy" as the piece, two old bytes are kept and the tail
            // becomes "CDxy". A name that arrives byte by byte is still found this way.
            const size_t keep = std::min(m_tailSize, sizeof m_tail - size);
            std::memmove(m_tail, m_tail + m_tailSize - keep, keep);
            std::memcpy(m_tail + keep, data, size);
            m_tailSize = keep + size;
        }
    }
    // Only the stored text is limited; the search above sees every byte, so a name beyond the
    // limit still starts a chunk.
    const int room = kReceiveSize - m_line.size();
    if (room > 0)
        m_line.append(data, int(std::min<size_t>(size, size_t(room))));
}

void CaptureSplitter::lineDone(const char* data, int size, bool startsChunk)
{
    if (startsChunk) {
        if (m_inChunk) {
            // One slot is enough, since take() empties it before it looks at another line.
            m_ready = std::move(m_chunk);
            m_hasReady = true;
        }
        m_chunk = QByteArray();
        m_chunk.reserve(kReceiveSize);
        m_inChunk = true;
    }
    // With 1000 bytes in the chunk, a line of 80 adds 23 and later lines add none.
    if (m_inChunk)
        m_chunk.append(data, std::min(size, kReceiveSize - m_chunk.size()));
}

void CaptureSplitter::endLine()
{
    lineDone(m_line.constData(), m_line.size(), m_lineStarts);
    m_line.clear();
    m_lineOpen = m_lineStarts = false;
    // Forgetting the tail keeps a name from being pieced together across two lines.
    m_tailSize = 0;
}

bool CaptureSplitter::take(QByteArray& chunk)
{
    for (;;) {
        if (m_hasReady) {
            chunk = std::move(m_ready);
            m_ready = QByteArray();
            m_hasReady = false;
            return true;
        }
        if (m_pos < m_size) {
            const char* const start = m_data + m_pos;
            const size_t left = m_size - m_pos;
            const char* const lineEnd = static_cast<const char*>(std::memchr(start, '\n', left));
            const size_t length = lineEnd ? size_t(lineEnd - start) + 1 : left;
            m_pos += length;
            if (lineEnd && !m_lineOpen) {
                // The whole line is in this piece: straight into the chunk.
                const size_t kept = std::min<size_t>(length, kReceiveSize);
                lineDone(start, int(kept),
                         std::string_view(start, length).find(kChunkStart) != std::string_view::npos);
            } else {
                addToLine(start, length);
                if (lineEnd)
                    endLine();
            }
        } else if (!m_finished) {
            return false;
        } else if (m_lineOpen) {
            // A last line without a newline counts as a line. It may complete a chunk, which the
            // next turn of the loop hands out.
            endLine();
        } else if (m_inChunk) {
            m_ready = std::move(m_chunk);
            m_hasReady = true;
            m_inChunk = false;
        } else {
            return false;
        }
    }
}

std::vector<QByteArray> splitCapture(const QByteArray& capture)
{
    CaptureSplitter splitter;
    splitter.feed(capture.constData(), size_t(capture.size()));
    splitter.finish();
    std::vector<QByteArray> chunks;
    for (QByteArray chunk; splitter.take(chunk);)
        chunks.push_back(std::move(chunk));
    return chunks;
}

CaptureReader::~CaptureReader()
{
    if (m_ownsFd)
        ::close(m_fd);
}

bool CaptureReader::open(const QString& path)
{
    if (path == QLatin1String("-")) {
        m_fd = STDIN_FILENO;
        struct stat info;
        // Standard input has a known size only when it is redirected from a regular file, not when
        // it is a pipe.
        if (::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode))
            m_size = qint64(info.st_size);
    } else {
        m_fd = openRegularFile(path, m_error, &m_size);
        if (m_fd < 0)
            return false;
        m_ownsFd = true;
    }
    m_block.resize(kBlockSize);
    return true;
}

// False means the end or a failed read; m_error is set for the latter.
bool CaptureReader::next(QByteArray& chunk)
{
    while (!m_splitter.take(chunk)) {
        if (m_eof || m_fd < 0)
            return false;
        const ssize_t got = ::read(m_fd, m_block.data(), m_block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            // finish() is not called here, so a chunk cut off by a read error is not handed out.
            m_eof = true;
            return false;
        }
        if (got == 0) {
            m_eof = true;
            m_splitter.finish();
        } else {
            m_read += got;
            // m_block can be reused because take() returned false, having used up the previous
            // piece.
            m_splitter.feed(m_block.data(), size_t(got));
        }
    }
    return true;
}
