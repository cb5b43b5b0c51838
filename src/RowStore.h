// RowStore: the rows of a relation, encoded compactly. A row is its cells one after the
// other, each its length (7 bits a byte, low bits first) and then its bytes, so a cell's
// encoding depends only on its text and equal rows are equal byte ranges in every store.
// Rows stand back to back in chunks of at most 64 KiB (a longer row gets a chunk of its own)
// and are found by a 32-bit address, chunk slot and offset. Chunks and the blocks of row
// addresses are shared between copies and never change once shared: a copy costs a pointer
// per chunk, and appending to a store whose last chunk is shared copies that chunk first.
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

    // Whether a store can hold that many rows of that many encoded bytes in all.
    static bool canHold(long double rows, long double bytes) {
        return rows < static_cast<long double>(kSlotCount) * kChunkSize &&
               bytes + rows / 2 < static_cast<long double>(kSlotCount - 64) * kChunkSize;
    }
    // Appends a row of columns() cells; false, changing nothing, when the store has no room
    // left in its 4 GiB of addresses.
    bool append(const std::string_view* cells);
    // Appends a row given as its encoding, or as two encodings one after the other.
    bool appendEncoded(std::string_view encoded, std::string_view more = {});
    // Removes one row; the rows behind it move up by one.
    void removeRow(std::size_t row);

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
        const std::uint32_t address = (*blocks[row >> kBlockShift])[row & kBlockMask];
        return slots[address >> kSlotShift] + (address & kSlotMask);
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

private:
    static constexpr unsigned kSlotShift = 16;
    static constexpr std::uint32_t kSlotMask = (1u << kSlotShift) - 1;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kSlotShift;
    static constexpr std::size_t kSlotCount = std::size_t{1} << (32 - kSlotShift);
    static constexpr std::size_t kFirstChunk = 256;
    static constexpr unsigned kBlockShift = 14;
    static constexpr std::size_t kBlockRows = std::size_t{1} << kBlockShift;
    static constexpr std::size_t kBlockMask = kBlockRows - 1;

    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity;
        std::size_t used;
    };
    using Block = std::vector<std::uint32_t>;

    // Room for `size` more bytes: where they go, and their address; nullptr when full.
    char* reserve(std::size_t size, std::uint32_t& address);
    void addAddress(std::uint32_t address);

    std::size_t columnCount;
    std::size_t rowCount = 0;
    std::size_t rowBytes = 0;
    std::vector<std::shared_ptr<Chunk>> chunks;
    std::size_t lastSlot = 0;                    // the first slot of the last chunk
    std::vector<const char*> slots;              // where each 64 KiB slot of addresses begins
    std::vector<std::shared_ptr<Block>> blocks;  // row addresses, kBlockRows a block
};
