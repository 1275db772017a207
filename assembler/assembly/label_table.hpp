// The label table of one assembly: "$n" position keys and section labels,
// with every write kept in order so the host's dictionary can be given the
// same keys, insertion order and values.
#pragma once

#include <cstdint>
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
    struct Write {
        std::int64_t position;  // >= 0: key "$position"; < 0: labels()[-position - 1]
        std::int64_t address;
    };

    void clear();
    void write_position(std::int64_t position, std::int64_t address);
    void write_label(std::string key, std::int64_t address);
    Result find(std::string_view key) const override;

    const std::vector<Write>& writes() const { return writes_; }
    const std::string& label(std::int64_t encoded) const {
        return labels_[static_cast<std::size_t>(-encoded - 1)];
    }

    // The number "n" of a key "$n" exactly as positions are written ("$0",
    // "$12"; no sign, padding or other notation), else nullopt.
    static std::optional<std::int64_t> position_of(std::string_view key);

private:
    std::vector<std::int64_t> positions_;
    // Position keys written by a label before the program reached them.
    std::unordered_map<std::int64_t, std::int64_t> early_positions_;
    std::vector<std::string> labels_;
    std::unordered_map<std::string, std::int64_t> label_values_;
    std::vector<Write> writes_;
};

}  // namespace orrery::assembly
