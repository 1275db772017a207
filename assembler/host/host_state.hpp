// What the module keeps for the life of the process: its classes, the names
// it looks up, and the fingerprints that tell whether a built-in class is
// still as the module defined it.
#pragma once

#include "assembler/host/py_ref.hpp"
#include "assembler/isa/instruction_row.hpp"

#include <string_view>
#include <vector>

namespace orrery::host {

struct Names {
    PyObject *reg_symbol, *event_symbol, *abi_param, *line_num, *init, *raw_method, *raw,
        *mnemonic, *abi_count, *bytes_fmt, *jump_symbol, *header_instructions, *comment_tag,
        *section_tag, *abi_map, *flag, *idx, *get_reg_id, *get_event_id, *get_real_value,
        *get_cache_addr, *get_abi_addr, *lower, *upper, *parameters, *signature, *name,
        *parse, *add_header, *startswith, *split_method, *clear, *empty, *blank, *comma, *line_feed,
        *carriage_return, *bar, *fault_site;
};

struct HostState {
    PyObject* module = nullptr;
    PyObject* inspect = nullptr;       // imported on first use: host_modules.hpp
    PyObject* struct_pack = nullptr;   // struct.pack, which packs the object path's words (host_modules.hpp)
    PyObject* struct_error = nullptr;  // and its failure type
    PyObject* asm_syntax_error = nullptr;
    PyObject* abi = nullptr;                // the metaclass
    std::vector<PyObject*> classes;         // built-in classes by definition order
    std::vector<PyObject*> class_keys;      // their registration keys
    std::vector<unsigned int> version_tags; // their type version tags after load
    std::vector<std::vector<PyObject*>> slot_names;  // attribute names per class binding
    PyObject* constant_names[isa::kConstantCount] = {};  // op_id, op_code, loop_reg, enable_judg
    PyObject* register_table = nullptr;     // templates copied into every object
    PyObject* event_table = nullptr;
    // Abi's own operations as defined, to notice a host replacing them.
    PyObject* original_parse = nullptr;
    PyObject* original_add_header = nullptr;
    Names names{};
};

extern HostState state;

// Where a failure of program text lies, carried by the exception raised for
// it as the attribute `_fault_site`, the tuple (fault, line, token, reason)
// that orrery.compiler's assemble() reads: the kind of failure (one of the
// core's kFault names), the line over the header-prefixed text, the token
// as asmcore::FaultSite counts it, the reason line or packing text.
// Borrowed; a null line or reason stands for None.
struct FaultSite {
    std::string_view fault;
    PyObject* line;
    int token;
    PyObject* reason;
};

// Raises AsmSyntaxError with `message` (a str) as its only argument.
void raise_asm_syntax_error(PyObject* message, const FaultSite* site = nullptr);
void raise_error(PyObject* type, PyObject* message, const FaultSite* site = nullptr);

}  // namespace orrery::host
