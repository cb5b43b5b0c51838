#include "CommandLog.h"

#include <zstd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The open block is sealed when it holds this much; a longer line makes a block of its own size.
constexpr std::size_t kBlockSize = std::size_t{1} << 18;
// zstd's fastest level: an INSERT line takes a few bytes at several hundred MB/s.
constexpr int kLevel = 1;

std::size_t zstdCompress(void* target, std::size_t capacity, const void* source, std::size_t size) {
    const std::size_t written = ZSTD_compress(target, capacity, source, size, kLevel);
    return ZSTD_isError(written) ? 0 : written;
}

void putLength(std::string& out, std::size_t length) {
    while (length >= 0x80) {
        out.push_back(static_cast<char>((length & 0x7f) | 0x80));
        length >>= 7;
    }
    out.push_back(static_cast<char>(length));
}

std::size_t getLength(const char*& at) {
    std::size_t length = 0;
    int shift = 0;
    for (;;) {
        const unsigned char byte = static_cast<unsigned char>(*at++);
        length |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return length;
        shift += 7;
    }
}

// Hands the lines of a raw block text to `visit`, up to `lines` of them; false when stopped.
bool visitLines(std::string_view raw, std::size_t& lines,
                const std::function<bool(std::string_view)>& visit) {
    const char* at = raw.data();
    const char* end = raw.data() + raw.size();
    while (at < end && lines > 0) {
        const std::size_t length = getLength(at);
        if (!visit(std::string_view(at, length))) return false;
        at += length;
        --lines;
    }
    return true;
}

}  // namespace

CommandLog::CommandLog() : CommandLog(zstdCompress) {}

CommandLog::CommandLog(Compressor compress) : compressor(compress) {}

CommandLog::~CommandLog() = default;
CommandLog::CommandLog(CommandLog&&) noexcept = default;
CommandLog& CommandLog::operator=(CommandLog&&) noexcept = default;

void CommandLog::append(std::string_view line) {
    // Room first, so that a line that does not fit leaves the log as it was.
    open.reserve(open.size() + line.size() + 10);
    putLength(open, line.size());
    open.append(line);
    ++count;
    if (open.size() < kBlockSize) return;
    try {
        seal();
    } catch (const std::bad_alloc&) {
        // The line is kept in the open block, which is sealed by a later line.
    }
}

void CommandLog::seal() {
    const std::size_t bound = ZSTD_compressBound(open.size());
    if (scratch.size() < bound) scratch.resize(bound);
    std::size_t stored = compressor(scratch.data(), bound, open.data(), open.size());
    // A block that compression failed on, or did not make smaller, is kept as it is.
    const bool compressed = stored != 0 && stored < open.size();
    const char* source = compressed ? scratch.data() : open.data();
    if (!compressed) stored = open.size();
    Block block{std::unique_ptr<char[]>(new char[stored]), stored, open.size(), compressed, openFirstLine};
    std::memcpy(block.bytes.get(), source, stored);
    blocks.push_back(std::move(block));
    openFirstLine = count;
    open.clear();
    // A line longer than a block leaves no oversized buffer behind.
    if (open.capacity() > 2 * kBlockSize) std::string().swap(open);
    if (scratch.size() > 2 * ZSTD_compressBound(kBlockSize)) std::string().swap(scratch);
}

std::size_t CommandLog::compressedBlocks() const {
    return static_cast<std::size_t>(
        std::count_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.compressed; }));
}

std::size_t CommandLog::storedBytes() const {
    std::size_t bytes = open.size();
    for (const Block& block : blocks) bytes += block.storedSize;
    return bytes;
}

void CommandLog::rawBlock(std::size_t index, std::string& raw) const {
    const Block& block = blocks[index];
    if (!block.compressed) {
        raw.assign(block.bytes.get(), block.storedSize);
        return;
    }
    raw.resize(block.rawSize);
    const std::size_t size = ZSTD_decompress(raw.data(), raw.size(), block.bytes.get(), block.storedSize);
    // The log wrote every block itself, so it always decompresses to its own size.
    assert(!ZSTD_isError(size) && size == block.rawSize);
    (void)size;
}

bool CommandLog::forEach(std::size_t lines, const std::function<bool(std::string_view)>& visit) const {
    lines = std::min(lines, count);
    std::string raw;
    for (std::size_t i = 0; i < blocks.size() && lines > 0; ++i) {
        rawBlock(i, raw);
        if (!visitLines(raw, lines, visit)) return false;
    }
    return visitLines(open, lines, visit);
}

std::string CommandLog::operator[](std::size_t index) const {
    assert(index < count);
    std::size_t skip = index;
    std::string_view source = open;
    std::string raw;
    if (index < openFirstLine) {
        // The last sealed block that starts at or before the line.
        auto after = std::upper_bound(blocks.begin(), blocks.end(), index,
                                      [](std::size_t line, const Block& b) { return line < b.firstLine; });
        const std::size_t block = static_cast<std::size_t>(after - blocks.begin()) - 1;
        rawBlock(block, raw);
        source = raw;
        skip = index - blocks[block].firstLine;
    } else {
        skip = index - openFirstLine;
    }
    const char* at = source.data();
    for (;;) {
        const std::size_t length = getLength(at);
        if (skip == 0) return std::string(at, length);
        at += length;
        --skip;
    }
}

std::vector<std::string> CommandLog::lines() const {
    std::vector<std::string> copy;
    copy.reserve(count);
    forEach(count, [&](std::string_view line) {
        copy.emplace_back(line);
        return true;
    });
    return copy;
}
