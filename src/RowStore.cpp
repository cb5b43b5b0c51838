/*
 * Writes encoded rows into chunks and records where each begins. append and appendEncoded both get
 * room from reserve, fill it, and only then call addAddress, so a row is counted once its bytes
 * are in place. When reserve finds no room they return before changing anything. Before a write, a
 * chunk or address block with more than one owner is replaced by a private copy.
 */
#include "RowStore.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Returns the position behind the length; the caller must have reserved room for it. A length of
// 300 becomes the bytes AC 02: the low seven bits, 44, with the high bit set because more follows,
// then 300 >> 7 = 2.
char* putLength(char* at, std::size_t length) {
    while (length >= 0x80) {
        *at++ = static_cast<char>((length & 0x7f) | 0x80);
        length >>= 7;
    }
    *at++ = static_cast<char>(length);
    return at;
}

}  // namespace

char* RowStore::reserve(std::size_t size, std::uint32_t& address) {
    if (!chunks.empty()) {
        std::shared_ptr<Chunk>& last = chunks.back();
        if (last->capacity <= kChunkSize && last->used + size <= last->capacity) {
            if (last.use_count() > 1) {
                // Shared chunks never change: this store takes a copy of its own.
                auto copy = std::make_shared<Chunk>(
                    Chunk{std::unique_ptr<char[]>(new char[last->capacity]), last->capacity, last->used});
                std::memcpy(copy->bytes.get(), last->bytes.get(), last->used);
                last = std::move(copy);
                // The copy keeps every offset, so existing addresses stay valid once the slot
                // points at it. Without this, new rows would be looked up in the old chunk, which
                // lacks their bytes.
                slots[lastSlot] = last->bytes.get();
            }
            // Slot in the high 16 bits, offset in the low 16: slot 2 with 10 bytes used gives 2 *
            // 65536 + 10 = 131082.
            address = static_cast<std::uint32_t>((lastSlot << kSlotShift) + last->used);
            char* place = last->bytes.get() + last->used;
            last->used += size;
            return place;
        }
    }
    // A new chunk, each twice the one before up to the chunk size, or one row's own.
    std::size_t capacity = kFirstChunk;
    if (!chunks.empty()) capacity = std::min(kChunkSize, std::max(kFirstChunk, chunks.back()->capacity * 2));
    while (capacity < size && capacity < kChunkSize) capacity *= 2;
    if (capacity < size) capacity = size;
    // Slots are taken whole: a row of 70000 bytes gets a chunk of that size and 2 slots, while a
    // chunk of 256 bytes still takes 1.
    const std::size_t slotsTaken = (capacity + kChunkSize - 1) / kChunkSize;
    if (slots.size() + slotsTaken > kSlotCount) return nullptr;
    chunks.push_back(
        std::make_shared<Chunk>(Chunk{std::unique_ptr<char[]>(new char[capacity]), capacity, size}));
    lastSlot = slots.size();
    char* base = chunks.back()->bytes.get();
    for (std::size_t i = 0; i < slotsTaken; ++i) slots.push_back(base + i * kChunkSize);
    address = static_cast<std::uint32_t>(lastSlot << kSlotShift);
    return base;
}

void RowStore::addAddress(std::uint32_t address) {
    // Rows are numbered in order, so this block is either the last one or not there yet: row 16384
    // gives 16384 >> 14 = 1 and opens the second.
    const std::size_t block = rowCount >> kBlockShift;
    if (block == blocks.size()) {
        blocks.push_back(std::make_shared<Block>());
        // The first block grows with the rows; every later one is filled whole.
        if (block > 0) blocks.back()->reserve(kBlockRows);
    } else if (blocks[block].use_count() > 1) {
        blocks[block] = std::make_shared<Block>(*blocks[block]);
    }
    blocks[block]->push_back(address);
    ++rowCount;
}

bool RowStore::append(const std::string_view* cells) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < columnCount; ++i) size += encodedSize(cells[i].size());
    std::uint32_t address;
    char* at = reserve(size, address);
    if (at == nullptr) return false;
    for (std::size_t i = 0; i < columnCount; ++i) {
        at = putLength(at, cells[i].size());
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!cells[i].empty()) std::memcpy(at, cells[i].data(), cells[i].size());
        at += cells[i].size();
    }
    addAddress(address);
    rowBytes += size;
    return true;
}

// The two parts together must encode exactly columns() cells; this is not checked, and row and
// cell rely on it when they skip over cells.
bool RowStore::appendEncoded(std::string_view encoded, std::string_view more) {
    const std::size_t size = encoded.size() + more.size();
    std::uint32_t address;
    char* at = reserve(size, address);
    if (at == nullptr) return false;
    // The source may lie in a chunk of this store: the bytes reserved never overlap it.
    if (!encoded.empty()) std::memcpy(at, encoded.data(), encoded.size());
    if (!more.empty()) std::memcpy(at + encoded.size(), more.data(), more.size());
    addAddress(address);
    rowBytes += size;
    return true;
}

void RowStore::removeRow(std::size_t row) {
    // Must come before the blocks are cleared, as the row's size is found through its address. The
    // row has to exist. Its bytes stay in their chunk and are merely no longer counted or
    // addressed.
    rowBytes -= this->row(row).size();
    std::vector<std::uint32_t> addresses;
    addresses.reserve(rowCount - 1);
    for (std::size_t r = 0; r < rowCount; ++r) {
        if (r != row) addresses.push_back((*blocks[r >> kBlockShift])[r & kBlockMask]);
    }
    blocks.clear();
    rowCount = 0;
    for (std::uint32_t address : addresses) addAddress(address);
}
