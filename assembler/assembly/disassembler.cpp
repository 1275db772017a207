// The whole-program disassembly, in four phases over one small record per
// instruction: decode the words, name the jump targets, mark the
// instructions that labels name, emit the lines. A label names an
// instruction wherever it lands; a "$" position names a fixed distance past
// an instruction, so "$" targets are chosen on the layout the text will
// assemble to (raw words dropped as comments), and chosen again whenever
// another instruction has to be dropped. Operand values are not kept: an
// instruction's words are read again, its class known, when they are needed.
#include "assembler/assembly/disassembler.hpp"

#include <algorithm>
#include <cstdio>

#include "assembler/assembly/native_encoding.hpp"
#include "assembler/core/operand_names.hpp"
#include "assembler/core/program_header.hpp"
#include "assembler/core/tokens.hpp"
#include "assembler/isa/decode.hpp"

namespace orrery::assembly {
namespace {

using asmcore::Number;

using isa::kMaxWords;
constexpr auto kHeaderLength = static_cast<std::int64_t>(asmcore::kHeaderLength);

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
    static const std::vector<std::uint64_t> words = [] {
        std::vector<std::uint64_t> out;
        NoLabels none;
        asmcore::TokenList tokens;
        for (std::string_view line : asmcore::kHeaderInstructions) {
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
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(w));
    return buf;
}

std::string hex_byte(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", v);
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

// "!E0|!E3": the numbered event names of the mask's bits, lowest first,
// which read back as the same mask. The other names ("!DRED") stand for
// some of the same bits.
std::string event_expression(Number mask) {
    std::string out;
    for (const auto& event : asmcore::kEvents) {
        const std::string_view name = event.name;
        bool numbered = name.size() > 2 && name[1] == 'E' && name[2] >= '0' && name[2] <= '9';
        if (!numbered || (mask & event.value) == 0) continue;
        if (!out.empty()) out += '|';
        out += name;
    }
    return out;
}

enum class Reason : std::uint8_t { none, unknown_operation, not_encodable, unreachable_target };

// One instruction of the input, or one word no line can express.
struct Unit {
    std::int64_t address;        // in the input
    std::int64_t assembled = 0;  // in the machine code of the text, header included
    std::int64_t position = 0;   // its "$" number in the text
    std::int16_t cls = -1;       // decoded class; kept when dropped for its target
    std::uint8_t words = 1;
    Reason reason = Reason::none;  // why it is written as raw words
    std::uint8_t target_slot = 0;  // the slot of an unreachable target
    bool labelled = false;
    // Found by a naming pass, applied after it.
    bool to_split = false;
    bool to_drop = false;

    bool raw() const { return reason != Reason::none; }
};
static_assert(sizeof(Unit) <= 32, "a long input holds one unit per word");

// Slots with fixed text are left out: the line has no operand there, so nothing needs a name. A
// slot without a kind compares unequal and is left out too.
bool is_target(const isa::DecodedInstruction& d, std::size_t slot) {
    return d.kinds[slot] == isa::Resolve::target && d.cls->binding->slots[slot].operand >= 0;
}

// Where a jump target points, in the text to be assembled. A target that
// lands in the zero words of a three-word jump (or needs a "$" position
// there) asks for that jump to be written as its base and nops instead.
struct TargetName {
    enum class Kind : std::uint8_t { none, label, end_label, position } kind = Kind::none;
    std::int64_t value = 0;  // label: unit index; position: "$" number
    std::int64_t split = -1; // none: the unit to split, if that would help
};

std::string raw_words(std::span<const std::uint64_t> words) {
    std::string out;
    for (std::uint64_t w : words) {
        if (!out.empty()) out += ' ';
        out += hex_word(w);
    }
    return out;
}

class Disassembler {
public:
    Disassembler(std::string_view machine_code, DisassemblySink& sink)
        : code_(machine_code), sink_(sink),
          total_(static_cast<std::int64_t>(machine_code.size() / asmcore::kWordBytes)) {}

    bool run() { return decode() && name_targets() && mark_labels() && emit(); }

private:
    using Words = std::array<std::uint64_t, kMaxWords>;

    // Phases; each is false when the sink stopped the work.
    bool decode();
    bool name_targets();
    bool mark_labels();
    bool emit();

    bool keep_going() {
        if (--countdown_ > 0) return true;
        countdown_ = kPollWords;
        return sink_.go_on();
    }
    // Up to three words from `address` on, zeros past the end.
    Words words_at(std::int64_t address, std::int64_t count) const {
        Words w{};
        for (std::int64_t i = 0; i < count && address + i < total_; ++i)
            w[static_cast<std::size_t>(i)] = word_at(code_, static_cast<std::size_t>(address + i) * asmcore::kWordBytes);
        return w;
    }
    const isa::InstructionClass& class_of(const Unit& u) const { return set_.at(u.cls); }
    isa::DecodedInstruction instruction(const Unit& u) const {
        Words w = words_at(u.address, u.words);
        return isa::decode_known(class_of(u), std::span<const std::uint64_t>(w.data(), u.words));
    }
    bool is_three_word_form(const Unit& u) const { return !u.raw() && class_of(u).format->extends_base; }
    bool reads_targets(const Unit& u) const { return !u.raw() && class_of(u).uses_labels; }

    void lay_out();
    // Writes three-word jumps marked to_split as their base and nops.
    void split_marked();
    TargetName name(Number target) const;
    TargetName position_for(std::int64_t assembled_target) const;
    std::string operand_text(const isa::DecodedInstruction& d, std::size_t slot) const;
    std::string reason_text(const Unit& u) const;
    bool emit_line(std::int64_t address, std::span<const std::uint64_t> words, std::string_view text) {
        return sink_.line(address, words, text);
    }

    std::string_view code_;
    DisassemblySink& sink_;
    const isa::InstructionSet& set_ = isa::InstructionSet::builtin();
    const std::int64_t total_;  // whole words
    std::int64_t first_ = 0;    // the first word after the header
    bool has_header_ = false;
    std::vector<Unit> units_;
    std::int64_t end_address_ = 0, end_position_ = 0;  // of the text, as laid out
    bool end_label_ = false;
    std::int64_t countdown_ = kPollWords;
};

bool Disassembler::decode() {
    const auto& header = header_words();
    const auto header_size = static_cast<std::int64_t>(header.size());
    has_header_ = !header.empty() && total_ >= header_size;
    for (std::int64_t i = 0; has_header_ && i < header_size; ++i)
        has_header_ = word_at(code_, static_cast<std::size_t>(i) * asmcore::kWordBytes) == header[static_cast<std::size_t>(i)];
    first_ = has_header_ ? header_size : 0;
    if (!has_header_ && !sink_.warning("word 0: the input does not begin with the header words; "
                                       "assembling the text puts them in front"))
        return false;

    // One unit per word at most, splitting included: reserved at once, so a
    // long input's units are never copied while they grow.
    units_.reserve(static_cast<std::size_t>(total_ - first_));
    for (std::int64_t at = first_; at < total_;) {
        if (!keep_going()) return false;
        const std::int64_t available = std::min<std::int64_t>(total_ - at, kMaxWords);
        Words w = words_at(at, available);
        isa::DecodeResult r = isa::decode_instruction(std::span<const std::uint64_t>(w.data(), static_cast<std::size_t>(available)));
        Unit u{at};
        if (r.status == isa::DecodeResult::Status::decoded) {
            u.cls = static_cast<std::int16_t>(r.instruction.cls->index);
            u.words = static_cast<std::uint8_t>(r.instruction.cls->abi_count);
        } else {
            u.reason = r.status == isa::DecodeResult::Status::unknown_operation ? Reason::unknown_operation
                                                                                 : Reason::not_encodable;
        }
        units_.push_back(u);
        at += u.words;
    }
    return true;
}

// The text's layout: raw units take no words in it.
void Disassembler::lay_out() {
    std::int64_t address = kHeaderLength, position = kHeaderLength;
    for (Unit& u : units_) {
        u.assembled = address;
        u.position = position;
        if (u.raw()) continue;
        address += u.words;
        ++position;
    }
    end_address_ = address;
    end_position_ = position;
}

// Splitting a jump or dropping an instruction moves the "$" positions after
// it, so naming is repeated until every remaining target has a name. Each
// pass names every target on one layout; the drops and splits it finds
// apply after it. Both only ever grow, so this ends.
bool Disassembler::name_targets() {
    while (true) {
        lay_out();
        bool changed = false;
        for (Unit& u : units_) {
            if (!keep_going()) return false;
            if (!reads_targets(u)) continue;
            isa::DecodedInstruction d = instruction(u);
            for (std::size_t s = 0; s < isa::kMaxSlots; ++s) {
                if (!is_target(d, s)) continue;
                TargetName n = name(d.values[s]);
                if (n.kind != TargetName::Kind::none) continue;
                changed = true;
                if (n.split >= 0) {
                    units_[static_cast<std::size_t>(n.split)].to_split = true;
                    continue;
                }
                u.to_drop = true;
                u.target_slot = static_cast<std::uint8_t>(s);
                break;
            }
        }
        if (!changed) return true;
        for (Unit& u : units_) {
            if (!u.to_drop) continue;
            u.reason = Reason::unreachable_target;
            u.to_drop = false;
        }
        split_marked();
    }
}

void Disassembler::split_marked() {
    std::size_t extra = 0;
    for (Unit& u : units_) {
        if (u.to_split && !is_three_word_form(u)) u.to_split = false;  // dropped meanwhile
        if (u.to_split) extra += u.words - 1u;
    }
    if (extra == 0) return;
    // In place from the back: the units only move up, into room reserved.
    const std::size_t old_size = units_.size();
    units_.resize(old_size + extra);
    std::size_t to = units_.size();
    for (std::size_t from = old_size; from-- > 0;) {
        Unit u = units_[from];
        if (u.to_split) {
            for (std::int64_t w = u.words - 1; w >= 1; --w) {
                Unit zero{u.address + w};
                zero.cls = static_cast<std::int16_t>(set_.find("nop")->index);
                units_[--to] = zero;
            }
            u.cls = static_cast<std::int16_t>(class_of(u).encoder_base);
            u.words = 1;
            u.to_split = false;
        }
        units_[--to] = u;
    }
}

TargetName Disassembler::name(Number target) const {
    if (target < 0) return {};
    auto t = static_cast<std::int64_t>(std::min<Number>(target, Number(1) << 62));
    if (t == total_) return {TargetName::Kind::end_label, 0};
    if (t > total_) return position_for(end_address_ + (t - total_));
    if (t < first_) return position_for(t);
    auto after = std::upper_bound(units_.begin(), units_.end(), t,
                                  [](std::int64_t a, const Unit& u) { return a < u.address; });
    auto k = static_cast<std::size_t>(after - units_.begin()) - 1;
    const Unit& u = units_[k];
    if (u.raw()) return {};
    if (t == u.address) return {TargetName::Kind::label, static_cast<std::int64_t>(k)};
    if (is_three_word_form(u)) return {TargetName::Kind::none, 0, static_cast<std::int64_t>(k)};
    return position_for(u.assembled + (t - u.address));
}

// "$n" is the address stored for position n plus the header length.
TargetName Disassembler::position_for(std::int64_t assembled_target) const {
    std::int64_t stored = assembled_target - kHeaderLength;
    if (stored < 0) return {};
    if (stored < kHeaderLength) return {TargetName::Kind::position, stored};  // header positions
    if (stored == end_address_) return {TargetName::Kind::position, end_position_};
    // The last unit placed at or before it; raw units take no room, so it
    // is an instruction unless `stored` lies past the end.
    auto after = std::upper_bound(units_.begin(), units_.end(), stored,
                                  [](std::int64_t a, const Unit& u) { return a < u.assembled; });
    if (after == units_.begin()) return {};
    const Unit& u = *(after - 1);
    if (u.raw()) return {};
    if (u.assembled == stored) return {TargetName::Kind::position, u.position};
    if (stored < u.assembled + u.words && is_three_word_form(u))
        return {TargetName::Kind::none, 0, static_cast<std::int64_t>(&u - units_.data())};
    return {};
}

bool Disassembler::mark_labels() {
    for (const Unit& u : units_) {
        if (!keep_going()) return false;
        if (!reads_targets(u)) continue;
        isa::DecodedInstruction d = instruction(u);
        for (std::size_t s = 0; s < isa::kMaxSlots; ++s) {
            if (!is_target(d, s)) continue;
            TargetName n = name(d.values[s]);
            if (n.kind == TargetName::Kind::label) units_[static_cast<std::size_t>(n.value)].labelled = true;
            if (n.kind == TargetName::Kind::end_label ||
                (n.kind == TargetName::Kind::position && n.value == end_position_))
                end_label_ = true;
        }
    }
    return true;
}

std::string Disassembler::operand_text(const isa::DecodedInstruction& d, std::size_t slot) const {
    Number v = d.values[slot];
    switch (*d.kinds[slot]) {
        case isa::Resolve::reg: return register_name(v);
        case isa::Resolve::event: return event_expression(v);
        case isa::Resolve::imm: return decimal(v);
        case isa::Resolve::cache: return "&" + decimal(v);
        case isa::Resolve::target: {
            TargetName target = name(v);
            switch (target.kind) {
                case TargetName::Kind::label:
                    return ".L" + std::to_string(units_[static_cast<std::size_t>(target.value)].address);
                case TargetName::Kind::end_label: return ".L" + std::to_string(total_);
                case TargetName::Kind::position: return "$" + std::to_string(target.value);
                case TargetName::Kind::none: break;
            }
            break;
        }
    }
    return {};
}

std::string Disassembler::reason_text(const Unit& u) const {
    std::string op = hex_byte(static_cast<unsigned>(word_at(code_, static_cast<std::size_t>(u.address) * asmcore::kWordBytes) >> 56));
    switch (u.reason) {
        case Reason::unknown_operation: return "unknown operation number " + op;
        case Reason::not_encodable: return "no instruction with operation number " + op + " encodes these bits";
        case Reason::unreachable_target:
            return "jump target " + decimal(instruction(u).values[u.target_slot]) +
                   " is reached by no label or \"$\" position";
        case Reason::none: break;
    }
    return {};
}

bool Disassembler::emit() {
    if (has_header_) {
        std::string text = "# header:";
        for (std::size_t i = 0; i < std::size(asmcore::kHeaderInstructions); ++i)
            text += std::string(i ? "; " : " ") + std::string(asmcore::kHeaderInstructions[i]);
        if (!emit_line(0, header_words(), text)) return false;
    }
    std::string text;
    for (const Unit& u : units_) {
        if (!keep_going()) return false;
        Words w = words_at(u.address, u.words);
        std::span<const std::uint64_t> code(w.data(), u.words);
        if (u.labelled && !emit_line(u.address, {}, ".L" + std::to_string(u.address))) return false;
        if (u.raw()) {
            std::string shown = raw_words(code), reason = reason_text(u);
            if (!sink_.warning("word " + std::to_string(u.address) + " (" + shown + "): " + reason) ||
                !emit_line(u.address, code, "# " + shown + ": " + reason))
                return false;
            continue;
        }
        const isa::DecodedInstruction d = instruction(u);
        text.assign(d.cls->mnemonic);
        // Named operands in the order of the line, whatever their slots.
        const isa::Binding& b = *d.cls->binding;
        for (std::int8_t operand = 0; operand < static_cast<std::int8_t>(b.named); ++operand) {
            for (std::size_t s = 0; s < b.slot_count; ++s) {
                if (b.slots[s].operand != operand || !d.kinds[s]) continue;
                text += operand == 0 ? " " : ", ";
                text += operand_text(d, s);
            }
        }
        if (!emit_line(u.address, code, text)) return false;
    }
    if (end_label_ && !emit_line(total_, {}, ".L" + std::to_string(total_))) return false;

    if (std::size_t partial = code_.size() % asmcore::kWordBytes) {
        std::string bytes;
        for (std::size_t i = code_.size() - partial; i < code_.size(); ++i) {
            char buf[4];
            std::snprintf(buf, sizeof buf, " %02x", static_cast<unsigned char>(code_[i]));
            bytes += buf;
        }
        std::string what = "trailing partial word of " + std::to_string(partial) + " bytes:" + bytes;
        if (!sink_.warning("word " + std::to_string(total_) + ": " + what) || !emit_line(total_, {}, "# " + what))
            return false;
    }
    return true;
}

class CollectingSink final : public DisassemblySink {
public:
    explicit CollectingSink(Disassembly& out) : out_(out) {}
    bool line(std::int64_t address, std::span<const std::uint64_t> words, std::string_view text) override {
        out_.lines.push_back({address, {words.begin(), words.end()}, std::string(text)});
        out_.text += text;
        out_.text += '\n';
        return true;
    }
    bool warning(std::string_view text) override {
        out_.warnings.emplace_back(text);
        return true;
    }

private:
    Disassembly& out_;
};

}  // namespace

bool disassemble(std::string_view machine_code, DisassemblySink& sink) {
    return Disassembler(machine_code, sink).run();
}

Disassembly disassemble(std::string_view machine_code) {
    Disassembly result;
    CollectingSink sink(result);
    disassemble(machine_code, sink);
    return result;
}

}  // namespace orrery::assembly
