// The register and event names of the sequencer, as the instruction objects
// carry them in their name tables; core/operands.hpp reads them.
#pragma once

#include <string_view>

namespace orrery::asmcore {

struct NamedValue {
    std::string_view name;  // of a literal: its data() ends in a NUL
    int value;
};

// In the order the host's tables list them.
inline constexpr NamedValue kRegisters[] = {
    {"%A0", 0},  {"%A1", 1},  {"%A2", 2},   {"%A3", 3},   {"%A4", 4},  {"%A5", 5},
    {"%A6", 6},  {"%A7", 7},  {"%S0", 8},   {"%PCD", 9},  {"%PDL", 10}, {"%PAL", 11},
    {"%WS", 12}, {"%WL", 13}, {"%WP", 14},  {"%WA", 15},
};

inline constexpr NamedValue kEvents[] = {
    {"!E0", 1},       {"!E1", 2},       {"!E2", 4},       {"!E3", 8},       {"!E4", 16},
    {"!E5", 32},      {"!E6", 64},      {"!E7", 128},     {"!E8", 256},     {"!E9", 512},
    {"!E10", 1024},   {"!E11", 2048},   {"!E12", 4096},   {"!E13", 8192},   {"!E14", 16384},
    {"!E15", 32768},  {"!DRED", 1},     {"!PLED", 2},     {"!EVTG", 4},
};

}  // namespace orrery::asmcore
