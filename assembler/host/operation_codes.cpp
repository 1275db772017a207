// `_operation_codes()`: every family's named operation codes, for the table
// of used and free codes in DEVELOPMENT.md.
#include "assembler/host/operation_codes.hpp"

#include "assembler/host/py_ref.hpp"
#include "assembler/isa/instruction_table.hpp"

namespace orrery::host {

PyObject* operation_codes(PyObject*, PyObject*) {
    Ref all(PyList_New(0));
    if (!all) return nullptr;
    for (const isa::FamilyCodes& family : isa::kOperationCodes)
        for (std::size_t i = 0; i < family.count; ++i) {
            const isa::OpCode& code = family.codes[i];
            Ref item(Py_BuildValue("(ssii)", family.family, code.name, code.value, code.span));
            if (!item || PyList_Append(all.get(), item.get()) < 0) return nullptr;
        }
    return PyList_AsTuple(all.get());
}

}  // namespace orrery::host
