/*
 * Records the addresses of "$n" positions and section labels and answers lookups by key.
 * position_of decides which of the two a key is: positions go to an array indexed by n, or to a
 * map while the program has not reached them, and other labels go to a hash table holding their
 * latest address. Each label write is also logged with the number of positions written so far, for
 * replays. end_lookups may drop the hash table while the log stays, so lookups of section labels
 * have to come before it.
 */
#include "assembler/assembly/label_table.hpp"

#include <cstring>

#include "assembler/assembly/kept_arrays.hpp"

namespace orrery::assembly {

// Handles a position written again, an array that must grow, and positions that a label wrote
// early. The index must be at most the current count, since a new address is appended at the end.
void LabelTable::write_position_slowly(std::size_t index, std::int64_t address) {
    if (index < positions_.size()) {
        positions_[index] = address;
        return;
    }
    positions_.push_back(address);
    // The program's own write replaces the early one. find() looks in the array first, so the map
    // entry has no further use.
    if (!early_positions_.empty()) early_positions_.erase(static_cast<std::int64_t>(index));
}

// The slot that holds `key`, or the free slot where it would go.
const LabelTable::LabelSlot* LabelTable::find_slot(std::string_view key, std::size_t hash) const {
    std::size_t mask = label_slots_.size() - 1;
    const auto low = static_cast<std::uint32_t>(hash);
    const bool short_key = key.size() <= kShortLabel;
    for (std::size_t i = low & mask;; i = (i + 1) & mask) {
        const LabelSlot& slot = label_slots_[i];
        if (!slot.label) return &slot;
        if (slot.hash != low) continue;
        if (short_key ? slot.length == key.size() && std::memcmp(slot.text, key.data(), key.size()) == 0
                      : slot.length > kShortLabel && labels_[slot.label - 1] == key)
            return &slot;
    }
}

// Called before an insertion with the count it would lead to: 9 labels do not fit 16 slots at half
// full, so the size becomes 32.
void LabelTable::grow_label_slots(std::size_t labels) {
    if (2 * labels <= label_slots_.size()) return;
    std::size_t size = 16;
    while (size < 2 * labels) size *= 2;
    std::vector<LabelSlot> old(size, LabelSlot{});
    old.swap(label_slots_);
    std::size_t mask = size - 1;
    used_slots_.clear();
    for (const LabelSlot& slot : old) {
        if (!slot.label) continue;
        // The stored low half of the hash is enough, because find_slot starts from the same 32
        // bits. Labels in the table are distinct, so no texts are compared.
        std::size_t i = slot.hash & mask;
        while (label_slots_[i].label) i = (i + 1) & mask;
        label_slots_[i] = slot;
        used_slots_.push_back(static_cast<std::uint32_t>(i));
    }
}

void LabelTable::empty_slots() {
    for (std::uint32_t i : used_slots_) label_slots_[i] = LabelSlot{};
    used_slots_.clear();
    label_count_ = 0;
}

void LabelTable::end_lookups() {
    if (label_slots_.size() * sizeof(LabelSlot) <= kKeptBytes) return;
    decltype(label_slots_)().swap(label_slots_);
    decltype(used_slots_)().swap(used_slots_);
    // The count must fall to zero with the slots, as the next write sizes a new table from it.
    label_count_ = 0;
}

bool LabelTable::clear() {
    bool gave_back = empty(positions_);
    early_positions_.clear();
    gave_back |= empty(labels_);
    // Comes before empty_slots, so that a large table is given back without first being cleared
    // slot by slot.
    end_lookups();
    empty_slots();
    gave_back |= empty(label_writes_);
    return gave_back;
}

std::optional<std::int64_t> LabelTable::position_of(std::string_view key) {
    // At most 18 digits follow the "$", so the number stays below 10^18 and cannot overflow 64
    // bits.
    if (key.size() < 2 || key.size() > 19 || key[0] != '$') return std::nullopt;
    if (key[1] == '0' && key.size() > 2) return std::nullopt;
    std::int64_t n = 0;
    for (std::size_t i = 1; i < key.size(); ++i) {
        char c = key[i];
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

void LabelTable::write_label(std::string key, std::int64_t address) {
    auto written_at = static_cast<std::int64_t>(positions_.size());
    // A label spelled like a position key ("sectionflag $4") is that key.
    if (auto position = position_of(key)) {
        auto index = static_cast<std::size_t>(*position);
        if (index < positions_.size())
            positions_[index] = address;
        else
            early_positions_[*position] = address;
        label_writes_.push_back({written_at, address, *position, 0});
        return;
    }
    std::size_t hash = label_hash(key);
    write_label(std::move(key), hash, address, written_at);
}

void LabelTable::write_label(std::string key, std::size_t hash, std::int64_t address, std::int64_t written_at) {
    grow_label_slots(label_count_ + 1);
    // A label written again gets another entry here and in the log, while its slot keeps the first
    // index and takes the new address.
    labels_.push_back(std::move(key));
    auto index = static_cast<std::uint32_t>(labels_.size() - 1);
    label_writes_.push_back({written_at, address, -1, index});
    set_slot(index, hash, address);
}

void LabelTable::set_slot(std::uint32_t index, std::size_t hash, std::int64_t address) {
    const std::string& text = labels_[index];
    auto* slot = const_cast<LabelSlot*>(find_slot(text, hash));
    if (!slot->label) {
        slot->hash = static_cast<std::uint32_t>(hash);
        // Stored plus one, since 0 marks a free slot.
        slot->label = index + 1;
        if (text.size() <= kShortLabel) {
            slot->length = static_cast<std::uint8_t>(text.size());
            std::memcpy(slot->text, text.data(), text.size());
        } else {
            slot->length = kShortLabel + 1;
        }
        ++label_count_;
        used_slots_.push_back(static_cast<std::uint32_t>(slot - label_slots_.data()));
    }
    slot->address = address;
}

LabelLookup::Result LabelTable::find(std::string_view key) const {
    if (auto position = position_of(key)) {
        auto index = static_cast<std::size_t>(*position);
        if (index < positions_.size()) return {Status::found, positions_[index]};
        auto early = early_positions_.find(*position);
        if (early == early_positions_.end()) return {Status::missing, 0};
        return {Status::found, early->second};
    }
    return find_label(key, label_hash(key));
}

LabelLookup::Result LabelTable::find_label(std::string_view key, std::size_t hash) const {
    // Without slots the mask in find_slot would be meaningless, so an empty table answers here.
    if (label_slots_.empty()) return {Status::missing, 0};
    const LabelSlot* slot = find_slot(key, hash);
    if (!slot->label) return {Status::missing, 0};
    return {Status::found, slot->address};
}

}  // namespace orrery::assembly
