// CommandLog: the statement lines of a run, in arrival order, kept back to back in large
// blocks of text. A line costs its characters and one small index entry, not a string object
// and a heap block of its own. Entries are read as views, valid as long as the log lives.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CommandLog {
public:
    CommandLog() = default;
    // Views into the blocks stay valid when the log is moved, never copied.
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;
    CommandLog(CommandLog&&) noexcept = default;
    CommandLog& operator=(CommandLog&&) noexcept = default;

    // Appends a copy of the line as the newest entry.
    void append(std::string_view line);
    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    // The entry at that position; requires index < size().
    std::string_view operator[](std::size_t index) const { return entries[index]; }
    // Every entry, copied, in order.
    std::vector<std::string> lines() const;

private:
    std::vector<std::unique_ptr<char[]>> blocks;
    char* next = nullptr;  // the unused rest of the newest shared block
    std::size_t left = 0;
    std::vector<std::string_view> entries;
};
