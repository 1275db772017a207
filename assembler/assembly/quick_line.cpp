#include "assembler/assembly/quick_line.hpp"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler/core/ascii_text.hpp"
#include "assembler/core/number.hpp"
#include "assembler/core/operand_names.hpp"
#include "assembler/core/page_reads.hpp"
#include "assembler/isa/encode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orrery::assembly {
namespace {

// Operand values are taken below 2**40 in magnitude: the families shift by
// at most 16 bits and add a few fields, so their arithmetic stays far inside
// 64 bits and gives what exact integers would.
constexpr std::int64_t kQuickLimit = std::int64_t{1} << 40;
constexpr std::size_t kMaxFields = 16;
constexpr std::size_t kMaxSlots = 9;

enum class Read : std::uint8_t { skip, reg, reg_upper, imm, cache, target };

using Operands = std::array<std::int64_t, QuickLane::kMaxOperands>;
using Targets = std::array<std::string_view, QuickLane::kMaxOperands>;

// A field's place in its word and its letter's range.
struct PackedField {
    std::uint8_t word;
    std::uint8_t shift;  // bits from the word's lowest byte
    std::uint64_t mask;  // its width's bits
    std::int64_t low;
    std::uint64_t span;  // high - low: one unsigned compare checks the range
};

}  // namespace

// How a class's operands are read and its fields packed, worked out once by
// running its encoder on a probe that notes what each binding slot is
// resolved as.
struct QuickPlan {
    using Pack = bool (*)(const isa::InstructionClass&, const QuickPlan&, const Operands&, const Targets&,
                          const LabelLookup*, std::int64_t header_length, std::uint8_t* out);
    bool usable = false;
    Pack pack = nullptr;  // the class's encoder, compiled for its context alone
    std::uint8_t named = 0;
    std::array<Read, QuickLane::kMaxOperands> reads{};
    std::array<std::int8_t, kMaxSlots> slot_operand{};  // -1: the slot's fixed text
    std::array<std::int64_t, kMaxSlots> slot_fixed{};
    std::uint8_t field_count = 0;
    std::uint8_t words = 0;
    std::array<PackedField, kMaxFields> fields{};
    std::array<std::int64_t, isa::kConstantCount> constants{};  // the class's, 0 where it has none
    bool keepable = false;          // its operands fit in a QuickLane::Kept
    std::int8_t kept_target = -1;   // the operand read as a jump target, if any
};

namespace {

using Plan = QuickPlan;

// A literal as the general reader reads it, when within the quick range.
bool read_number(std::string_view text, std::int64_t& value) {
    auto read = asmcore::read_immediate(text);
    if (read.status != asmcore::ReadStatus::ok || read.value >= kQuickLimit || read.value <= -kQuickLimit)
        return false;
    value = static_cast<std::int64_t>(read.value);
    return true;
}

class Probe {
public:
    using Int = std::int64_t;
    Probe(const isa::InstructionClass& cls, Plan& plan) : cls_(cls), plan_(plan) {}

    Int lit(long long v) const { return v; }
    Int lit_unsigned(unsigned long long v) {
        if (v > static_cast<unsigned long long>(std::numeric_limits<Int>::max())) ok_ = false;
        return 0;
    }
    Int reg(int slot) { return note(slot, cls_.binding->slots[static_cast<std::size_t>(slot)].upper ? Read::reg_upper : Read::reg); }
    Int imm(int slot) { return note(slot, Read::imm); }
    Int cache(int slot) { return note(slot, Read::cache); }
    Int event(int) { return refuse(); }
    Int target(int slot) { return note(slot, Read::target); }
    Int constant(isa::Constant) const { return 0; }
    void fields(std::initializer_list<Int> values) { count_ += values.size(); }
    void extend_with_zero_words() {
        isa::encode(isa::InstructionSet::builtin().at(cls_.encoder_base).encoder, *this);
        count_ += cls_.layout.count * static_cast<std::size_t>(cls_.abi_count - 1);
    }

    bool ok() const { return ok_; }
    std::size_t field_count() const { return count_; }

private:
    Int refuse() {
        ok_ = false;
        return 0;
    }
    Int note(int slot_index, Read read) {
        auto index = static_cast<std::size_t>(slot_index);
        if (index >= kMaxSlots) return refuse();
        const isa::Slot& slot = cls_.binding->slots[index];
        if (slot.operand < 0) {  // a fixed text, read now
            std::int64_t v = 0;
            std::string_view text = slot.fixed ? slot.fixed : "";
            if (read == Read::reg || read == Read::reg_upper) {
                auto n = asmcore::register_number(text);
                if (!n || slot.upper) return refuse();
                v = *n;
            } else if (read == Read::target) {
                return refuse();
            } else if (read == Read::cache) {
                if (text.empty() || text[0] != '&' || !read_number(text.substr(1), v)) return refuse();
            } else if (text.empty() || text[0] == '!' || !read_number(text, v)) {
                return refuse();
            }
            plan_.slot_operand[index] = -1;
            plan_.slot_fixed[index] = v;
            return 0;
        }
        // Upper-casing changes only registers here; a literal or cache
        // address stored upper-cased is the general path's.
        auto operand = static_cast<std::size_t>(slot.operand);
        if (operand >= QuickLane::kMaxOperands || (slot.upper && read != Read::reg_upper)) return refuse();
        if (plan_.reads[operand] != Read::skip && plan_.reads[operand] != read) return refuse();
        plan_.reads[operand] = read;
        plan_.slot_operand[index] = static_cast<std::int8_t>(operand);
        return 0;
    }

    const isa::InstructionClass& cls_;
    Plan& plan_;
    std::size_t count_ = 0;
    bool ok_ = true;
};

Plan::Pack pack_for(isa::Encoder e);

std::vector<Plan> make_plans() {
    const auto& set = isa::InstructionSet::builtin();
    std::vector<Plan> plans(set.classes().size());
    for (const auto& cls : set.classes()) {
        Plan& plan = plans[static_cast<std::size_t>(cls.index)];
        auto style = cls.binding->style;
        // Section and comment markers and refused lines are the general path's.
        if ((style != isa::BindStyle::store && style != isa::BindStyle::ignore) ||
            cls.index == set.comment_flag() || cls.index == set.section_flag() || cls.abi_count < 0)
            continue;
        plan.named = cls.binding->named;
        Probe probe(cls, plan);
        isa::encode(cls.encoder, probe);
        std::size_t count = cls.layout.count * static_cast<std::size_t>(cls.abi_count);
        if (!probe.ok() || probe.field_count() != count || count > kMaxFields) continue;
        // Each word's fields fill its eight bytes exactly, so that a field
        // lies within its word.
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < cls.layout.count; ++i) bytes += cls.layout.fields[i]->width;
        if (bytes != asmcore::kWordBytes) continue;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const asmcore::FieldLetter& letter = *cls.layout.fields[i % cls.layout.count];
            if (i % cls.layout.count == 0) offset = 0;
            auto clamp = [](asmcore::Number v) {
                if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
                if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
                return static_cast<std::int64_t>(v);
            };
            std::int64_t low = clamp(letter.low);
            std::uint64_t mask = letter.width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * letter.width)) - 1;
            plan.fields[i] = PackedField{static_cast<std::uint8_t>(i / cls.layout.count), static_cast<std::uint8_t>(8 * offset),
                                         mask, low,
                                         static_cast<std::uint64_t>(clamp(letter.high)) - static_cast<std::uint64_t>(low)};
            offset += letter.width;
        }
        plan.words = static_cast<std::uint8_t>(cls.abi_count);
        plan.field_count = static_cast<std::uint8_t>(count);
        plan.pack = pack_for(cls.encoder);
        plan.keepable = true;
        for (std::size_t k = 0; k < QuickLane::kMaxOperands; ++k) {
            if (plan.reads[k] == Read::skip) continue;
            if (k >= QuickLane::kKeptOperands || (plan.reads[k] == Read::target && plan.kept_target >= 0))
                plan.keepable = false;
            else if (plan.reads[k] == Read::target)
                plan.kept_target = static_cast<std::int8_t>(k);
        }
        for (std::size_t k = 0; k < isa::kConstantCount; ++k) {
            const auto& v = cls.constants[k];
            plan.constants[k] = v ? static_cast<std::int64_t>(*v) : 0;
        }
        plan.usable = plan.pack != nullptr;
    }
    return plans;
}

const Plan* plans() {
    static const std::vector<Plan> all = make_plans();
    return all.data();
}

}  // namespace

// The registration keys of up to eight characters, found by their bytes as
// written: one load, one multiply and a compare for a mnemonic in lower
// case, as nearly every line writes it. Anything else is looked up by
// find_mnemonic, which also folds case.
class QuickMnemonics {
public:
    explicit QuickMnemonics(const isa::InstructionSet& set) {
        for (const auto& cls : set.classes()) {
            std::string_view key = cls.key;
            if (key.empty() || key.size() > 8) continue;
            std::uint64_t bits = 0;
            std::memcpy(&bits, key.data(), key.size());
            if constexpr (std::endian::native != std::endian::little) bits = __builtin_bswap64(bits);
            std::size_t i = slot_of(bits);
            while (slots_[i].cls) i = (i + 1) % kSlots;
            slots_[i] = {bits, static_cast<std::uint8_t>(key.size()), &cls};
        }
    }

    // The class whose key is exactly `token`; null when there is none of up
    // to eight characters (find_mnemonic may still know the token).
    const isa::InstructionClass* find(std::string_view token) const {
        std::size_t n = token.size();
        if constexpr (std::endian::native == std::endian::little) {
            if (n - 1 < 8 && asmcore::within_page(token.data(), 8)) {
                std::uint64_t bits = asmcore::load_8(token.data()) & (~std::uint64_t{0} >> (64 - 8 * n));
                for (std::size_t i = slot_of(bits); slots_[i].cls; i = (i + 1) % kSlots)
                    if (slots_[i].bits == bits && slots_[i].length == n) return slots_[i].cls;
            }
        }
        return nullptr;
    }

private:
    static constexpr std::size_t kSlots = 512;  // a quarter full at most
    static std::size_t slot_of(std::uint64_t bits) { return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 55); }
    struct Slot {
        std::uint64_t bits = 0;
        std::uint8_t length = 0;
        const isa::InstructionClass* cls = nullptr;
    };
    std::array<Slot, kSlots> slots_{};
};

namespace {

const QuickMnemonics* mnemonics() {
    static const QuickMnemonics table(isa::InstructionSet::builtin());
    return &table;
}

// The encoders' context once the operands are read: every resolver returns
// the value read for its slot.
class Values {
public:
    using Int = std::int64_t;
    Values(const isa::InstructionClass& cls, const Plan& plan, const Operands& v, const Targets& targets,
           const LabelLookup* labels, std::int64_t header_length)
        : cls_(cls), plan_(plan), values_(v), targets_(targets), labels_(labels), header_length_(header_length) {
        // Two words set apart: a loop over all would be a string store,
        // slow to start for the one or two words nearly every class has.
        words_[0] = words_[1] = 0;
        for (std::size_t w = 2; w < plan.words; ++w) words_[w] = 0;
    }

    Int lit(long long v) const { return v; }
    Int lit_unsigned(unsigned long long v) const { return static_cast<Int>(v); }  // the probe saw it fit
    Int reg(int slot) const { return at(slot); }
    Int imm(int slot) const { return at(slot); }
    Int cache(int slot) const { return at(slot); }
    Int event(int) const { return 0; }   // never: the probe refused the class
    // A jump target as the general path reads it, when it is written in
    // lower case and found.
    Int target(int slot) {
        std::string_view text = targets_[static_cast<std::size_t>(plan_.slot_operand[static_cast<std::size_t>(slot)])];
        if (!labels_ || text.empty() || (text[0] != '$' && text[0] != '.') || asmcore::has_ascii_upper(text)) {
            fits_ = false;
            return 0;
        }
        auto found = labels_->find(text);
        if (found.status != LabelLookup::Status::found || found.address >= kQuickLimit || found.address <= -kQuickLimit) {
            fits_ = false;
            return 0;
        }
        return text[0] == '$' ? found.address + header_length_ : found.address;
    }
    Int constant(isa::Constant k) const { return plan_.constants[static_cast<std::size_t>(k)]; }
    // Packs as the encoder hands the fields over: a value in its letter's
    // range, cut to its width, in its place in the word. Taken as an array,
    // the count is known where the encoder is inlined and the loop unrolls.
    template <std::size_t N>
    void fields(const Int (&values)[N]) {
#pragma GCC unroll 16
        for (std::size_t i = 0; i < N; ++i) {  // the probe counted them: no more than field_count
            const PackedField& f = plan_.fields[count_ + i];
            auto v = static_cast<std::uint64_t>(values[i]);
            fits_ &= v - static_cast<std::uint64_t>(f.low) <= f.span;
            words_[f.word] |= (v & f.mask) << f.shift;
        }
        count_ += N;
    }
    struct NoFields {};
    void fields(NoFields) {}
    void extend_with_zero_words() {
        isa::encode(isa::InstructionSet::builtin().at(cls_.encoder_base).encoder, *this);
        while (count_ < plan_.field_count) fields({0});
    }
    bool fits() const { return fits_; }
    // The words, little-endian, at `out`.
    void write(std::uint8_t* out) const {
        for (std::size_t w = 0; w < plan_.words; ++w) {
            std::uint64_t bits = words_[w];
            if constexpr (std::endian::native != std::endian::little) bits = __builtin_bswap64(bits);
            std::memcpy(out + 8 * w, &bits, 8);
        }
    }

private:
    Int at(int slot) const {
        auto operand = plan_.slot_operand[static_cast<std::size_t>(slot)];
        return operand >= 0 ? values_[static_cast<std::size_t>(operand)] : plan_.slot_fixed[static_cast<std::size_t>(slot)];
    }
    const isa::InstructionClass& cls_;
    const Plan& plan_;
    const Operands& values_;
    const Targets& targets_;
    const LabelLookup* labels_;
    std::int64_t header_length_;
    std::uint64_t words_[kMaxFields];
    std::size_t count_ = 0;
    bool fits_ = true;
};

// One packing function per encoder: with the encoder a constant, its
// dispatch folds away and the fields' count and order are known, so that
// counters and packed words stay in registers.
template <isa::Encoder E>
[[gnu::flatten]] bool pack(const isa::InstructionClass& cls, const Plan& plan, const Operands& values,
                           const Targets& targets, const LabelLookup* labels, std::int64_t header_length,
                           std::uint8_t* out) {
    Values ctx(cls, plan, values, targets, labels, header_length);
    isa::encode(E, ctx);
    if (!ctx.fits()) return false;
    ctx.write(out);
    return true;
}

constexpr std::size_t kEncoders = static_cast<std::size_t>(isa::Encoder::capi16) + 1;

template <std::size_t... E>
constexpr std::array<Plan::Pack, kEncoders> pack_table(std::index_sequence<E...>) {
    return {&pack<static_cast<isa::Encoder>(E)>...};
}

constexpr std::array<Plan::Pack, kEncoders> kPacks = pack_table(std::make_index_sequence<kEncoders>{});

Plan::Pack pack_for(isa::Encoder e) {
    auto index = static_cast<std::size_t>(e);
    return index < kEncoders ? kPacks[index] : nullptr;
}

constexpr std::array<std::uint8_t, 256> kHexDigits = [] {
    std::array<std::uint8_t, 256> t{};
    for (auto& d : t) d = 255;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    return t;
}();

constexpr std::uint64_t kBytes(std::uint8_t b) { return 0x0101010101010101ULL * b; }

// Whether each byte in `region` lies in [low, high] (ASCII bytes only).
inline std::uint64_t bytes_outside(std::uint64_t x, std::uint8_t low, std::uint8_t high, std::uint64_t region) {
    std::uint64_t below = (x | kBytes(0x80)) - kBytes(low);         // high bit clear: byte < low
    std::uint64_t above = (x | kBytes(0x80)) - kBytes(high + 1);   // high bit set: byte <= high
    return (~below | above | x) & kBytes(0x80) & region;
}

// Up to eight digits at once, each in a byte of a little-endian word with
// the first (most significant) in the lowest byte; the digits are moved to
// the top and the bytes below them read as leading zeros.
bool decimal_word(std::uint64_t x, std::size_t n, std::uint64_t& value) {
    unsigned shift = static_cast<unsigned>(8 * (8 - n));
    x <<= shift;
    std::uint64_t region = ~std::uint64_t{0} << shift;
    if (bytes_outside(x, '0', '9', region)) return false;
    x = (x & kBytes(0x0F)) * 2561 >> 8;
    x = (x & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
    value = (x & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32;
    return true;
}

bool hex_word(std::uint64_t x, std::size_t n, std::uint64_t& value) {
    unsigned shift = static_cast<unsigned>(8 * (8 - n));
    x <<= shift;
    std::uint64_t region = ~std::uint64_t{0} << shift;
    std::uint64_t not_digit = bytes_outside(x, '0', '9', region);
    std::uint64_t not_letter = bytes_outside(x | kBytes(0x20), 'a', 'f', region);
    if (not_digit & not_letter) return false;
    std::uint64_t letters = (not_digit >> 7) & region;  // 1 in each letter byte
    x = (x & kBytes(0x0F)) + letters * 9;
    x = ((x << 4) | (x >> 8)) & 0x00FF00FF00FF00FFULL;
    x = ((x << 8) | (x >> 16)) & 0x0000FFFF0000FFFFULL;
    value = ((x << 16) | (x >> 32)) & 0xFFFFFFFFULL;
    return true;
}

// Short decimal and "0x" literals directly, eight digits at a time where
// the word can be read whole; every other notation through the general
// reader.
bool read_literal(std::string_view text, std::int64_t& value) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t v = 0;
    const bool hex = n >= 3 && p[0] == '0' && p[1] == 'x';
    if constexpr (std::endian::native == std::endian::little) {
        if (hex ? n <= 10 && asmcore::within_page(p + 2, 8) && hex_word(asmcore::load_8(p + 2), n - 2, v)
                : n >= 1 && n <= 8 && asmcore::within_page(p, 8) && decimal_word(asmcore::load_8(p), n, v)) {
            value = static_cast<std::int64_t>(v);
            return true;
        }
    }
    bool plain = n >= 1 && n <= 12;
    if (hex) {
        for (std::size_t k = 2; k < n && plain; ++k) {
            unsigned d = kHexDigits[static_cast<unsigned char>(p[k])];
            plain = d < 16;
            v = v * 16 + d;
        }
    } else {
        for (std::size_t k = 0; k < n && plain; ++k) {
            unsigned d = static_cast<unsigned char>(p[k]) - '0';
            plain = d <= 9;
            v = v * 10 + d;
        }
    }
    if (!plain) return read_number(text, value);
    value = static_cast<std::int64_t>(v);
    return value < kQuickLimit;
}

bool read_register(std::string_view text, bool upper, std::int64_t& value) {
    // "%A0" to "%A7", the usual spelling, directly; "%a3" stands for "%A3"
    // where the binding step upper-cases.
    if (text.size() == 3 && text[0] == '%' && (text[1] == 'A' || (upper && text[1] == 'a'))) {
        unsigned d = static_cast<unsigned char>(text[2]) - '0';
        if (d <= 7) {
            value = d;
            return true;
        }
    }
    char upper_text[8];
    if (upper) {  // the binding step stores the text upper-cased
        if (text.size() > sizeof upper_text) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            upper_text[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        text = std::string_view(upper_text, text.size());
    }
    auto n = asmcore::register_number(text);
    if (!n) return false;
    value = *n;
    return true;
}

// Where the separators and line feeds lie in 32 characters from `base`;
// characters at and past `end` count as line feeds.
struct Window {
    const char* base;
    std::uint32_t separators;
    std::uint32_t feeds;
};

// Reads 32 bytes from `base` when they cannot cross into another page; the
// bytes past `end` are masked off, never used. With nothing left, `base` is
// past the text and its page may not be the text's: nothing is read there.
Window scan(const char* base, const char* end) {
    auto left = static_cast<std::size_t>(end - base);
    Window w{base, 0, 0};
#if defined(__SSE2__)
    char copy[32];
    const char* from = base;
    if (left < 32 && (left == 0 || !asmcore::within_page(base, 32))) {
        std::memset(copy, '\n', sizeof copy);
        std::memcpy(copy, base, left);
        from = copy;
    }
    auto masks = [](__m128i block, std::uint32_t& separators, std::uint32_t& feeds) {
        separators = static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(block, _mm_set1_epi8(',')))));
        feeds = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))));
    };
    std::uint32_t s0, f0, s1, f1;
    masks(asmcore::load_16(from), s0, f0);
    masks(asmcore::load_16(from + 16), s1, f1);
    w.separators = s0 | (s1 << 16);
    w.feeds = f0 | (f1 << 16);
#else
    for (std::size_t i = 0; i < 32 && i < left; ++i) {
        char c = base[i];
        if (c == ' ' || c == ',') w.separators |= std::uint32_t{1} << i;
        if (c == '\n') w.feeds |= std::uint32_t{1} << i;
    }
#endif
    if (left < 32) {
        std::uint32_t past = ~std::uint32_t{0} << left;
        w.feeds |= past;
        w.separators &= ~past;
    }
    return w;
}

// The tokens of one line, one after the other, as the general tokenizer
// splits it: where tokens start and stop is found by mask, 32 characters at
// a time, so that each token costs a few bit operations.
class TokenScanner {
public:
    // `w` is the window at `p`, the line's start.
    TokenScanner(const char* p, const char* end, const Window& w) : end_(end) { look_at(p, w); }

    // The next token, or an empty view at the line's end (at()); false for a
    // token of 32 characters or more, which declines the line.
    bool next(std::string_view& token) {
        while (!starts_) {
            if (feed_ < 32) {
                token = {};
                return true;
            }
            look_at(base_ + 32);  // 32 separators in a row, or the line goes on
        }
        auto start = static_cast<unsigned>(__builtin_ctz(starts_));
        std::uint32_t stops = stops_ & (~std::uint32_t{0} << start);
        if (!stops) [[unlikely]] {  // the token runs past the window: look again from its start
            if (start == 0) return false;
            look_at(base_ + start);
            start = 0;
            stops = stops_;
            if (!stops) return false;
        }
        auto stop = static_cast<unsigned>(__builtin_ctz(stops));
        starts_ &= starts_ - 1;
        token = {base_ + start, stop - start};
        return true;
    }

    // The line's line feed (or the end of the text), once next() gave the
    // empty token.
    const char* at() const { return base_ + feed_; }

    // The line's line feed (or the end of the text), from the token given last.
    const char* line_end(std::string_view token) const {
        auto feed = static_cast<const char*>(std::memchr(token.data(), '\n', static_cast<std::size_t>(end_ - token.data())));
        return feed ? feed : end_;
    }

private:
    // `base` is a line's start, a token's start or just past a separator.
    void look_at(const char* base) { look_at(base, scan(base, end_)); }
    void look_at(const char* base, const Window& w) {
        base_ = base;
        stops_ = w.separators | w.feeds;
        std::uint32_t inside = ~stops_;
        feed_ = w.feeds ? static_cast<unsigned>(__builtin_ctz(w.feeds)) : 32;
        starts_ = inside & ~(inside << 1);  // a character after a stop, or the first
        if (feed_ < 32) starts_ &= (std::uint32_t{1} << feed_) - 1;
    }

    const char* end_;
    const char* base_ = nullptr;
    std::uint32_t stops_ = 0;   // separators and line feeds
    std::uint32_t starts_ = 0;  // tokens not given yet, before the line feed
    unsigned feed_ = 32;        // the first line feed in the window, or 32
};

// The tokens of a line that ends within the window at its start, as nearly
// every line does: one mask of token starts and one of stops give each
// token in a few bit operations.
class WindowTokens {
public:
    // `w` is the window at `base`, with a line feed (or the text's end) in it.
    WindowTokens(const char* base, const Window& w) : base_(base) {
        feed_ = static_cast<unsigned>(__builtin_ctz(w.feeds));
        std::uint32_t inside = ~w.separators & ((std::uint32_t{1} << feed_) - 1);  // feed_ < 32
        starts_ = inside & ~(inside << 1);
        stops_ = ~inside;  // bit feed_ is set: every token stops by then
    }

    // As TokenScanner::next, but never false: no token here reaches 32 characters.
    bool next(std::string_view& token) {
        if (!starts_) {
            token = {};
            return true;
        }
        auto start = static_cast<unsigned>(__builtin_ctz(starts_));
        starts_ &= starts_ - 1;
        auto stop = start + static_cast<unsigned>(__builtin_ctz(stops_ >> start));
        token = {base_ + start, stop - start};
        return true;
    }
    const char* at() const { return base_ + feed_; }
    const char* line_end(std::string_view) const { return base_ + feed_; }

private:
    const char* base_;
    std::uint32_t starts_;
    std::uint32_t stops_;
    unsigned feed_;
};

}  // namespace

QuickLane::QuickLane() : set_(isa::InstructionSet::builtin()), plans_(plans()), mnemonics_(mnemonics()) {}

[[gnu::flatten]] QuickLane::Line QuickLane::read(const char* p, const char* end, char comment_tag, char section_tag) {
    Window w = scan(p, end);
    if (w.feeds) {
        WindowTokens tokens(p, w);
        return read_tokens(tokens, comment_tag, section_tag);
    }
    TokenScanner tokens(p, end, w);
    return read_tokens(tokens, comment_tag, section_tag);
}

template <class Tokens>
inline QuickLane::Line QuickLane::read_tokens(Tokens& tokens, char comment_tag, char section_tag) {
    constexpr Line declined{Kind::declined, nullptr};
    std::string_view token;
    if (!tokens.next(token)) return declined;
    if (token.empty()) return {Kind::comment, tokens.at()};
    // The rest of a comment or section line is not read.
    if (token[0] == comment_tag) return {Kind::comment, tokens.line_end(token)};
    if (token[0] == section_tag) {
        label_ = token;
        return {Kind::section, tokens.line_end(token)};
    }

    const isa::InstructionClass* cls = mnemonics_->find(token);
    if (!cls) cls = set_.find_mnemonic(token);
    if (!cls) return declined;
    const Plan& plan = plans_[cls->index];
    if (!plan.usable) return declined;

    std::size_t n = 0;
    while (true) {
        if (!tokens.next(token)) return declined;
        if (token.empty()) break;
        Read read = n < kMaxOperands ? plan.reads[n] : Read::skip;
        // Tested in turn, most frequent first: a class reads its operands in
        // the same order on every line, which branch history follows better
        // than a jump table.
        bool ok = true;
        if (read == Read::imm)
            ok = token[0] != '!' && read_literal(token, values_[n]);
        else if (read == Read::reg)
            ok = read_register(token, false, values_[n]);
        else if (read == Read::reg_upper)
            ok = read_register(token, true, values_[n]);
        else if (read == Read::target)
            targets_[n] = token;
        else if (read == Read::cache)
            ok = token[0] == '&' && read_literal(token.substr(1), values_[n]);
        if (!ok) return declined;
        ++n;
    }
    if (n < plan.named) return declined;
    cls_ = cls;
    return {Kind::instruction, tokens.at()};
}

QuickLane::Kept QuickLane::keep() const {
    const Plan& plan = plans_[cls_->index];
    if (!plan.keepable) return {};
    Kept kept{cls_, {}, {}};
    for (std::size_t k = 0; k < kKeptOperands; ++k) kept.values[k] = values_[k];
    if (plan.kept_target >= 0) kept.target = targets_[static_cast<std::size_t>(plan.kept_target)];
    return kept;
}

bool QuickLane::encode(const Kept& kept, std::uint8_t* out, const LabelLookup* labels, std::int64_t header_length) {
    // A kept class reads no operand past the kept ones: the rest of the
    // lane's arrays is left as it is, not cleared for every jump filled.
    const Plan& plan = plans_[kept.cls->index];
    cls_ = kept.cls;
    for (std::size_t k = 0; k < kKeptOperands; ++k) values_[k] = kept.values[k];
    if (plan.kept_target >= 0) targets_[static_cast<std::size_t>(plan.kept_target)] = kept.target;
    return plan.pack(*kept.cls, plan, values_, targets_, labels, header_length, out);
}

bool QuickLane::encode(std::uint8_t* out, const LabelLookup* labels, std::int64_t header_length) const {
    const Plan& plan = plans_[cls_->index];
    return plan.pack(*cls_, plan, values_, targets_, labels, header_length, out);
}

}  // namespace orrery::assembly
