// Program assembly entirely through host objects: the header is put in
// front by `add_header`, every line goes through `parse`, every object is
// turned into bytes by `bytes()`, all looked up on the live classes. Used
// when the host has replaced Abi's own operations or tables with things the
// native path does not know, and by the tests as the reference for it.
#include "assembler/host/compile_paths.hpp"
#include "assembler/host/host_state.hpp"
#include "assembler/host/messages.hpp"

#include <vector>

namespace orrery::host {
namespace {

// Lines read or encoded between two looks at the host's signals: a few
// milliseconds of work on this path.
constexpr Py_ssize_t kPollLines = Py_ssize_t{1} << 12;

bool is_instance(PyObject* o, int index) {
    return PyObject_IsInstance(o, state.classes[static_cast<std::size_t>(index)]) == 1;
}

// The program's lines, the header in front, as add_header and the host's
// own replace and split make them.
Ref program_lines(PyObject* cls, PyObject* program) {
    Ref text(PyObject_CallMethodObjArgs(cls, state.names.add_header, program, nullptr));
    if (!text) return Ref();
    Ref cleaned(PyObject_CallMethod(text.get(), "replace", "OO", state.names.carriage_return, state.names.empty));
    if (!cleaned) return Ref();
    Ref lines(PyObject_CallMethodObjArgs(cleaned.get(), state.names.split_method, state.names.line_feed, nullptr));
    if (!lines) return Ref();
    return Ref(PySequence_List(lines.get()));
}

// Parses every line in turn, entering each instruction's "$n" and each
// section's label in jump_symbol at the address reached; appends the
// instructions, and the line of each for its failure.
bool parse_lines(PyObject* cls, PyObject* lines, PyObject* instructions, std::vector<Py_ssize_t>& instruction_lines) {
    const auto& set = isa::InstructionSet::builtin();
    Ref address(PyLong_FromLong(0));
    if (!address) return false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines); ++i) {
        if (i % kPollLines == 0 && PyErr_CheckSignals() < 0) return false;
        Ref line_num(PyLong_FromSsize_t(i));
        Ref object(PyObject_CallMethodObjArgs(cls, state.names.parse, PyList_GET_ITEM(lines, i), line_num.get(),
                                              nullptr));
        if (!object) {
            place_raised_fault(i);
            return false;
        }
        if (is_instance(object.get(), set.comment_flag())) continue;
        if (PyErr_Occurred()) return false;
        Ref table(PyObject_GetAttr(cls, state.names.jump_symbol));
        if (!table) return false;
        Ref key(PyUnicode_FromFormat("$%zd", PyList_GET_SIZE(instructions)));
        if (!key || PyObject_SetItem(table.get(), key.get(), address.get()) < 0) return false;
        Ref words(PyObject_GetAttr(object.get(), state.names.abi_count));
        if (!words) return false;
        address = Ref(PyNumber_Add(address.get(), words.get()));
        if (!address) return false;
        if (is_instance(object.get(), set.section_flag())) {
            Ref flag(PyObject_GetAttr(object.get(), state.names.flag));
            Ref label(flag ? PyObject_CallMethodObjArgs(flag.get(), state.names.lower, nullptr) : nullptr);
            if (!label || PyObject_SetItem(table.get(), label.get(), address.get()) < 0) return false;
            continue;
        }
        if (PyErr_Occurred()) return false;
        if (PyList_Append(instructions, object.get()) < 0) return false;
        instruction_lines.push_back(i);
    }
    return true;
}

// bytes() of every instruction, joined.
PyObject* joined_bytes(PyObject* instructions, const std::vector<Py_ssize_t>& instruction_lines) {
    Ref pieces(PyList_New(0));
    if (!pieces) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(instructions); ++i) {
        if (i % kPollLines == 0 && PyErr_CheckSignals() < 0) return nullptr;
        Ref code(PyObject_Bytes(PyList_GET_ITEM(instructions, i)));
        if (!code) {
            place_raised_fault(instruction_lines[static_cast<std::size_t>(i)]);
            return nullptr;
        }
        if (PyList_Append(pieces.get(), code.get()) < 0) return nullptr;
    }
    Ref nothing(PyBytes_FromStringAndSize(nullptr, 0));
    if (!nothing) return nullptr;
    return PyObject_CallMethod(nothing.get(), "join", "O", pieces.get());
}

}  // namespace

PyObject* compile_with_objects(PyObject* cls, PyObject* program) {
    Ref lines = program_lines(cls, program);
    if (!lines) return nullptr;
    Ref instructions(PyList_New(0));
    std::vector<Py_ssize_t> instruction_lines;
    if (!instructions || !parse_lines(cls, lines.get(), instructions.get(), instruction_lines)) return nullptr;
    return joined_bytes(instructions.get(), instruction_lines);
}

}  // namespace orrery::host
