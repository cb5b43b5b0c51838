// CommandLog: the statement lines of a run, in arrival order. Lines are kept back to back in
// blocks, each line after its length; a full block is compressed with zstd, or kept as it is
// when compression fails or would not make it smaller. The log is read a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CommandLog {
public:
    // Compresses `size` bytes at `source` into at most `capacity` bytes at `target`; returns
    // the compressed size, or 0 when it failed.
    using Compressor = std::size_t (*)(void* target, std::size_t capacity, const void* source,
                                       std::size_t size);

    CommandLog();
    // For tests: a log whose blocks are compressed by `compressor`.
    explicit CommandLog(Compressor compressor);
    ~CommandLog();
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;
    CommandLog(CommandLog&&) noexcept;
    CommandLog& operator=(CommandLog&&) noexcept;

    // Appends a copy of the line as the newest entry.
    void append(std::string_view line);
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // A copy of the entry at that position; requires index < size().
    std::string operator[](std::size_t index) const;
    // Every entry, copied, in order.
    std::vector<std::string> lines() const;
    // Hands the first `lines` entries in order to `visit`, each as a view valid during the
    // call; stops when `visit` returns false, and returns false then.
    bool forEach(std::size_t lines, const std::function<bool(std::string_view)>& visit) const;

    // For tests and measurements: how many blocks are sealed, how many of them are kept
    // compressed, and the bytes that the lines take as stored.
    std::size_t sealedBlocks() const { return blocks.size(); }
    std::size_t compressedBlocks() const;
    std::size_t storedBytes() const;

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t storedSize;
        std::size_t rawSize;  // equal to storedSize for a block kept as it is
        bool compressed;
        std::size_t firstLine;
    };
    // Compresses the open block into a new sealed one.
    void seal();
    // The raw text of sealed block `index` into `raw`.
    void rawBlock(std::size_t index, std::string& raw) const;

    Compressor compressor;
    std::vector<Block> blocks;
    std::string open;  // the newest lines, not yet sealed
    std::size_t openFirstLine = 0;
    std::size_t count = 0;
    std::string scratch;  // room for one compressed block
};
