#include "RowStore.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

std::size_t RowStore::chunkLimit = RowStore::kChunkSize;

namespace {

constexpr std::size_t kNoFailure = ~std::size_t{0};
// The allocations left before one fails, or kNoFailure.
std::size_t allocationsBeforeFailure = kNoFailure;

// Called before each allocation of an append.
void allocating() {
    if (allocationsBeforeFailure == kNoFailure) return;
    if (allocationsBeforeFailure-- == 0) {
        allocationsBeforeFailure = kNoFailure;
        throw std::bad_alloc();
    }
}

// Room for one more element, doubling the room when it is full, as push_back would: a store
// of one row stays small.
template <typename T>
void roomForOne(std::vector<T>& items) {
    if (items.size() < items.capacity()) return;
    allocating();
    items.reserve(std::max<std::size_t>(1, items.capacity() * 2));
}

char* putLength(char* at, std::size_t length) {
    while (length >= 0x80) {
        *at++ = static_cast<char>((length & 0x7f) | 0x80);
        length >>= 7;
    }
    *at++ = static_cast<char>(length);
    return at;
}

}  // namespace

struct RowStore::Placement {
    char* at = nullptr;  // where the row's bytes go
    std::size_t chunk = 0;
    std::size_t offset = 0;
    // A new last chunk, or the copy of a shared last chunk that replaces it; none: the last one.
    std::shared_ptr<Chunk> made;
    bool newChunk = false;
    // A new block, or the copy of a shared block that replaces it; none: the row's block.
    std::shared_ptr<Block> block;
};

void RowStore::setChunkSizeForTests(std::size_t bytes) {
    chunkLimit = bytes == 0 ? kChunkSize : std::min(bytes, kChunkSize);
}

void RowStore::failAllocationForTests(std::size_t allocations) { allocationsBeforeFailure = allocations; }

void RowStore::stopFailingAllocationsForTests() { allocationsBeforeFailure = kNoFailure; }

RowStore::Placement RowStore::place(std::size_t size) {
    Placement placement;
    if (!chunks.empty()) {
        const Chunk& last = *chunks.back();
        if (last.capacity <= chunkLimit && last.used < last.capacity && last.used + size <= last.capacity) {
            placement.chunk = chunks.size() - 1;
            placement.offset = last.used;
            if (chunks.back().use_count() > 1) {
                // Shared chunks never change: this store takes a copy of its own.
                allocating();
                placement.made = std::make_shared<Chunk>(
                    Chunk{std::unique_ptr<char[]>(new char[last.capacity]), last.capacity, last.used});
                std::memcpy(placement.made->bytes.get(), last.bytes.get(), last.used);
                placement.at = placement.made->bytes.get() + last.used;
            } else {
                placement.at = last.bytes.get() + last.used;
            }
        }
    }
    if (placement.at == nullptr) {
        // A new chunk, each twice the one before up to the chunk size, or one row's own.
        std::size_t capacity = std::min(chunkLimit, kFirstChunk);
        if (!chunks.empty())
            capacity = std::min(chunkLimit, std::max(kFirstChunk, chunks.back()->capacity * 2));
        while (capacity < size && capacity < chunkLimit) capacity *= 2;
        capacity = std::min(capacity, chunkLimit);
        if (capacity < size) capacity = size;
        roomForOne(chunks);
        roomForOne(chunkStarts);
        allocating();
        placement.made =
            std::make_shared<Chunk>(Chunk{std::unique_ptr<char[]>(new char[capacity]), capacity, 0});
        placement.newChunk = true;
        placement.chunk = chunks.size();
        placement.at = placement.made->bytes.get();
    }

    const std::size_t block = rowCount >> kBlockShift;
    const std::size_t index = rowCount & kBlockMask;
    // The first block grows with the rows; every later one is filled whole.
    const std::size_t room =
        block > 0 ? kBlockRows : std::min(kBlockRows, std::max<std::size_t>(1, 2 * index));
    if (block == blocks.size()) {
        roomForOne(blocks);
        allocating();
        placement.block = std::make_shared<Block>();
        placement.block->firstChunk = placement.chunk;
        allocating();
        placement.block->addresses.reserve(room);
    } else if (blocks[block].use_count() > 1) {
        const Block& shared = *blocks[block];
        allocating();
        placement.block = std::make_shared<Block>();
        placement.block->firstChunk = shared.firstChunk;
        allocating();
        placement.block->addresses.reserve(room);
        placement.block->addresses.assign(shared.addresses.begin(),
                                          shared.addresses.begin() + static_cast<std::ptrdiff_t>(index));
    } else if (index >= blocks[block]->addresses.capacity()) {
        allocating();
        blocks[block]->addresses.reserve(room);
    }
    return placement;
}

void RowStore::take(Placement& placement, std::size_t size) noexcept {
    if (placement.made) {
        if (placement.newChunk) {
            chunks.push_back(std::move(placement.made));
            chunkStarts.push_back(chunks.back()->bytes.get());
        } else {
            chunks.back() = std::move(placement.made);
            chunkStarts.back() = chunks.back()->bytes.get();
        }
    }
    chunks.back()->used = placement.offset + size;

    const std::size_t block = rowCount >> kBlockShift;
    const std::size_t index = rowCount & kBlockMask;
    if (placement.block) {
        if (block == blocks.size()) {
            blocks.push_back(std::move(placement.block));
        } else {
            blocks[block] = std::move(placement.block);
        }
    }
    Block& to = *blocks[block];
    // Every chunk holds the start of a row and rows stand in the order of their chunks, so the
    // block's rows lie in at most kBlockRows chunks.
    assert(placement.chunk >= to.firstChunk && placement.chunk - to.firstChunk < kBlockRows);
    // Addresses past the rows are stale: a removed last row left them in a shared block.
    to.addresses.erase(to.addresses.begin() + static_cast<std::ptrdiff_t>(index), to.addresses.end());
    to.addresses.push_back(
        static_cast<std::uint32_t>((placement.chunk - to.firstChunk) << kChunkShift | placement.offset));
    ++rowCount;
    rowBytes += size;
}

char* RowStore::placeInLast(std::size_t size) {
    if ((rowCount & kBlockMask) == 0 || chunks.empty()) return nullptr;
    const std::shared_ptr<Chunk>& last = chunks.back();
    const std::shared_ptr<Block>& block = blocks.back();
    if (last->capacity > chunkLimit || last->used >= last->capacity || size > last->capacity - last->used ||
        block->addresses.size() != (rowCount & kBlockMask) ||
        block->addresses.size() == block->addresses.capacity() || last.use_count() > 1 ||
        block.use_count() > 1)
        return nullptr;
    return last->bytes.get() + last->used;
}

void RowStore::takeInLast(std::size_t size) noexcept {
    Chunk& last = *chunks.back();
    Block& block = *blocks.back();
    block.addresses.push_back(
        static_cast<std::uint32_t>((chunks.size() - 1 - block.firstChunk) << kChunkShift | last.used));
    last.used += size;
    ++rowCount;
    rowBytes += size;
}

namespace {

void putCells(char* at, const std::string_view* cells, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        at = putLength(at, cells[i].size());
        if (!cells[i].empty()) std::memcpy(at, cells[i].data(), cells[i].size());
        at += cells[i].size();
    }
}

void putEncoded(char* at, std::string_view encoded, std::string_view more) {
    if (!encoded.empty()) std::memcpy(at, encoded.data(), encoded.size());
    if (!more.empty()) std::memcpy(at + encoded.size(), more.data(), more.size());
}

}  // namespace

template <typename Write>
void RowStore::appendRow(std::size_t size, Write write) {
    if (char* at = placeInLast(size)) {
        write(at);
        takeInLast(size);
        return;
    }
    Placement placement = place(size);
    write(placement.at);
    take(placement, size);
}

void RowStore::append(const std::string_view* cells) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < columnCount; ++i) size += encodedSize(cells[i].size());
    appendRow(size, [&](char* at) { putCells(at, cells, columnCount); });
}

void RowStore::appendEncoded(std::string_view encoded, std::string_view more) {
    // The source may lie in a chunk of this store: the bytes placed never overlap it, and a
    // shared chunk that is copied stays alive in the store that shares it.
    appendRow(encoded.size() + more.size(), [&](char* at) { putEncoded(at, encoded, more); });
}

void RowStore::removeRow(std::size_t row) {
    assert(row < rowCount);
    // The chunks that keep a row, renumbered in order: a chunk left without rows goes, so that
    // every chunk still holds the start of a row.
    std::vector<std::size_t> renumbered(chunks.size(), chunks.size());
    std::vector<std::shared_ptr<Chunk>> keptChunks;
    std::vector<const char*> keptStarts;
    for (std::size_t r = 0; r < rowCount; ++r) {
        const std::size_t chunk = chunkOf(r);
        if (r == row || renumbered[chunk] != chunks.size()) continue;
        renumbered[chunk] = keptChunks.size();
        keptChunks.push_back(chunks[chunk]);
        keptStarts.push_back(chunkStarts[chunk]);
    }
    std::vector<std::shared_ptr<Block>> rebuilt;
    rebuilt.reserve(((rowCount - 1) + kBlockRows - 1) >> kBlockShift);
    for (std::size_t r = 0; r < rowCount; ++r) {
        if (r == row) continue;
        const std::size_t chunk = renumbered[chunkOf(r)];
        const std::size_t index = r < row ? r : r - 1;
        if ((index & kBlockMask) == 0) {
            rebuilt.push_back(std::make_shared<Block>());
            rebuilt.back()->firstChunk = chunk;
            rebuilt.back()->addresses.reserve(std::min(kBlockRows, rowCount - 1 - index));
        }
        Block& to = *rebuilt.back();
        to.addresses.push_back(
            static_cast<std::uint32_t>((chunk - to.firstChunk) << kChunkShift | offsetOf(r)));
    }
    rowBytes -= this->row(row).size();
    chunks = std::move(keptChunks);
    chunkStarts = std::move(keptStarts);
    blocks = std::move(rebuilt);
    --rowCount;
}

void RowStore::removeLastRow() noexcept {
    assert(rowCount > 0);
    const std::size_t last = rowCount - 1;
    const std::size_t size = row(last).size();
    const std::size_t chunk = chunkOf(last);
    const std::size_t offset = offsetOf(last);
    const bool alone = last == 0 || chunkOf(last - 1) != chunk;
    const std::size_t block = last >> kBlockShift;
    const std::size_t index = last & kBlockMask;
    if (index == 0) {
        blocks.pop_back();
    } else if (blocks[block].use_count() == 1) {
        // A shared block keeps the address, stale from now on in this store.
        std::vector<std::uint32_t>& addresses = blocks[block]->addresses;
        addresses.erase(addresses.begin() + static_cast<std::ptrdiff_t>(index), addresses.end());
    }
    --rowCount;
    rowBytes -= size;

    // The row is the last chunk's last: the whole chunk goes when it holds no other row, or
    // else the chunk's tail where no copy shares the chunk.
    assert(chunk + 1 == chunks.size());
    if (alone) {
        chunks.pop_back();
        chunkStarts.pop_back();
    } else if (chunks.back().use_count() == 1 && chunks.back()->used == offset + size) {
        chunks.back()->used = offset;
    }
}
