#include "capture.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {
// What one receive of the feed takes in.
const int kReceiveSize = 1023;
// A line holding this sentence name starts a chunk of a capture.
const char kChunkStart[] = "GNRMC";
} // namespace

std::vector<QByteArray> splitCapture(const QByteArray& capture)
{
    // One copy per chunk: find where each starts, then cut.
    std::vector<QByteArray> chunks;
    const char* const data = capture.constData();
    const int size = capture.size();
    int chunkStart = -1;
    auto cut = [&](int end) { chunks.push_back(capture.mid(chunkStart, std::min(end - chunkStart, kReceiveSize))); };
    for (int start = 0; start < size;) {
        const char* const lineEnd = static_cast<const char*>(std::memchr(data + start, '\n', size_t(size - start)));
        const int end = lineEnd ? int(lineEnd - data) + 1 : size;
        if (std::string_view(data + start, size_t(end - start)).find(kChunkStart) != std::string_view::npos) {
            if (chunkStart >= 0)
                cut(start);
            chunkStart = start;
        }
        start = end;
    }
    if (chunkStart >= 0)
        cut(size);
    return chunks;
}
