#include "Grouping.h"

#include <gmp.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "Condition.h"
#include "Hashing.h"
#include "OperandForms.h"
#include "Prefetch.h"
#include "RowIndex.h"
#include "SizeEstimate.h"

namespace {

__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 UnsignedWide;

// Row numbers take 31 bits, as in the other hashed operators.
constexpr std::size_t kMostRows = (std::size_t{1} << 31) - 1;
// Magnitudes of at most this many digits fit in 64 bits, and the sum of two of them too.
constexpr std::size_t kShortDigits = 18;
// Magnitudes of at most this many digits fit in 128 bits.
constexpr std::size_t kWideDigits = 37;
// Rows are hashed and read ahead in blocks that stay in the cache.
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kSlotAhead = 16;
constexpr std::size_t kRowAhead = 16;

int sign(int value) { return (value > 0) - (value < 0); }

// The text of the cell whose encoding begins at `at`.
std::string_view cellAt(const char* at) {
    const std::size_t length = RowStore::readLength(at);
    return std::string_view(at, length);
}

// Appends a cell's encoding as compact rows hold it: its length, 7 bits a byte, low bits
// first, then its bytes.
void appendEncodedCell(std::string& out, std::string_view cell) {
    std::size_t length = cell.size();
    while (length >= 0x80) {
        out.push_back(static_cast<char>((length & 0x7f) | 0x80));
        length >>= 7;
    }
    out.push_back(static_cast<char>(length));
    out.append(cell);
}

// ---------------------------------------------------------------------------------------
// The total order

// The classes of cells in the total order, in its order: decimal integers of more digits than
// 64 bits hold, below zero; those that 64 bits hold; those of more digits, above zero; texts.
enum class Rank : std::uint8_t { NegativeLong, Short, PositiveLong, Text };

// A cell taken apart once for the comparisons it takes part in.
struct OrderKey {
    Rank rank;
    std::int64_t value;       // Short: the value
    std::string_view digits;  // NegativeLong, PositiveLong: the digits without leading zeros; Text: the cell
};

OrderKey orderKeyOf(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-')) negative = *at++ == '-';
    if (at == end) return OrderKey{Rank::Text, 0, text};
    while (at != end && *at == '0') ++at;
    const char* const first = at;
    std::uint64_t value = 0;
    for (; at != end; ++at) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*at)) - unsigned{'0'};
        if (digit > 9) return OrderKey{Rank::Text, 0, text};
        value = value * 10 + digit;  // wraps for long magnitudes, which do not use it
    }
    const auto length = static_cast<std::size_t>(end - first);
    if (length <= kShortDigits) {
        const auto magnitude = static_cast<std::int64_t>(value);
        return OrderKey{Rank::Short, negative ? -magnitude : magnitude, {}};
    }
    return OrderKey{negative ? Rank::NegativeLong : Rank::PositiveLong, 0, std::string_view(first, length)};
}

int compareMagnitudes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

int compareKeys(const OrderKey& x, const OrderKey& y) {
    if (x.rank != y.rank) return x.rank < y.rank ? -1 : 1;
    switch (x.rank) {
        case Rank::Short:
            return (x.value > y.value) - (x.value < y.value);
        case Rank::PositiveLong:
            return compareMagnitudes(x.digits, y.digits);
        case Rank::NegativeLong:
            return compareMagnitudes(y.digits, x.digits);
        case Rank::Text:
            break;
    }
    return sign(x.digits.compare(y.digits));  // char_traits<char> compares as unsigned bytes
}

// ---------------------------------------------------------------------------------------
// Exact sums

// An integer of any size, zero at first.
class BigInteger {
public:
    BigInteger() { mpz_init(number); }
    ~BigInteger() { mpz_clear(number); }
    BigInteger(const BigInteger&) = delete;
    BigInteger& operator=(const BigInteger&) = delete;

    mpz_ptr get() { return number; }
    mpz_srcptr get() const { return number; }

    void add(Wide value) {
        BigInteger term;
        term.set(value);
        mpz_add(number, number, term.number);
    }
    void set(Wide value) {
        const bool negative = value < 0;
        const UnsignedWide magnitude =
            negative ? UnsignedWide{0} - static_cast<UnsignedWide>(value) : static_cast<UnsignedWide>(value);
        const std::uint64_t words[2] = {static_cast<std::uint64_t>(magnitude),
                                        static_cast<std::uint64_t>(magnitude >> 64)};
        mpz_import(number, 2, -1, sizeof(std::uint64_t), 0, 0, words);
        if (negative) mpz_neg(number, number);
    }
    // Appends the value in decimal, canonically.
    void appendTo(std::string& out) const {
        const std::size_t at = out.size();
        out.resize(at + mpz_sizeinbase(number, 10) + 2);
        mpz_get_str(&out[at], 10, number);
        out.resize(at + std::strlen(&out[at]));
    }

private:
    mpz_t number;
};

void appendUnsigned(std::string& out, UnsignedWide value) {
    char digits[40];
    char* at = digits + sizeof digits;
    do {
        *--at = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    out.append(at, static_cast<std::size_t>(digits + sizeof digits - at));
}

void appendSigned(std::string& out, std::int64_t value) {
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(written.ptr - digits));
}

// The part of a group's sum that outgrew 64 bits: a 128-bit part, and what outgrew that.
struct Carry {
    Wide wide = 0;
    bool big = false;
    BigInteger rest;

    void add(Wide value) {
        Wide sum;
        if (!__builtin_add_overflow(wide, value, &sum)) {
            wide = sum;
            return;
        }
        rest.add(wide);
        big = true;
        wide = value;
    }
};

// ---------------------------------------------------------------------------------------
// Groups

// The groups met so far, numbered in order of first occurrence and found by their keys (the
// encodings of their key cells, one after the other) in a table of open addressing with linear
// probing, at most half full. Every hash match is settled by comparing the keys' bytes.
class GroupTable {
public:
    GroupTable() : slots(16, Slot{0, 0}) { offsets.push_back(0); }
    GroupTable(const GroupTable&) = delete;
    GroupTable& operator=(const GroupTable&) = delete;

    std::size_t size() const { return hashes.size(); }
    std::string_view key(std::size_t group) const {
        return std::string_view(keys).substr(offsets[group], offsets[group + 1] - offsets[group]);
    }
    // Whether the next new group needs the table to grow first.
    bool full() const { return (size() + 1) * 2 > slots.size(); }
    void grow() {
        std::vector<Slot> larger(slots.size() * 2, Slot{0, 0});
        const std::size_t mask = larger.size() - 1;
        for (std::size_t group = 0; group < hashes.size(); ++group) {
            std::size_t i = hashes[group] & mask;
            while (larger[i].groupPlusOne != 0) i = (i + 1) & mask;
            larger[i] = Slot{tagOf(hashes[group]), static_cast<std::uint32_t>(group + 1)};
        }
        slots.swap(larger);
    }
    // The group of the key whose hash is `hash`; a key not met before becomes the next group,
    // and `added` tells so. Requires !full().
    std::uint32_t find(std::string_view key, std::uint64_t hash, bool& added) {
        const std::uint32_t tag = tagOf(hash);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots[i];
            if (slot.groupPlusOne == 0) {
                hashes.push_back(hash);
                keys.append(key);
                offsets.push_back(keys.size());
                slot = Slot{tag, static_cast<std::uint32_t>(hashes.size())};
                added = true;
                return slot.groupPlusOne - 1;
            }
            if (slot.tag == tag && this->key(slot.groupPlusOne - 1) == key) {
                added = false;
                return slot.groupPlusOne - 1;
            }
        }
    }
    long double bytes() const {
        return static_cast<long double>(slots.capacity() * sizeof(Slot) +
                                        hashes.capacity() * sizeof(std::uint64_t) +
                                        offsets.capacity() * sizeof(std::size_t) + keys.capacity());
    }

private:
    struct Slot {
        std::uint32_t tag;
        std::uint32_t groupPlusOne;  // 0: an empty slot
    };
    static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    std::vector<Slot> slots;
    std::vector<std::uint64_t> hashes;  // each group's
    std::vector<std::size_t> offsets;   // where each group's key begins in `keys`, and the last ends
    std::string keys;
};

// The least or greatest value of a group so far, and its cell.
struct Best {
    OrderKey key;
    std::string_view cell;
};

// What one aggregate keeps of each group.
struct AggregateState {
    operators::AggregateKind kind;
    std::size_t column;
    // Sum and Avg: the part of each group's sum in 64 bits, and the rest of the groups whose sum
    // outgrew it.
    std::vector<std::int64_t> low;
    std::unordered_map<std::uint32_t, Carry> carries;
    // Min and Max.
    std::vector<Best> best;

    bool sums() const {
        return kind == operators::AggregateKind::Sum || kind == operators::AggregateKind::Avg;
    }
    bool ranks() const {
        return kind == operators::AggregateKind::Min || kind == operators::AggregateKind::Max;
    }
    long double bytes() const {
        return static_cast<long double>(low.capacity() * sizeof(std::int64_t) +
                                        best.capacity() * sizeof(Best) +
                                        carries.size() * (sizeof(Carry) + 4 * sizeof(void*)));
    }
    // Adds a decimal integer, taken apart as `value`, to group `group`'s sum.
    void add(std::uint32_t group, const OrderKey& value, std::string& scratch) {
        if (value.rank == Rank::Short) {
            std::int64_t& part = low[group];
            std::int64_t sum;
            if (!__builtin_add_overflow(part, value.value, &sum)) {
                part = sum;
                return;
            }
            carries[group].add(part);
            part = value.value;
            return;
        }
        const bool negative = value.rank == Rank::NegativeLong;
        Carry& carry = carries[group];
        if (value.digits.size() <= kWideDigits) {
            UnsignedWide magnitude = 0;
            for (const char digit : value.digits)
                magnitude = magnitude * 10 + static_cast<unsigned>(digit - '0');
            const auto wide = static_cast<Wide>(magnitude);
            carry.add(negative ? -wide : wide);
            return;
        }
        scratch.assign(value.digits);
        BigInteger term;
        mpz_set_str(term.get(), scratch.c_str(), 10);
        if (negative) mpz_neg(term.get(), term.get());
        mpz_add(carry.rest.get(), carry.rest.get(), term.get());
        carry.big = true;
    }
    // Group `group`'s whole sum, when it outgrew 64 bits.
    void total(std::uint32_t group, const Carry& carry, BigInteger& sum) const {
        sum.set(carry.wide);
        sum.add(low[group]);
        if (carry.big) mpz_add(sum.get(), sum.get(), carry.rest.get());
    }
};

// Appends the mean of `count` integers of sum ±magnitude, rounded half away from zero to two
// decimals, written with both.
void appendMean(std::string& out, bool negative, UnsignedWide magnitude, std::uint64_t count) {
    const UnsignedWide hundredths = (magnitude * 200 + count) / (UnsignedWide{count} * 2);
    if (negative && hundredths != 0) out.push_back('-');
    appendUnsigned(out, hundredths / 100);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + static_cast<int>(hundredths % 100 / 10)));
    out.push_back(static_cast<char>('0' + static_cast<int>(hundredths % 10)));
}

void appendMean(std::string& out, const BigInteger& sum, std::uint64_t count) {
    BigInteger hundredths;
    mpz_abs(hundredths.get(), sum.get());
    mpz_mul_ui(hundredths.get(), hundredths.get(), 200);
    mpz_add_ui(hundredths.get(), hundredths.get(), count);
    mpz_fdiv_q_ui(hundredths.get(), hundredths.get(), count * 2);
    const unsigned long fraction = mpz_fdiv_q_ui(hundredths.get(), hundredths.get(), 100);
    if (mpz_sgn(sum.get()) < 0 && (mpz_sgn(hundredths.get()) != 0 || fraction != 0)) out.push_back('-');
    hundredths.appendTo(out);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + static_cast<int>(fraction / 10)));
    out.push_back(static_cast<char>('0' + static_cast<int>(fraction % 10)));
}

// The text of an aggregate's cell for a group of `count` rows.
void aggregateText(const AggregateState& state, std::uint32_t group, std::uint64_t count, std::string& out) {
    out.clear();
    if (state.kind == operators::AggregateKind::Count) {
        appendUnsigned(out, count);
        return;
    }
    if (count == 0) {
        if (state.kind == operators::AggregateKind::Sum) out.push_back('0');
        return;
    }
    if (state.ranks()) {
        out.append(state.best[group].cell);
        return;
    }
    const auto carry = state.carries.find(group);
    if (carry == state.carries.end()) {
        const std::int64_t sum = state.low[group];
        if (state.kind == operators::AggregateKind::Sum) {
            appendSigned(out, sum);
        } else {
            const std::uint64_t magnitude = sum < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(sum)
                                                    : static_cast<std::uint64_t>(sum);
            appendMean(out, sum < 0, magnitude, count);
        }
        return;
    }
    BigInteger sum;
    state.total(group, carry->second, sum);
    if (state.kind == operators::AggregateKind::Sum) {
        sum.appendTo(out);
    } else {
        appendMean(out, sum, count);
    }
}

// Groups the rows of a compact relation, row by row, keeping each aggregate's state per group.
class Grouper {
public:
    Grouper(const Relation& relation, const std::vector<std::size_t>& keyColumns,
            const std::vector<operators::Aggregate>& aggregates)
        : rows(relation.rowsRef()), rowCount(relation.rowCount()), keys(keyColumns) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            reach = std::max(reach, keys[i] + 1);
            if (i > 0 && keys[i] != keys[i - 1] + 1) adjacent = false;
        }
        for (const operators::Aggregate& aggregate : aggregates) {
            states.push_back(AggregateState{aggregate.kind, aggregate.column, {}, {}, {}});
            if (aggregate.kind != operators::AggregateKind::Count)
                reach = std::max(reach, aggregate.column + 1);
        }
        starts.resize(reach + 1);
        // Without keys every row is of the one group, which stands also when there are no rows.
        if (keys.empty()) addGroup();
    }
    Grouper(const Grouper&) = delete;
    Grouper& operator=(const Grouper&) = delete;

    // Takes in every row; false when it stopped at a row, for a cell that a sum or avg needs as a
    // decimal integer and is not, or for the groups outgrowing the memory budget.
    bool run() {
        for (std::size_t row = 0; row < rowCount; ++row) {
            if (reach > 0) cellStarts(rows.rowStart(row), reach, starts.data());
            std::uint32_t group = 0;
            if (!keys.empty()) {
                if (table.full()) {
                    if (!workingSetFits(2 * bytes())) {
                        stoppedAt = row;
                        return false;
                    }
                    table.grow();
                }
                const std::string_view key = keyOfRow();
                bool added = false;
                group = table.find(key, hashBytes(key), added);
                if (added) addGroup();
            }
            const bool first = counts[group]++ == 0;
            // Aggregates of one column one after the other take its cell apart once.
            std::size_t column = reach;
            std::string_view cell;
            OrderKey value{};
            for (AggregateState& state : states) {
                if (state.kind == operators::AggregateKind::Count) continue;
                if (state.column != column) {
                    column = state.column;
                    cell = cellAt(starts[column]);
                    value = orderKeyOf(cell);
                }
                if (state.sums()) {
                    if (value.rank == Rank::Text) {
                        stoppedAt = row;
                        return false;
                    }
                    state.add(group, value, scratch);
                    continue;
                }
                Best& best = state.best[group];
                const int order = first ? 0 : compareKeys(value, best.key);
                if (first || (state.kind == operators::AggregateKind::Min ? order < 0 : order > 0)) {
                    best = Best{value, cell};
                }
            }
        }
        return true;
    }

    // The first cell from row `stoppedAt` on, in row order and then in the aggregates' order,
    // that a sum or avg needs as a decimal integer and is not.
    std::optional<operators::NotAnInteger> notInteger() const {
        for (std::size_t row = stoppedAt; row < rowCount; ++row) {
            for (const AggregateState& state : states) {
                if (state.sums() && !isDecimalInteger(rows.cell(row, state.column))) {
                    return operators::NotAnInteger{row, state.column};
                }
            }
        }
        return std::nullopt;
    }

    std::size_t groups() const { return counts.size(); }
    std::string_view keyOfGroup(std::size_t group) const {
        return keys.empty() ? std::string_view() : table.key(group);
    }
    std::uint64_t count(std::size_t group) const { return counts[group]; }
    const std::vector<AggregateState>& aggregates() const { return states; }
    // What the groups take.
    long double bytes() const {
        long double total =
            table.bytes() + static_cast<long double>(counts.capacity() * sizeof(std::uint64_t));
        for (const AggregateState& state : states) total += state.bytes();
        return total;
    }

private:
    void addGroup() {
        counts.push_back(0);
        for (AggregateState& state : states) {
            if (state.sums()) state.low.push_back(0);
            if (state.ranks()) state.best.push_back(Best{});
        }
    }
    // The key of the row whose cells `starts` holds, valid until the next call.
    std::string_view keyOfRow() {
        if (adjacent) {
            const char* begin = starts[keys.front()];
            return std::string_view(begin, static_cast<std::size_t>(starts[keys.back() + 1] - begin));
        }
        buffer.clear();
        for (const std::size_t c : keys)
            buffer.append(starts[c], static_cast<std::size_t>(starts[c + 1] - starts[c]));
        return buffer;
    }

    const RowStore& rows;
    const std::size_t rowCount;
    const std::vector<std::size_t>& keys;
    std::size_t reach = 0;
    bool adjacent = true;
    std::vector<const char*> starts;
    std::string buffer;
    std::string scratch;
    GroupTable table;
    std::vector<std::uint64_t> counts;
    std::vector<AggregateState> states;
    std::size_t stoppedAt = 0;
};

// ---------------------------------------------------------------------------------------
// Sorting

// A row and its key in the order of a sort column whose every cell is a decimal integer of 64
// bits: an unsigned code that orders as the values do (or in reverse, for a descending column).
struct CodedRow {
    std::uint64_t code;
    std::uint32_t row;
};

// Radix sorts take this many bits of a key at a time.
constexpr unsigned kDigitBits = 8;
constexpr std::size_t kDigitValues = std::size_t{1} << kDigitBits;

// Sorts stably by the low `bits` bits of key(item), a digit at a time from the lowest, passing
// over the digits that every item shares.
template <typename Item, typename Key>
void radixSort(std::vector<Item>& items, Key key, unsigned bits) {
    const std::size_t n = items.size();
    const unsigned digits = (bits + kDigitBits - 1) / kDigitBits;
    const auto digitOf = [&](const Item& item, unsigned digit) {
        return static_cast<std::size_t>(key(item) >> (digit * kDigitBits)) & (kDigitValues - 1);
    };
    std::vector<std::size_t> counts(digits * kDigitValues, 0);
    for (const Item& item : items) {
        for (unsigned digit = 0; digit < digits; ++digit)
            ++counts[digit * kDigitValues + digitOf(item, digit)];
    }
    std::vector<Item> spare;
    for (unsigned digit = 0; digit < digits; ++digit) {
        std::size_t* positions = &counts[digit * kDigitValues];
        if (positions[digitOf(items.front(), digit)] == n) continue;
        std::size_t at = 0;
        for (std::size_t value = 0; value < kDigitValues; ++value) {
            const std::size_t here = positions[value];
            positions[value] = at;
            at += here;
        }
        spare.resize(n);
        for (const Item& item : items) spare[positions[digitOf(item, digit)]++] = item;
        items.swap(spare);
    }
}

// Sorts `order` (row numbers) stably by one sort column's cells in the total order; `starts`
// tells where each row begins.
void sortBy(const std::vector<const char*>& starts, const operators::SortKey& key,
            std::vector<std::uint32_t>& order) {
    const std::size_t n = order.size();
    const auto cellOf = [&](std::size_t row) { return cellAt(RowStore::skipCells(starts[row], key.column)); };
    {
        // Each row's code, in the order's order, while every cell is a decimal integer of 64 bits.
        std::vector<std::uint64_t> codes(n);
        std::uint64_t least = ~std::uint64_t{0};
        std::uint64_t most = 0;
        bool allShort = true;
        for (std::size_t i = 0; i < n && allShort; ++i) {
            const OrderKey value = orderKeyOf(cellOf(order[i]));
            allShort = value.rank == Rank::Short;
            // Flipping the sign bit orders two's complement values as unsigned codes.
            std::uint64_t code = static_cast<std::uint64_t>(value.value) ^ (std::uint64_t{1} << 63);
            if (key.descending) code = ~code;
            codes[i] = code;
            least = std::min(least, code);
            most = std::max(most, code);
        }
        if (allShort && most - least <= 0xffffffffu) {
            // Codes of a range of 32 bits and the row numbers fit in one word each.
            for (std::size_t i = 0; i < n; ++i) codes[i] = (codes[i] - least) << 32 | order[i];
            radixSort(
                codes, [](std::uint64_t item) { return item >> 32; }, 32);
            for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(codes[i]);
            return;
        }
        if (allShort) {
            std::vector<CodedRow> coded(n);
            for (std::size_t i = 0; i < n; ++i) coded[i] = CodedRow{codes[i], order[i]};
            std::vector<std::uint64_t>().swap(codes);
            radixSort(
                coded, [](const CodedRow& item) { return item.code; }, 64);
            for (std::size_t i = 0; i < n; ++i) order[i] = coded[i].row;
            return;
        }
    }
    std::vector<OrderKey> values(n);
    for (std::size_t row = 0; row < n; ++row) values[row] = orderKeyOf(cellOf(row));
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        const int compared = compareKeys(values[x], values[y]);
        return key.descending ? compared > 0 : compared < 0;
    });
}

}  // namespace

namespace operators {

int compareInOrder(std::string_view a, std::string_view b) {
    return compareKeys(orderKeyOf(a), orderKeyOf(b));
}

std::optional<Relation> distinctRows(const Relation& relation) {
    Relation holder("");
    const Relation& a = compactForm(relation, holder);
    const std::size_t rows = a.rowCount();
    if (rows <= 1) return sharedCopy(a);
    if (rows > kMostRows) return std::nullopt;
    // The index of the rows and the list of the kept ones, judged before they are made; the
    // kept rows themselves once they are known.
    const long double working = rowIndexBytes(rows) + static_cast<long double>(rows) * sizeof(std::uint32_t) +
                                static_cast<long double>(kBlock) * sizeof(std::uint64_t);
    if (!workingSetFits(working)) return std::nullopt;
    RowIndex seen(a, rows);
    std::vector<std::uint32_t> kept;
    kept.reserve(rows);
    long double keptBytes = 0;
    std::vector<std::uint64_t> hashes;
    for (std::size_t begin = 0; begin < rows; begin += kBlock) {
        const std::size_t end = std::min(rows, begin + kBlock);
        RowIndex::hashRows(a, begin, end, hashes);
        const std::size_t count = end - begin;
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kSlotAhead < count) seen.prefetchSlot(hashes[i + kSlotAhead]);
            if (!seen.add(begin + i, hashes[i])) continue;
            kept.push_back(static_cast<std::uint32_t>(begin + i));
            keptBytes += static_cast<long double>(a.rowsRef().row(begin + i).size());
        }
    }
    if (kept.size() == rows) return sharedCopy(a);
    if (!encodedRowsFit(static_cast<long double>(kept.size()), keptBytes, working)) return std::nullopt;
    Relation result = a.withoutRows("TEMP");
    for (const std::uint32_t row : kept) result.appendEncodedRow(a.rowsRef().row(row));
    return result;
}

std::optional<Relation> orderRows(const Relation& relation, const std::vector<SortKey>& keys) {
    Relation holder("");
    const Relation& a = compactForm(relation, holder);
    const std::size_t rows = a.rowCount();
    assert(std::all_of(keys.begin(), keys.end(),
                       [&](const SortKey& key) { return key.column < a.attributesRef().size(); }));
    if (rows <= 1 || keys.empty()) return sharedCopy(a);
    if (rows > kMostRows) return std::nullopt;
    // The order of the rows and where each begins, and while one column is sorted its codes
    // (and a second list of them) or its cells taken apart; then where each begins in the order
    // and the sorted rows, as many bytes as the relation's.
    const long double order =
        static_cast<long double>(rows) * (sizeof(std::uint32_t) + 2 * sizeof(const char*));
    const long double sorting =
        static_cast<long double>(rows) *
        std::max(sizeof(std::uint64_t) + 2 * sizeof(CodedRow), sizeof(OrderKey) + sizeof(std::uint32_t));
    if (!workingSetFits(order + sorting)) return std::nullopt;
    const RowStore& store = a.rowsRef();
    const std::size_t columns = a.attributesRef().size();
    if (!encodedRowsFit(static_cast<long double>(rows), static_cast<long double>(store.encodedBytes()),
                        order)) {
        return std::nullopt;
    }
    std::vector<const char*> starts(rows);
    std::vector<std::uint32_t> sorted(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        starts[row] = store.rowStart(row);
        sorted[row] = static_cast<std::uint32_t>(row);
    }
    // Sorting stably by each column from the last to the first sorts by the first, then the
    // next among rows equal in the first, and so on.
    for (std::size_t k = keys.size(); k-- > 0;) sortBy(starts, keys[k], sorted);
    bool unchanged = true;
    for (std::size_t i = 0; i < rows && unchanged; ++i) unchanged = sorted[i] == i;
    if (unchanged) return sharedCopy(a);
    Relation result = a.withoutRows("TEMP");
    // The rows are read in a scattered order: first where each begins, then the rows, each read
    // ahead.
    std::vector<const char*> ordered(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        if (i + kRowAhead < rows) prefetch(&starts[sorted[i + kRowAhead]]);
        ordered[i] = starts[sorted[i]];
    }
    for (std::size_t i = 0; i < rows; ++i) {
        if (i + kRowAhead < rows) prefetch(ordered[i + kRowAhead]);
        const char* start = ordered[i];
        result.appendEncodedRow(
            std::string_view(start, static_cast<std::size_t>(RowStore::skipCells(start, columns) - start)));
    }
    return result;
}

GroupResult groupRows(const Relation& relation, const std::vector<std::size_t>& keys,
                      const std::vector<Aggregate>& aggregates) {
    Relation holder("");
    const Relation& a = compactForm(relation, holder);
    const std::vector<Attribute>& columns = a.attributesRef();
    assert(std::all_of(keys.begin(), keys.end(), [&](std::size_t key) { return key < columns.size(); }));
    assert(std::all_of(aggregates.begin(), aggregates.end(), [&](const Aggregate& aggregate) {
        return aggregate.kind == AggregateKind::Count || aggregate.column < columns.size();
    }));
    if (a.rowCount() > kMostRows) return GroupResult{std::nullopt, std::nullopt};
    Grouper grouper(a, keys, aggregates);
    if (!grouper.run()) return GroupResult{std::nullopt, grouper.notInteger()};
    if (keys.empty() && aggregates.empty()) return GroupResult{Relation("TEMP"), std::nullopt};

    // The rows' bytes and the avg columns' lengths, measured before any row is made.
    const std::vector<AggregateState>& states = grouper.aggregates();
    const std::size_t groups = grouper.groups();
    std::vector<std::size_t> longest(states.size(), 1);
    std::string text;
    long double bytes = 0;
    for (std::size_t group = 0; group < groups; ++group) {
        bytes += static_cast<long double>(grouper.keyOfGroup(group).size());
        for (std::size_t k = 0; k < states.size(); ++k) {
            aggregateText(states[k], static_cast<std::uint32_t>(group), grouper.count(group), text);
            bytes += static_cast<long double>(RowStore::encodedSize(text.size()));
            longest[k] = std::max(longest[k], text.size());
        }
    }
    if (!encodedRowsFit(static_cast<long double>(groups), bytes, grouper.bytes())) {
        return GroupResult{std::nullopt, std::nullopt};
    }

    std::vector<Attribute> resultColumns;
    resultColumns.reserve(keys.size() + aggregates.size());
    for (const std::size_t key : keys) {
        const Attribute& column = columns[key];
        resultColumns.emplace_back(column.getName(), column.getType(), false, column.getVarcharSize());
    }
    for (std::size_t k = 0; k < aggregates.size(); ++k) {
        const Aggregate& aggregate = aggregates[k];
        switch (aggregate.kind) {
            case AggregateKind::Count:
            case AggregateKind::Sum:
                resultColumns.emplace_back(aggregate.name, "INTEGER", false, 0);
                break;
            case AggregateKind::Min:
            case AggregateKind::Max:
                resultColumns.emplace_back(aggregate.name, columns[aggregate.column].getType(), false,
                                           columns[aggregate.column].getVarcharSize());
                break;
            case AggregateKind::Avg:
                resultColumns.emplace_back(aggregate.name, "VARCHAR", false, static_cast<int>(longest[k]));
                break;
        }
    }
    Relation result("TEMP", std::move(resultColumns));
    std::string tail;
    for (std::size_t group = 0; group < groups; ++group) {
        tail.clear();
        for (const AggregateState& state : states) {
            aggregateText(state, static_cast<std::uint32_t>(group), grouper.count(group), text);
            appendEncodedCell(tail, text);
        }
        result.appendEncodedRow(grouper.keyOfGroup(group), tail);
    }
    return GroupResult{std::move(result), std::nullopt};
}

}  // namespace operators
