// The built-in instruction classes, one row each, in definition order: a
// class's key is taken by the first row that claims it, so the order is
// part of the interface. Word formats live in the family headers. The table
// is a constant, so that a reader may instantiate code for a class's format.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "assembler/isa/arith.hpp"
#include "assembler/isa/basic.hpp"
#include "assembler/isa/capture.hpp"
#include "assembler/isa/capture_setup.hpp"
#include "assembler/isa/class_rows.hpp"
#include "assembler/isa/ddr.hpp"
#include "assembler/isa/instruction_row.hpp"
#include "assembler/isa/jump.hpp"
#include "assembler/isa/loop.hpp"
#include "assembler/isa/memory.hpp"
#include "assembler/isa/playback.hpp"
#include "assembler/isa/readout.hpp"
#include "assembler/isa/synth.hpp"
#include "assembler/isa/table_checks.hpp"

namespace orrery::isa {

inline constexpr InstructionRow kInstructionTable[] = {
    {.name = "BaseAbi", .base = nullptr, .mnemonic = "none", .abi_count = 0, .bytes_fmt = "iBBBB",
     .binding = kIgnore, .format = &kNoFields},
    {.name = "CommentFlag", .base = "BaseAbi"},
    {.name = "SectionFlag", .base = "BaseAbi", .binding = kSection},
    {.name = "NopAbi", .base = "BaseAbi", .family = Family::basic, .mnemonic = "nop", .abi_count = 1,
     .format = &basic::kNop},
    {.name = "StopAbi", .base = "NopAbi", .family = Family::basic, .mnemonic = "stop", .format = &basic::kStop},
    {.name = "MovAbi", .base = "NopAbi", .family = Family::basic, .mnemonic = "mov",
     .binding = store(upper("target"), upper("src")), .format = &basic::kMov},
    {.name = "MoviAbi", .base = "NopAbi", .family = Family::basic, .mnemonic = "movi",
     .binding = store(upper("target"), "src"), .format = &basic::kMovi},
    {.name = "DbgAbi", .base = "NopAbi", .family = Family::basic, .mnemonic = "dbg", .binding = store(upper("target")),
     .format = &basic::kDbg},
    {.name = "SwiAbi", .base = "NopAbi", .family = Family::memory, .mnemonic = "swi",
     .binding = store("value", "offset"), .format = &memory::kSwi},
    {.name = "SwAbi", .base = "NopAbi", .family = Family::memory, .mnemonic = "sw",
     .binding = store("target", "offset"), .format = &memory::kSw},
    {.name = "LwAbi", .base = "NopAbi", .family = Family::memory, .mnemonic = "lw",
     .binding = store("target", "offset"), .format = &memory::kLw},
    {.name = "AddAbi", .base = "NopAbi", .family = Family::arith, .mnemonic = "add", .constants = op(arith::code("add_sub"), 0xAA),
     .binding = store("target", "src_a", "src_b"), .format = &arith::kRegisterForm},
    {.name = "AddiAbi", .base = "NopAbi", .family = Family::arith, .mnemonic = "addi", .constants = op(arith::code("add_sub_imm"), 0xAA),
     .binding = store("target", "src", "value"), .format = &arith::kImmediateForm},
    {.name = "SubAbi", .base = "AddAbi", .mnemonic = "sub", .constants = op(arith::code("add_sub"), 0x55)},
    {.name = "SubiAbi", .base = "AddiAbi", .mnemonic = "subi", .constants = op(arith::code("add_sub_imm"), 0x55)},
    {.name = "MulAbi", .base = "AddAbi", .mnemonic = "mul", .constants = op(arith::code("mul"), 0)},
    {.name = "MuliAbi", .base = "AddiAbi", .mnemonic = "muli", .constants = op(arith::code("mul_imm"), 0)},
    {.name = "SllAbi", .base = "AddAbi", .mnemonic = "sll", .constants = op(arith::code("shift"), 0xAA)},
    {.name = "SlliAbi", .base = "AddiAbi", .mnemonic = "slli", .constants = op(arith::code("shift_imm"), 0xAA)},
    {.name = "SrlAbi", .base = "AddAbi", .mnemonic = "srl", .constants = op(arith::code("shift"), 0x55)},
    {.name = "SrliAbi", .base = "AddiAbi", .mnemonic = "srli", .constants = op(arith::code("shift_imm"), 0x55)},
    {.name = "NotAbi", .base = "NopAbi", .family = Family::arith, .mnemonic = "not", .binding = store("target", "src"),
     .format = &arith::kNot},
    {.name = "AndAbi", .base = "AddAbi", .mnemonic = "and", .constants = op(arith::code("logic"), 0xAA)},
    {.name = "AndiAbi", .base = "AddiAbi", .mnemonic = "andi", .constants = op(arith::code("logic_imm"), 0xAA)},
    {.name = "OrAbi", .base = "AddAbi", .mnemonic = "or", .constants = op(arith::code("logic"), 0x55)},
    {.name = "OriAbi", .base = "AddiAbi", .mnemonic = "ori", .constants = op(arith::code("logic_imm"), 0x55)},
    {.name = "XorAbi", .base = "AddAbi", .mnemonic = "xor", .constants = op(arith::code("logic"), 0xA5)},
    {.name = "XoriAbi", .base = "AddiAbi", .mnemonic = "xori", .constants = op(arith::code("logic_imm"), 0xA5)},
    {.name = "EqAbi", .base = "AddAbi", .mnemonic = "eq", .constants = op(arith::code("eq"), 0)},
    {.name = "EqiAbi", .base = "AddiAbi", .mnemonic = "eqi", .constants = op(arith::code("eq_imm"), 0)},
    {.name = "SltuAbi", .base = "AddAbi", .mnemonic = "sltu", .constants = op(arith::code("sltu"), 0)},
    {.name = "SltiuAbi", .base = "AddiAbi", .mnemonic = "sltiu", .constants = op(arith::code("sltu_imm"), 0)},
    {.name = "JalAbi", .base = "NopAbi", .family = Family::jump, .mnemonic = "jal", .binding = store("reg"),
     .format = &jump::kJal},
    {.name = "JaliAbi", .base = "NopAbi", .family = Family::jump, .mnemonic = "jali", .bytes_fmt = "IHBB",
     .binding = store("addr"), .format = &jump::kJali},
    {.name = "JrAbi", .base = "JalAbi", .mnemonic = "jr", .abi_count = 3, .format = &kBaseThenZeroWords},
    {.name = "JAbi", .base = "JaliAbi", .mnemonic = "j", .abi_count = 3, .format = &kBaseThenZeroWords},
    {.name = "BltAbi", .base = "NopAbi", .family = Family::jump, .mnemonic = "blt", .constants = op(jump::code("blt")),
     .binding = store(stored_as("reg_a", "a"), stored_as("reg_b", "b"), stored_as("reg_c", "c")),
     .format = &jump::kBlt},
    {.name = "BltiAbi", .base = "NopAbi", .family = Family::jump, .mnemonic = "blti", .bytes_fmt = "IHBB",
     .constants = op(jump::code("blti")), .binding = store("reg_a", "imm", "addr"), .format = &jump::kBlti},
    {.name = "BeqAbi", .base = "BltAbi", .mnemonic = "beq", .constants = op(jump::code("beq"))},
    {.name = "BeqiAbi", .base = "BltiAbi", .mnemonic = "beqi", .constants = op(jump::code("beqi"))},
    {.name = "BnqiAbi", .base = "BltiAbi", .mnemonic = "bnqi", .constants = op(jump::code("bnqi"))},
    {.name = "JeqAbi", .base = "NopAbi", .family = Family::jump, .mnemonic = "jeq", .binding = store("reg", "addr_reg"),
     .format = &jump::kJeq},
    {.name = "JeqiAbi", .base = "NopAbi", .family = Family::jump, .mnemonic = "jeqi", .bytes_fmt = "IHBB",
     .binding = store("value", "addr"), .format = &jump::kJeqi},
    {.name = "JjAbi", .base = "JeqAbi", .mnemonic = "jj", .abi_count = 3, .format = &kBaseThenZeroWords},
    {.name = "JjiAbi", .base = "JaliAbi", .mnemonic = "jji", .abi_count = 3, .format = &kBaseThenZeroWords},
    {.name = "CseAbi", .base = "NopAbi", .family = Family::jump, .mnemonic = "cse", .binding = unsupported("reg")},
    {.name = "CseiAbi", .base = "NopAbi", .family = Family::jump, .mnemonic = "csei", .bytes_fmt = "IHBB",
     .binding = store("value", "addr"), .format = &jump::kCsei},
    {.name = "JswAbi", .base = "NopAbi", .family = Family::jump, .mnemonic = "jsw", .binding = store("reg"),
     .format = &jump::kJsw},
    {.name = "WtgAbi", .base = "NopAbi", .family = Family::loop, .mnemonic = "wtg", .binding = kIgnore,
     .format = &loop::kWtg},
    {.name = "WitAbi", .base = "NopAbi", .family = Family::loop, .mnemonic = "wit", .binding = kIgnore,
     .format = &loop::kWit},
    {.name = "WitiAbi", .base = "NopAbi", .family = Family::loop, .mnemonic = "witi", .binding = store("num"),
     .format = &loop::kWiti},
    {.name = "WntAbi", .base = "NopAbi", .family = Family::loop, .mnemonic = "wnt", .binding = kIgnore,
     .format = &loop::kWnt},
    {.name = "LopAbi", .base = "NopAbi", .family = Family::loop, .mnemonic = "lop", .constants = loop_reg(0),
     .binding = store("threshold", "addr"), .format = &loop::kLop},
    {.name = "LopiAbi", .base = "NopAbi", .family = Family::loop, .mnemonic = "lopi", .bytes_fmt = "IHBB",
     .constants = loop_reg(0), .binding = store("value", "addr"), .format = &loop::kLopi},
    {.name = "LopdAbi", .base = "LopAbi", .mnemonic = "lopd", .constants = loop_reg(1), .same_encoding_as = "LopAbi"},
    {.name = "LopidAbi", .base = "LopiAbi", .mnemonic = "lopid", .constants = loop_reg(1)},
    {.name = "LoptAbi", .base = "LopAbi", .mnemonic = "lopt", .constants = loop_reg(2), .same_encoding_as = "LopAbi"},
    {.name = "LopitAbi", .base = "LopiAbi", .mnemonic = "lopit", .constants = loop_reg(2)},
    {.name = "LopqAbi", .base = "LopAbi", .mnemonic = "lopq", .constants = loop_reg(3), .same_encoding_as = "LopAbi"},
    {.name = "LopiqAbi", .base = "LopiAbi", .mnemonic = "lopiq", .constants = loop_reg(3)},
    {.name = "JmovAbi", .base = "NopAbi", .family = Family::jump, .mnemonic = "jmov", .binding = store("target"),
     .format = &jump::kJmov},
    {.name = "ElwAbi", .base = "NopAbi", .family = Family::memory, .mnemonic = "elw", .binding = store("target"),
     .format = &memory::kElw},
    {.name = "EclrAbi", .base = "NopAbi", .family = Family::memory, .mnemonic = "eclr", .binding = store("mask"),
     .format = &memory::kEclr},
    {.name = "NlwAbi", .base = "NopAbi", .family = Family::memory, .mnemonic = "nlw", .binding = store("target"),
     .format = &memory::kNlw},
    {.name = "NswAbi", .base = "NopAbi", .family = Family::memory, .mnemonic = "nsw", .binding = store("src"),
     .format = &memory::kNsw},
    {.name = "WjrAbi", .base = "NopAbi", .family = Family::loop, .mnemonic = "wjr", .format = &loop::kWjr},
    {.name = "CapSetAbi", .base = "NopAbi", .family = Family::capture_setup, .mnemonic = "caps", .abi_count = 1,
     .bytes_fmt = "iHBB", .constants = enable_judg(0), .binding = store("mode", "reg"),
     .format = &capture_setup::kCaps},
    {.name = "CapAbi", .base = "NopAbi", .family = Family::capture, .mnemonic = "cap", .abi_count = 1,
     .constants = enable_judg(0), .binding = store("chnl", "mode"), .format = &capture::kCap},
    {.name = "CapiAbi", .base = "NopAbi", .family = Family::capture, .mnemonic = "capi", .bytes_fmt = "HHHBB",
     .constants = enable_judg(0), .binding = store("chnl", "delay", "cap_len", "ply_len", "mode"),
     .format = &capture::kCapi},
    {.name = "Capi16Abi", .base = "NopAbi", .family = Family::capture, .mnemonic = "capi16", .bytes_fmt = "BBBBBHB",
     .constants = enable_judg(0), .binding = store("chnl", "delay", "cap_len", "ply_len", "mode"),
     .format = &capture::kCapi16},
    {.name = "CapjAbi", .base = "CapAbi", .mnemonic = "capj", .constants = enable_judg(1), .same_encoding_as = "CapAbi"},
    {.name = "CapijAbi", .base = "CapiAbi", .mnemonic = "capij", .constants = enable_judg(1), .same_encoding_as = "CapiAbi"},
    {.name = "PthAbi", .base = "NopAbi", .family = Family::readout, .mnemonic = "pth", .abi_count = 2,
     .bytes_fmt = "IHBB", .binding = store("chnl", "threshold"), .format = &readout::kPth},
    {.name = "ProtAbi", .base = "NopAbi", .family = Family::readout, .mnemonic = "prot", .abi_count = 2,
     .bytes_fmt = "iHBB", .binding = store("chnl", "rot_i", "rot_q"), .format = &readout::kProt},
    {.name = "FmsAbi", .base = "NopAbi", .family = Family::synth, .mnemonic = "fms", .constants = op(synth::code("fms")),
     .binding = unsupported("dds_id")},
    {.name = "FmsiAbi", .base = "NopAbi", .family = Family::synth, .mnemonic = "fmsi", .abi_count = 2,
     .bytes_fmt = "IHBB", .constants = op(synth::code("fmsi")), .binding = store("dds_id", "freq", "phase"), .format = &synth::kFmsi},
    {.name = "FmaAbi", .base = "FmsAbi", .mnemonic = "fma", .constants = op(synth::code("fma"))},
    {.name = "FmaiAbi", .base = "FmsiAbi", .mnemonic = "fmai", .constants = op(synth::code("fmai"))},
    {.name = "PlyAbi", .base = "NopAbi", .family = Family::playback, .mnemonic = "ply", .binding = unsupported()},
    {.name = "PlyiAbi", .base = "NopAbi", .family = Family::playback, .mnemonic = "plyi", .abi_count = 2,
     .bytes_fmt = "IBBBB", .constants = op(playback::code("plyi")),
     .binding = store("frame", "addr", "length", "amp", "bias", "freq", "phase"), .format = &playback::kPlyi},
    {.name = "PlyicAbi", .base = "PlyiAbi", .mnemonic = "plyic", .constants = op(playback::code("plyic"))},
    {.name = "PlyiDDRAbi", .base = "NopAbi", .family = Family::ddr, .mnemonic = "plyiddr", .abi_count = 2,
     .bytes_fmt = "IHBB", .constants = op(ddr::code("plyiddr")),
     .binding = store("addr", "last_page", "times", "delay", "mode", "fifo", "has_load", "trig_source",
                      fixed("is_load", "0")),
     .format = &ddr::kPlyiDdr},
    // The loading form takes four operands; the rest of plyiddr's slots are
    // fixed texts, resolved like any operand text.
    {.name = "LodiDDRAbi", .base = "PlyiDDRAbi", .mnemonic = "lodiddr", .abi_count = 2, .bytes_fmt = "IHBB",
     .constants = op(ddr::code("plyiddr")),
     .binding = store("addr", "last_page", "times", fixed("delay", "0"), fixed("mode", "0b0"), "fifo",
                      fixed("has_load", "0"), fixed("trig_source", "0"), fixed("is_load", "0b1"))},
    {.name = "FrstAbi", .base = "NopAbi", .family = Family::basic, .mnemonic = "frst", .format = &basic::kFrst},
    {.name = "DrstAbi", .base = "NopAbi", .family = Family::basic, .mnemonic = "drst", .bytes_fmt = "IBBBB",
     .format = &basic::kDrst},
};

inline std::span<const InstructionRow> instruction_table() { return kInstructionTable; }

// Every family's operation codes.
inline constexpr FamilyCodes kOperationCodes[] = {
    family_codes("basic", basic::kOpCodes),     family_codes("arith", arith::kOpCodes),
    family_codes("memory", memory::kOpCodes),   family_codes("jump", jump::kOpCodes),
    family_codes("loop", loop::kOpCodes),       family_codes("capture_setup", capture_setup::kOpCodes),
    family_codes("readout", readout::kOpCodes), family_codes("synth", synth::kOpCodes),
    family_codes("playback", playback::kOpCodes), family_codes("ddr", ddr::kOpCodes),
    family_codes("capture", capture::kOpCodes),
};

// Every class with what it inherits resolved.
inline constexpr ClassRows kClassRows(kInstructionTable);
static_assert(sizeof(instruction_table_fault<first_table_fault(kClassRows, kOperationCodes)>) > 0);

// For code instantiated per class, by the row's index.
constexpr std::size_t base_row(std::size_t index) { return kClassRows.base_row(index); }
constexpr std::size_t format_row(std::size_t index) { return kClassRows.format_row(index); }
constexpr std::size_t binding_row(std::size_t index) { return kClassRows.binding_row(index); }
constexpr const Format& class_format(std::size_t index) { return kClassRows.format(index); }
constexpr std::size_t encoder_base_row(std::size_t index) { return kClassRows.encoder_base_row(index); }
constexpr const Binding& class_binding(std::size_t index) { return kClassRows.binding(index); }
constexpr int class_abi_count(std::size_t index) { return kClassRows.abi_count(index); }
constexpr std::string_view class_bytes_fmt(std::size_t index) { return kClassRows.bytes_fmt(index); }

}  // namespace orrery::isa
