#include "CommandLog.h"

#include <cstring>

namespace {
// Lines share blocks of this size; a line of a quarter block or more gets a block of its own.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kOwnBlock = kBlockSize / 4;

// A block left uninitialised: every byte of it is written before an entry views it, and a
// fresh log costs no zeroing of a whole block.
std::unique_ptr<char[]> newBlock(std::size_t size) { return std::unique_ptr<char[]>(new char[size]); }
}  // namespace

void CommandLog::append(std::string_view line) {
    if (line.empty()) {
        entries.emplace_back();
        return;
    }
    char* place;
    if (line.size() >= kOwnBlock) {
        blocks.push_back(newBlock(line.size()));
        place = blocks.back().get();
    } else {
        if (line.size() > left) {
            blocks.push_back(newBlock(kBlockSize));
            next = blocks.back().get();
            left = kBlockSize;
        }
        place = next;
        next += line.size();
        left -= line.size();
    }
    std::memcpy(place, line.data(), line.size());
    entries.emplace_back(place, line.size());
}

std::vector<std::string> CommandLog::lines() const {
    std::vector<std::string> copy;
    copy.reserve(entries.size());
    for (std::string_view entry : entries) copy.emplace_back(entry);
    return copy;
}
