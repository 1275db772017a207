// The label table of one assembly: "$n" position keys and section labels.
// Position keys are kept as one address per position; section labels are
// logged with the position at which they were written, which is all a
// reader needs to replay the writes in their original order (a position key
// is first written when its object is reached, a label right after it).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>


namespace orrery::assembly {

// Reads word addresses by (lower-cased) key.
class LabelLookup {
public:
    enum class Status : std::uint8_t { found, missing, needs_exact };
    struct Result {
        Status status;
        std::int64_t address;
    };
    virtual ~LabelLookup() = default;
    virtual Result find(std::string_view key) const = 0;
};

class LabelTable final : public LabelLookup {
public:
    struct LabelWrite {
        std::int64_t written_at;  // number of positions written before it
        std::int64_t address;
        std::int64_t position;    // >= 0 when the label is spelled as a position key
        std::uint32_t label;      // index into labels(), when position < 0
    };

    // Empties the table; arrays of up to a megabyte keep their memory for
    // the next assembly, larger ones give it back (then true).
    bool clear();
    // Lookups are over, and only replays follow: the label slots of a long
    // program go back now, before the host's own table is filled.
    void end_lookups();
    void reserve(std::size_t positions) { positions_.reserve(positions); }
    // Position keys arrive in order: each is the current count, or the last one again.
    [[gnu::always_inline]] void write_position(std::int64_t position, std::int64_t address) {
        auto index = static_cast<std::size_t>(position);
        // Nearly always: the next position, with room reserved for it.
        if (index == positions_.size() && index < positions_.capacity() && early_positions_.empty()) [[likely]] {
            positions_.push_back(address);
            return;
        }
        write_position_slowly(index, address);
    }
    void write_label(std::string key, std::int64_t address);
    static std::size_t label_hash(std::string_view key) {
        // Labels are short: up to 16 characters are mixed from two words,
        // a few instructions where the library's hash of a string takes
        // some fifty and a call.
        if (key.size() > 16) return std::hash<std::string_view>{}(key);
        std::uint64_t first = 0, second = 0;
        read_short_key(key, first, second);
        std::uint64_t h = first * 0x9E3779B97F4A7C15ULL ^ second * 0xC2B2AE3D27D4EB4FULL ^ key.size();
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ULL;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }

    Result find(std::string_view key) const override;
    std::size_t position_count() const { return positions_.size(); }
    std::int64_t position_address(std::size_t n) const { return positions_[n]; }
    const std::vector<LabelWrite>& label_writes() const { return label_writes_; }
    const std::string& label(std::uint32_t index) const { return labels_[index]; }

    // Where a replay stopped, so the next one continues from there.
    struct ReplayCursor {
        std::size_t positions = 0;
        std::size_t labels = 0;
    };
    struct Write {
        std::int64_t position;  // >= 0: the key "$position"
        std::uint32_t label;    // else: labels()[label]
        std::int64_t address;
    };

    // Calls emit(Write) for every write since `cursor`, in an order that gives
    // a dictionary the same keys, key order and values as the writes
    // themselves. The last position key is given again, since the program
    // may still write it. Stops early when emit returns false.
    template <class Emit>
    bool replay(ReplayCursor& cursor, Emit&& emit) const {
        std::size_t p = cursor.positions > 0 ? cursor.positions - 1 : 0;
        auto emit_positions_before = [&](std::size_t end) {
            for (; p < end && p < positions_.size(); ++p)
                if (!emit(Write{static_cast<std::int64_t>(p), 0, positions_[p]})) return false;
            return true;
        };
        for (; cursor.labels < label_writes_.size(); ++cursor.labels) {
            const LabelWrite& w = label_writes_[cursor.labels];
            if (!emit_positions_before(static_cast<std::size_t>(w.written_at))) return false;
            Write write = w.position >= 0 ? Write{w.position, 0, w.address} : Write{-1, w.label, w.address};
            if (!emit(write)) return false;
        }
        if (!emit_positions_before(positions_.size())) return false;
        cursor.positions = positions_.size();
        return true;
    }

    // A cursor past every write, as a full replay leaves it.
    ReplayCursor end_cursor() const { return {positions_.size(), label_writes_.size()}; }

    // The number "n" of a key "$n" exactly as positions are written ("$0",
    // "$12"; no sign, padding or other notation), else nullopt.
    static std::optional<std::int64_t> position_of(std::string_view key);

private:
    void write_position_slowly(std::size_t index, std::int64_t address);
    // A key of up to 16 characters as two words, the bytes past it zero.
    static void read_short_key(std::string_view key, std::uint64_t& first, std::uint64_t& second) {
        const std::size_t n = key.size();
        std::memcpy(&first, key.data(), n < 8 ? n : 8);
        if (n > 8) std::memcpy(&second, key.data() + 8, n - 8);
    }
    void write_label(std::string key, std::size_t hash, std::int64_t address, std::int64_t written_at);
    Result find_label(std::string_view key, std::size_t hash) const;

    std::vector<std::int64_t> positions_;
    // Position keys written by a label before the program reached them.
    std::unordered_map<std::int64_t, std::int64_t> early_positions_;
    std::vector<std::string> labels_;
    // Every label's latest address, by open addressing over the label
    // texts: looked up by view, without a string or a node per label. A
    // short label's text is in its slot too, so that finding it reads
    // nothing else.
    static constexpr std::size_t kShortLabel = 15;
    struct LabelSlot {
        std::uint32_t hash;   // the low half of label_hash
        std::uint32_t label;  // 1 + an index into labels_ of its text; 0: free
        std::int64_t address;
        std::uint8_t length;  // of a short text, else kShortLabel + 1
        char text[kShortLabel];
    };
    std::vector<LabelSlot> label_slots_;  // a power of two in size, at most half full
    std::size_t label_count_ = 0;
    // The slots in use, so that emptying the table writes those alone.
    std::vector<std::uint32_t> used_slots_;
    const LabelSlot* find_slot(std::string_view key, std::size_t hash) const;
    // Empties every slot in use (used_slots_).
    void empty_slots();
    // Gives labels_[index] `address` in its slot.
    void set_slot(std::uint32_t index, std::size_t hash, std::int64_t address);
    void grow_label_slots(std::size_t labels);
    std::vector<LabelWrite> label_writes_;
};

}  // namespace orrery::assembly
