// RowStore: the rows of a relation, encoded compactly. A row is its cells one after the
// other, each its length (7 bits a byte, low bits first) and then its bytes, so a cell's
// encoding depends only on its text and equal rows are equal byte ranges in every store.
// Rows stand back to back in chunks of at most 64 KiB (a longer row gets a chunk of its own),
// numbered in the order made, and every chunk holds the start of a row. Row addresses come
// in blocks of kBlockRows rows; a block records the chunk of its first row, and a row's
// address, 4 bytes, is its chunk counted from that one (16 bits: a block's rows lie in at
// most kBlockRows chunks) and its offset there (16 bits). So a store holds as many rows and
// bytes as memory allows. Chunks and blocks are shared between copies and never change once
// shared: a copy costs a pointer per chunk, and appending to a store whose last chunk is
// shared copies that chunk first. An append that runs out of memory throws std::bad_alloc
// and leaves the store as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class RowStore {
public:
    explicit RowStore(std::size_t columns = 0) : columnCount(columns) {}

    // Set by a relation that keeps its cells per attribute: such a store holds no rows, and
    // marks the relation so without a field of its own.
    bool perAttribute = false;

    std::size_t columns() const { return columnCount; }
    // Only while the store holds no rows.
    void setColumns(std::size_t columns) { columnCount = columns; }
    std::size_t size() const { return rowCount; }
    // The bytes of every row's encoding, without the row addresses.
    std::size_t encodedBytes() const { return rowBytes; }

    // Appends a row of columns() cells. Out of memory: throws std::bad_alloc, changing nothing.
    void append(const std::string_view* cells);
    // Appends a row given as its encoding, or as two encodings one after the other; the same
    // on running out of memory.
    void appendEncoded(std::string_view encoded, std::string_view more = {});
    // Removes one row; the rows behind it move up by one, and a chunk left without rows goes.
    void removeRow(std::size_t row);
    // Removes the last row, giving its bytes back where no copy shares them; requires size() > 0.
    // Never throws.
    void removeLastRow() noexcept;

    // The encoding of a row: one byte range.
    std::string_view row(std::size_t row) const {
        const char* start = rowStart(row);
        return std::string_view(start, static_cast<std::size_t>(skipCells(start, columnCount) - start));
    }
    // The text of one cell; requires row < size() and column < columns().
    std::string_view cell(std::size_t row, std::size_t column) const {
        const char* at = skipCells(rowStart(row), column);
        const std::size_t length = readLength(at);
        return std::string_view(at, length);
    }
    // Where a row's encoding begins; for reading ahead and walking cells.
    const char* rowStart(std::size_t row) const {
        const Block& block = *blocks[row >> kBlockShift];
        const std::uint32_t address = block.addresses[row & kBlockMask];
        return chunkStarts[block.firstChunk + (address >> kChunkShift)] + (address & kOffsetMask);
    }

    // The length of the cell at `at`, which then points at its bytes.
    static std::size_t readLength(const char*& at) {
        std::size_t length = static_cast<unsigned char>(*at++);
        if (length < 0x80) return length;
        length &= 0x7f;
        for (int shift = 7;; shift += 7) {
            const unsigned char byte = static_cast<unsigned char>(*at++);
            length |= static_cast<std::size_t>(byte & 0x7f) << shift;
            if (byte < 0x80) return length;
        }
    }
    // The start of the cell `count` cells after `at`.
    static const char* skipCells(const char* at, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t length = readLength(at);
            at += length;
        }
        return at;
    }
    // The bytes that a cell of this length takes.
    static std::size_t encodedSize(std::size_t length) {
        std::size_t size = length + 1;
        while (length >= 0x80) {
            length >>= 7;
            ++size;
        }
        return size;
    }

    // The chunks that hold the rows.
    std::size_t chunkCount() const { return chunks.size(); }

    // For tests, process-wide. Chunks shared by short rows hold at most `bytes` bytes (at
    // most 64 KiB; 0: 64 KiB), so that few rows make many chunks; the allocation of an append
    // that follows the next `allocations` ones throws std::bad_alloc, once, until stopped.
    static void setChunkSizeForTests(std::size_t bytes);
    static void failAllocationForTests(std::size_t allocations);
    static void stopFailingAllocationsForTests();

private:
    static constexpr unsigned kChunkShift = 16;
    static constexpr std::uint32_t kOffsetMask = (1u << kChunkShift) - 1;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;
    static constexpr std::size_t kFirstChunk = 256;
    static constexpr unsigned kBlockShift = 14;
    static constexpr std::size_t kBlockRows = std::size_t{1} << kBlockShift;
    static constexpr std::size_t kBlockMask = kBlockRows - 1;
    static_assert(kBlockRows <= (std::size_t{1} << (32 - kChunkShift)),
                  "a block's rows lie in no more chunks than its addresses count");

    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity;
        std::size_t used;
    };
    // The addresses of up to kBlockRows rows; past the store's rows it may hold stale ones,
    // which the next append to it drops.
    struct Block {
        std::size_t firstChunk = 0;            // the chunk of the block's first row
        std::vector<std::uint32_t> addresses;  // (chunk - firstChunk) << 16 | offset
    };
    // Where an append puts its row, with everything it allocates made ready, so that taking
    // it into the store cannot fail.
    struct Placement;

    // Where a row of `size` bytes goes when it fits in the last chunk and the last block, and
    // neither is shared, so that appending it allocates nothing; nullptr otherwise.
    char* placeInLast(std::size_t size);
    void takeInLast(std::size_t size) noexcept;
    // Room for a row of `size` bytes anywhere; throws std::bad_alloc, changing nothing.
    Placement place(std::size_t size);
    void take(Placement& placement, std::size_t size) noexcept;
    // Appends a row of `size` bytes that `write(at)` puts in place.
    template <typename Write>
    void appendRow(std::size_t size, Write write);
    // The chunk of a row and its offset there.
    std::size_t chunkOf(std::size_t row) const {
        const Block& block = *blocks[row >> kBlockShift];
        return block.firstChunk + (block.addresses[row & kBlockMask] >> kChunkShift);
    }
    std::size_t offsetOf(std::size_t row) const {
        return (*blocks[row >> kBlockShift]).addresses[row & kBlockMask] & kOffsetMask;
    }

    // The most bytes of a chunk that short rows share; a test seam sets it lower.
    static std::size_t chunkLimit;

    std::size_t columnCount;
    std::size_t rowCount = 0;
    std::size_t rowBytes = 0;
    std::vector<std::shared_ptr<Chunk>> chunks;
    std::vector<const char*> chunkStarts;        // where each chunk's bytes begin
    std::vector<std::shared_ptr<Block>> blocks;  // row addresses, kBlockRows a block
};
