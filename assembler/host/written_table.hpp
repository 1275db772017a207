// What the native path last wrote into Abi.jump_symbol: the label table, and
// the dict as it stood right after. When the next program makes the very
// same writes into the same dict, unchanged since (its version tag, which
// every change of a dict renews, tells), the dict already holds what
// emptying and refilling it would give: nothing needs to be read or written.
// Programs compiled again and again in a loop meet this nearly every time.
#pragma once

#include "assembler/host/py_ref.hpp"

#include <cstdint>

#include "assembler/assembly/label_table.hpp"

namespace orrery::host {

class WrittenTable {
public:
    // `dict` holds exactly what replaying `table` into an empty dict gives.
    // Returns the table remembered before, or `table` when it cannot be
    // remembered: nothing reads it any more.
    assembly::LabelTable remember(PyObject* dict, assembly::LabelTable table);
    void forget() { dict_ = nullptr; }
    // Whether `dict` is the one remembered, unchanged, and `table` makes
    // the remembered writes.
    bool holds(PyObject* dict, const assembly::LabelTable& table) const;

    // The one of this module.
    static WrittenTable& last();

private:
    PyObject* dict_ = nullptr;  // compared, never used: it may be gone
    std::uint64_t version_ = 0;
    assembly::LabelTable table_;
};

}  // namespace orrery::host
