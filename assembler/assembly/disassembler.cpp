// The whole-program disassembly: decode word by word, then name the jump
// targets. A label names an instruction wherever it lands; a "$" position
// names a fixed distance past an instruction, so "$" targets are chosen on
// the layout the text will assemble to (raw words dropped as comments), and
// chosen again whenever another instruction has to be dropped.
#include "assembler/assembly/disassembler.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "assembler/assembly/native_encoding.hpp"
#include "assembler/core/operand_names.hpp"
#include "assembler/core/tokens.hpp"
#include "assembler/isa/decode.hpp"

namespace orrery::assembly {
namespace {

using asmcore::Number;

constexpr std::string_view kHeaderLines[] = {"caps 1 %PCD", "caps 2 %PDL", "caps 4 %PAL"};
// Must equal the number of header lines, each of which encodes to one word. It is both the address
// where the first instruction of the text is assembled and the distance between a "$" position's
// stored address and the jump target it reads back as.
constexpr std::int64_t kHeaderLength = 3;

// The header lines refer to no label, but the encoder's input takes a lookup, so this one reports
// every key as missing.
class NoLabels final : public LabelLookup {
public:
    Result find(std::string_view) const override { return {Status::missing, 0}; }
};

// Reads one little-endian word: the bytes 01 02 followed by six zeros give 0x0201. The caller must
// make sure that eight bytes follow `offset`. The cast to unsigned char keeps a byte of 0x80 or
// more from being sign-extended over the higher bytes.
std::uint64_t word_at(std::string_view bytes, std::size_t offset) {
    std::uint64_t w = 0;
    for (std::size_t b = 0; b < asmcore::kWordBytes; ++b)
        w |= std::uint64_t{static_cast<unsigned char>(bytes[offset + b])} << (8 * b);
    return w;
}

// The words every assembled program starts with, encoded from the header lines.
const std::vector<std::uint64_t>& header_words() {
    // Built on the first call and kept. If a header line does not encode to exactly one word the
    // whole list is empty, which disassemble() treats as having no header to match.
    static const std::vector<std::uint64_t> words = [] {
        std::vector<std::uint64_t> out;
        NoLabels none;
        asmcore::TokenList tokens;
        for (std::string_view line : kHeaderLines) {
            tokens.split(line);
            const isa::InstructionClass* cls = isa::InstructionSet::builtin().find(tokens[0]);
            EncodingInput in{*cls, tokens.operands(), tokens.operand_count(), 0, none, kHeaderLength};
            std::uint8_t bytes[asmcore::kWordBytes];
            if (encoded_size(*cls) != sizeof bytes || encode_native(in, bytes)) return std::vector<std::uint64_t>{};
            out.push_back(word_at({reinterpret_cast<const char*>(bytes), sizeof bytes}, 0));
        }
        return out;
    }();
    return words;
}

std::string hex_word(std::uint64_t w) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(w));
    return buf;
}

std::string hex_byte(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// The magnitude is taken as -(v + 1) + 1 because the lowest value has no positive counterpart to
// negate to. For -5 that is 4 + 1 = 5. Digits are collected from the lowest up and reversed at the
// end, and the do-while makes zero come out as "0".
std::string decimal(Number v) {
    bool negative = v < 0;
    unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1
                                           : static_cast<unsigned __int128>(v);
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits.push_back('-');
    return {digits.rbegin(), digits.rend()};
}

std::string register_name(Number n) {
    for (const auto& r : asmcore::kRegisters)
        if (r.value == n) return std::string(r.name);
    return {};
}

// "!E0|!E3": the event names by bit number, which read back as the same mask.
std::string event_expression(Number mask) {
    std::string out;
    for (int bit = 0; bit < 16; ++bit) {
        if (((mask >> bit) & 1) == 0) continue;
        if (!out.empty()) out += '|';
        out += "!E" + std::to_string(bit);
    }
    return out;
}

// One instruction, or a stretch of words shown as a comment. Units are kept in address order and
// cover the input after the header without gaps, which the binary search in TargetNaming::name
// relies on. A word that did not decode is a raw unit of one word, while an instruction dropped
// later keeps its full length.
struct Unit {
    std::int64_t address;  // in the input
    std::int64_t words;
    bool raw;
    isa::DecodedInstruction instruction;
    std::string reason;  // of a raw unit
};

// Slots with fixed text are left out: the line has no operand there, so nothing needs a name. A
// slot without a kind compares unequal and is left out too.
bool is_target(const isa::DecodedInstruction& d, std::size_t slot) {
    return d.kinds[slot] == isa::Resolve::target && d.cls->binding->slots[slot].operand >= 0;
}

bool is_three_word_form(const Unit& u) {
    return !u.raw && u.instruction.cls->format->extends_base;
}

// Where a jump target points, in the text to be assembled. A target that
// lands in the zero words of a three-word jump (or needs a "$" position
// there) asks for that jump to be written as its base and nops instead.
struct TargetName {
    enum class Kind : std::uint8_t { none, label, end_label, position } kind = Kind::none;
    std::int64_t value = 0;  // label: unit index; position: "$" number
    std::int64_t split = -1; // none: the unit to split, if that would help
};

// Translates addresses of the input into the layout of the text, where raw units take no room. It
// is a snapshot: the layout is worked out in the constructor, so a new object is needed once units
// have been split or dropped.
class TargetNaming {
public:
    TargetNaming(const std::vector<Unit>& units, std::int64_t first, std::int64_t total)
        : units_(units), first_(first), total_(total) {
        // Addresses count words and positions count instructions. Both start after the header,
        // which the assembled text has whether or not the input did. Units of 1, 3 and 1 words get
        // addresses 3, 4, 7 and positions 3, 4, 5, ending at 8 and 6. If the middle one is raw,
        // the last gets address 4 and position 4.
        std::int64_t address = kHeaderLength, position = kHeaderLength;
        assembled_.resize(units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            assembled_[i] = address;
            if (units[i].raw) continue;
            starts_.push_back({address, position, static_cast<std::int64_t>(i)});
            address += units[i].words;
            ++position;
        }
        end_address_ = address;
        end_position_ = position;
    }

    TargetName name(Number target) const {
        if (target < 0) return {};
        // Cuts a huge target down to 64 bits, with room left for the additions below. A value this
        // large still lies past the end, so it takes the same path.
        auto t = static_cast<std::int64_t>(std::min<Number>(target, Number(1) << 62));
        if (t == total_) return {TargetName::Kind::end_label, 0};
        // Past the end the distance from the end is what is kept: with 10 input words that
        // assemble to 9, target 12 becomes 11.
        if (t > total_) return position_for(end_address_ + (t - total_));
        // This happens only when the input has the header, so t is 0 to 2. Less the header length
        // it is negative, position_for finds no name, and the jump is dropped.
        if (t < first_) return position_for(t);
        // The first unit that starts after t, less one, is the unit holding t. There is always
        // one, since t lies from first_ up to but not including total_ here.
        auto after = std::upper_bound(units_.begin(), units_.end(), t,
                                      [](std::int64_t a, const Unit& u) { return a < u.address; });
        auto k = static_cast<std::size_t>(after - units_.begin()) - 1;
        // Checked before the label case, because a raw word is only a comment in the text and
        // nothing is assembled there to point at.
        if (units_[k].raw) return {};
        // The value is an index into the current units, so it goes stale when a split inserts
        // more.
        if (t == units_[k].address) return {TargetName::Kind::label, static_cast<std::int64_t>(k)};
        if (is_three_word_form(units_[k])) return {TargetName::Kind::none, 0, static_cast<std::int64_t>(k)};
        // Inside another longer instruction no label can stand, so the distance from its start is
        // kept. If the unit at 10 is assembled at 9, target 11 becomes 10, and position_for looks
        // for an instruction stored at address 7.
        return position_for(assembled_[k] + (t - units_[k].address));
    }

    std::int64_t end_position() const { return end_position_; }

private:
    struct Start {
        std::int64_t address, position, unit;
    };

    // "$n" is the address stored for position n plus the header length.
    TargetName position_for(std::int64_t assembled_target) const {
        std::int64_t stored = assembled_target - kHeaderLength;
        if (stored < 0) return {};
        // Each header line is one word, so below the header length address and position are the
        // same number.
        if (stored < kHeaderLength) return {TargetName::Kind::position, stored};  // header positions
        // The position just past the last instruction. When it is used, disassemble() writes the
        // end label as well.
        if (stored == end_address_) return {TargetName::Kind::position, end_position_};
        auto after = std::upper_bound(starts_.begin(), starts_.end(), stored,
                                      [](std::int64_t a, const Start& s) { return a < s.address; });
        // The first instruction is stored at the header length and smaller values have returned
        // above, so this is reached only when no instruction is left.
        if (after == starts_.begin()) return {};
        const Start& s = *(after - 1);
        if (s.address == stored) return {TargetName::Kind::position, s.position};
        const Unit& u = units_[static_cast<std::size_t>(s.unit)];
        // The bound on the unit's length matters for the last instruction, where `stored` may lie
        // far past the end. Splitting would not help there, and the target stays without a name.
        if (stored < s.address + u.words && is_three_word_form(u)) return {TargetName::Kind::none, 0, s.unit};
        return {};
    }

    const std::vector<Unit>& units_;
    std::int64_t first_, total_;
    std::vector<std::int64_t> assembled_;
    std::vector<Start> starts_;  // of the instructions, in order
    std::int64_t end_address_ = 0, end_position_ = 0;
};

// Writes a three-word jump as its one-word base and two nops: the same words,
// with labels and "$" positions of their own for the zero words.
void split_three_word_form(std::vector<Unit>& units, std::size_t k) {
    const auto& set = isa::InstructionSet::builtin();
    // A copy, because the entry's length is overwritten just below and the insertion may move the
    // vector's memory.
    Unit u = units[k];
    // Only the class changes. The decoded values and kinds stay, so the jump keeps its target.
    units[k].instruction.cls = &set.at(u.instruction.cls->encoder_base);
    units[k].words = 1;
    std::vector<Unit> zeros;
    // A jump at 20 becomes the base at 20 and nops at 21 and 22, so the units still cover the same
    // words.
    for (std::int64_t w = 1; w < u.words; ++w) {
        Unit zero{u.address + w, 1, false, {}, {}};
        zero.instruction.cls = set.find("nop");
        zeros.push_back(zero);
    }
    // Every unit after k moves up by two, which is why the caller splits from the highest index
    // down.
    units.insert(units.begin() + static_cast<std::ptrdiff_t>(k) + 1, zeros.begin(), zeros.end());
}

// The slot must have a kind, which the caller checks. A target must have been named; disassemble()
// makes sure of that by dropping the instructions whose targets could not be.
std::string operand_text(const isa::DecodedInstruction& d, std::size_t slot, const TargetName& target,
                         const std::vector<Unit>& units, std::int64_t total) {
    Number v = d.values[slot];
    switch (*d.kinds[slot]) {
        case isa::Resolve::reg: return register_name(v);
        case isa::Resolve::event: return event_expression(v);
        case isa::Resolve::imm: return decimal(v);
        case isa::Resolve::cache: return "&" + decimal(v);
        case isa::Resolve::target:
            switch (target.kind) {
                case TargetName::Kind::label:
                    // Labels are spelled with the input address, not the assembled one, so they
                    // are distinct and do not change when the layout does.
                    return ".L" + std::to_string(units[static_cast<std::size_t>(target.value)].address);
                case TargetName::Kind::end_label: return ".L" + std::to_string(total);
                case TargetName::Kind::position: return "$" + std::to_string(target.value);
                case TargetName::Kind::none: break;
            }
            break;
    }
    return {};
}

std::string raw_words(const std::vector<std::uint64_t>& words) {
    std::string out;
    for (std::uint64_t w : words) {
        if (!out.empty()) out += ' ';
        out += hex_word(w);
    }
    return out;
}

}  // namespace

// Works in stages: words are decoded into units, units are split or dropped until each remaining
// jump target has a name, and only then is text written. Nothing can be emitted earlier, since a
// later jump may still need a label in front of an earlier unit.
Disassembly disassemble(std::string_view machine_code) {
    Disassembly result;
    const std::size_t word_count = machine_code.size() / asmcore::kWordBytes;
    std::vector<std::uint64_t> words(word_count);
    for (std::size_t i = 0; i < word_count; ++i) words[i] = word_at(machine_code, i * asmcore::kWordBytes);
    const auto total = static_cast<std::int64_t>(word_count);

    const auto& header = header_words();
    // The check for an empty header is needed: comparing no words at all would succeed and make
    // any input seem to have one.
    bool has_header = !header.empty() && words.size() >= header.size() &&
                      std::equal(header.begin(), header.end(), words.begin());
    std::int64_t first = has_header ? static_cast<std::int64_t>(header.size()) : 0;
    if (!has_header)
        result.warnings.push_back("the input does not begin with the header words; "
                                  "assembling the text puts them in front");

    std::vector<Unit> units;
    for (std::int64_t at = first; at < total;) {
        std::span<const std::uint64_t> rest(words.data() + at, words.size() - static_cast<std::size_t>(at));
        isa::DecodeResult r = isa::decode_instruction(rest);
        if (r.status == isa::DecodeResult::Status::decoded) {
            units.push_back({at, r.instruction.cls->abi_count, false, r.instruction, {}});
        } else {
            // The operation number is the word's top byte, the last of its eight bytes in the
            // input. Only this one word becomes raw, and decoding resumes at the next.
            std::string op = hex_byte(static_cast<unsigned>(words[static_cast<std::size_t>(at)] >> 56));
            units.push_back({at, 1, true, {},
                             r.status == isa::DecodeResult::Status::unknown_operation
                                 ? "unknown operation number " + op
                                 : "no instruction with operation number " + op + " encodes these bits"});
        }
        at += units.back().words;
    }

    // Splitting a jump or dropping an instruction moves the "$" positions
    // after it, so naming is repeated until every remaining target has a name.
    // Both only ever grow, so this ends.
    while (true) {
        TargetNaming naming(units, first, total);
        std::vector<std::size_t> splits;
        bool dropped = false;
        // `units` must not change size during this loop, as both the loop and `naming` refer into
        // it. Splits are therefore collected and carried out afterwards.
        for (Unit& u : units) {
            if (u.raw) continue;
            for (std::size_t s = 0; s < isa::kMaxSlots; ++s) {
                if (!is_target(u.instruction, s)) continue;
                TargetName n = naming.name(u.instruction.values[s]);
                if (n.kind != TargetName::Kind::none) continue;
                if (n.split >= 0) {
                    splits.push_back(static_cast<std::size_t>(n.split));
                    continue;
                }
                u.raw = true;
                // The decoded values stay in a dropped unit, so the target can still be quoted
                // here.
                u.reason = "jump target " + decimal(u.instruction.values[s]) +
                           " is reached by no label or \"$\" position";
                dropped = true;
                break;
            }
        }
        // Several jumps may ask for the same split, so duplicates go first. From {5, 2, 5} remain
        // 2 and 5, and 5 is split first, because splitting 2 would move it to 7. The test in the
        // loop passes over a unit that was dropped after its split was asked for.
        std::sort(splits.begin(), splits.end());
        splits.erase(std::unique(splits.begin(), splits.end()), splits.end());
        for (auto it = splits.rbegin(); it != splits.rend(); ++it)
            if (is_three_word_form(units[*it])) split_three_word_form(units, *it);
        // The loop ends only after a pass that changed nothing, so the naming built next gives
        // every remaining target a name.
        if (!dropped && splits.empty()) break;
    }

    TargetNaming naming(units, first, total);
    std::vector<std::vector<TargetName>> names(units.size());
    std::vector<bool> labelled(units.size(), false);
    bool end_label = false;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        if (u.raw) continue;
        // Raw units keep an empty list, since their operands are never written.
        names[i].resize(isa::kMaxSlots);
        for (std::size_t s = 0; s < isa::kMaxSlots; ++s) {
            if (!is_target(u.instruction, s)) continue;
            TargetName n = naming.name(u.instruction.values[s]);
            names[i][s] = n;
            if (n.kind == TargetName::Kind::label) labelled[static_cast<std::size_t>(n.value)] = true;
            // A "$" position at the very end has no instruction of its own, so the end label is
            // written for it too.
            if (n.kind == TargetName::Kind::end_label ||
                (n.kind == TargetName::Kind::position && n.value == naming.end_position()))
                end_label = true;
        }
    }

    // The text is added to the whole before it is moved into its line; the other order would add
    // an empty string.
    auto emit = [&](std::int64_t address, std::vector<std::uint64_t> code, std::string text) {
        result.text += text;
        result.text += '\n';
        result.lines.push_back({address, std::move(code), std::move(text)});
    };

    if (has_header) {
        // Written as a comment because assembling puts the header words in front by itself.
        std::string text = "# header:";
        for (std::size_t i = 0; i < std::size(kHeaderLines); ++i)
            text += std::string(i ? "; " : " ") + std::string(kHeaderLines[i]);
        emit(0, {header.begin(), header.end()}, std::move(text));
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        auto from = words.begin() + u.address;
        std::vector<std::uint64_t> code(from, from + u.words);
        if (labelled[i]) emit(u.address, {}, ".L" + std::to_string(u.address));
        if (u.raw) {
            result.warnings.push_back("word " + std::to_string(u.address) + " (" + raw_words(code) + "): " + u.reason);
            // Built before emit() is called, which takes the words away by move.
            std::string text = "# " + raw_words(code) + ": " + u.reason;
            emit(u.address, std::move(code), std::move(text));
            continue;
        }
        const isa::DecodedInstruction& d = u.instruction;
        std::string text = d.cls->mnemonic;
        // Named operands in the order of the line, whatever their slots.
        const isa::Binding& b = *d.cls->binding;
        // If slot 0 holds operand 1 and slot 1 holds operand 0, slot 1 is written first. Slots
        // with fixed text have a negative operand and match no round.
        for (std::int8_t operand = 0; operand < static_cast<std::int8_t>(b.named); ++operand) {
            for (std::size_t s = 0; s < b.slot_count; ++s) {
                if (b.slots[s].operand != operand || !d.kinds[s]) continue;
                text += operand == 0 ? " " : ", ";
                text += operand_text(d, s, names[i].empty() ? TargetName{} : names[i][s], units, total);
            }
        }
        emit(u.address, std::move(code), std::move(text));
    }
    if (end_label) emit(total, {}, ".L" + std::to_string(total));

    // One to seven bytes are left over. They form no word, so the line carries none and the bytes
    // appear only in its text and in the warning.
    if (std::size_t partial = machine_code.size() % asmcore::kWordBytes) {
        std::string bytes;
        for (std::size_t i = machine_code.size() - partial; i < machine_code.size(); ++i) {
            char buf[4];
            std::snprintf(buf, sizeof buf, " %02X", static_cast<unsigned char>(machine_code[i]));
            bytes += buf;
        }
        std::string what = "trailing partial word of " + std::to_string(partial) + " bytes:" + bytes;
        result.warnings.push_back("word " + std::to_string(total) + ": " + what);
        emit(total, {}, "# " + what);
    }
    return result;
}

}  // namespace orrery::assembly
