// The extension module: PyInit_assembler and the module body, which defines
// AsmSyntaxError, the metaclass Abi and every built-in instruction class by
// calling Abi, so they are ordinary host classes that register themselves.
#include <deque>
#include <string>

#include "assembler/core/operand_names.hpp"
#include "assembler/core/program_header.hpp"
#include "assembler/host/abi_operations.hpp"
#include "assembler/host/class_fingerprint.hpp"
#include "assembler/host/docstrings.hpp"
#include "assembler/host/entry_point.hpp"
#include "assembler/host/host_state.hpp"
#include "assembler/host/host_modules.hpp"
#include "assembler/host/instruction_methods.hpp"
#include "assembler/host/line_screen.hpp"
#include "assembler/host/operation_codes.hpp"
#include "assembler/host/section_labels.hpp"
#include "assembler/host/main_interpreter.hpp"
#include "assembler/host/test_switches.hpp"
#include "assembler/isa/class_doc.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::host {

// Filled in by exec_module and read by both compile paths. The object pointers stored here are
// strong references held as plain pointers, and nothing in the module body releases them, so they
// stay valid after a caller drops the module.
HostState state;

namespace {

// Serves as the `__module__` of the classes and functions made here and as the key in sys.modules,
// so it must be the full dotted import path; the PyModuleDef below carries just the last part.
constexpr const char* kModulePath = "orrery.compiler.assembler";
// The flags must match the C signature of VectorFunction: the interpreter picks the calling
// convention from them alone, and the casts below hide a mismatch from the compiler.
constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS;

// Method definitions must outlive their functions: kept for the process.
std::deque<PyMethodDef> method_defs;
// A deque because push_back leaves its existing elements where they are. In a vector, growth would
// move the strings and the definitions, and the pointers that live functions hold into them would
// dangle.
std::deque<std::string> method_docs;

// Builds a host function around `f`, with `owner` passed as its first C argument (null for none).
// `name` is kept as a bare pointer, so it must be a literal or otherwise live as long as the
// process; `signature` and `doc` are copied.
PyObject* c_function(const char* name, VectorFunction f, PyObject* owner, std::string signature,
                     const std::string& doc) {
    // The host splits a docstring of the form "name(params)\n--\n\ntext" into `__text_signature__`
    // and `__doc__`: "raw" with "(self)" starts "raw(self)\n--\n\n". The text is stored before the
    // definition because the definition points into it.
    method_docs.push_back(std::string(name) + signature + "\n--\n\n" + doc);
    method_defs.push_back(PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)), kFastcall,
                                      method_docs.back().c_str()});
    Ref module_name(PyUnicode_FromString(kModulePath));
    return PyCFunction_NewEx(&method_defs.back(), owner, module_name.get());
}

// A C function that binds to instances like a function written in the host.
PyObject* instance_method(const char* name, VectorFunction f, PyObject* owner, std::string signature,
                          const std::string& doc) {
    // A bare C function found on a class does not bind, so it would be called without the
    // instance. The wrapper passes the instance as the first positional argument, which leaves
    // `owner` free to carry something else, such as a class index.
    Ref function(c_function(name, f, owner, std::move(signature), doc));
    return function ? PyInstanceMethod_New(function.get()) : nullptr;
}

// Takes over the reference to `owned_value`, whether or not the store succeeds. A null value means
// that its constructor failed with an error set, so a call that creates an object can be passed
// straight in and its failure comes out as false.
bool put(PyObject* dict, const char* key, PyObject* owned_value) {
    Ref value(owned_value);
    return value && PyDict_SetItemString(dict, key, value.get()) == 0;
}

// Interned strings let attribute and dict lookups match by pointer first. Some fields are spelled
// differently from their text: `init` holds "_init", `raw_method` holds "_raw", and `raw` holds
// "raw".
bool intern_names() {
    auto& n = state.names;
    struct Entry {
        PyObject** slot;
        const char* text;
    } entries[] = {
        {&n.reg_symbol, "reg_symbol"}, {&n.event_symbol, "event_symbol"}, {&n.abi_param, "abi_param"},
        {&n.line_num, "line_num"}, {&n.init, "_init"}, {&n.raw_method, "_raw"}, {&n.raw, "raw"},
        {&n.mnemonic, "mnemonic"}, {&n.abi_count, "abi_count"}, {&n.bytes_fmt, "bytes_fmt"},
        {&n.jump_symbol, "jump_symbol"}, {&n.header_instructions, "header_instructions"},
        {&n.comment_tag, "comment_tag"}, {&n.section_tag, "section_tag"}, {&n.abi_map, "abi_map"},
        {&n.flag, "flag"}, {&n.idx, "idx"}, {&n.get_reg_id, "get_reg_id"}, {&n.get_event_id, "get_event_id"},
        {&n.get_real_value, "get_real_value"}, {&n.get_cache_addr, "get_cache_addr"},
        {&n.get_abi_addr, "get_abi_addr"}, {&n.lower, "lower"}, {&n.upper, "upper"},
        {&n.parameters, "parameters"}, {&n.signature, "signature"}, {&n.name, "name"},
        {&n.parse, "parse"}, {&n.add_header, "add_header"}, {&n.startswith, "startswith"},
        {&n.split_method, "split"}, {&n.clear, "clear"}, {&n.empty, ""},
        {&n.blank, " "}, {&n.comma, ","}, {&n.line_feed, "\n"}, {&n.carriage_return, "\r"}, {&n.bar, "|"},
        {&n.fault_site, "_fault_site"},
    };
    for (auto& e : entries)
        if (!(*e.slot = PyUnicode_InternFromString(e.text))) return false;
    // Kept parallel to isa::kConstantNames: entry k here is the same name as entry k there.
    for (std::size_t k = 0; k < isa::kConstantCount; ++k)
        if (!(state.constant_names[k] = PyUnicode_InternFromString(isa::kConstantNames[k]))) return false;
    return true;
}

// Returns a new dict from name to int, or null with the error set. Each key is read through data()
// as a C string, so the names must end in a null character. A name that occurred twice would keep
// its last value.
template <std::size_t N>
PyObject* name_table(const asmcore::NamedValue (&entries)[N]) {
    Ref table(PyDict_New());
    if (!table) return nullptr;
    for (const auto& e : entries)
        if (!put(table.get(), e.name.data(), PyLong_FromLong(e.value))) return nullptr;
    return table.release();
}

// A C function of the module's namespaces, with its signature and docstring.
struct Operation {
    // Must outlive the function made from it, since c_function stores the pointer and does not
    // copy the text.
    const char* name;
    VectorFunction f;
    // The parenthesised parameter list alone; c_function puts the name in front of it.
    const char* signature;
    const char* doc;
};

// Collects a namespace and calls `type` with it, as a class statement would. The base is `type`
// itself, which makes Abi a metaclass: calling it creates an instruction class. Returns a new
// reference, or null with the error set.
PyObject* make_abi() {
    Ref ns(PyDict_New());
    if (!ns || !put(ns.get(), "__module__", PyUnicode_FromString(kModulePath)) ||
        !put(ns.get(), "__doc__", PyUnicode_FromString(doc::kAbi)))
        return nullptr;
    // Static because the method definition and its docstring must outlive the function. This one
    // does not go through c_function, as abi_new takes a tuple and a dict of arguments, not the
    // vector convention.
    static const std::string new_doc = std::string("__new__(cls, name, bases, namespace)\n--\n\n") + doc::kAbiNew;
    static PyMethodDef new_def = {"__new__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<abi_new>)),
                                  METH_VARARGS | METH_KEYWORDS, new_doc.c_str()};
    Ref new_function(PyCFunction_NewEx(&new_def, nullptr, nullptr));
    // `type` turns only a `__new__` written in the host language into a static method by itself,
    // so a C function has to be wrapped by hand.
    if (!new_function || !put(ns.get(), "__new__", PyStaticMethod_New(new_function.get()))) return nullptr;
    const Operation operations[] = {
        {"add_header", guarded<abi_add_header>, "(cls, program)", doc::kAddHeader},
        {"compile", guarded<abi_compile>, "(cls, program)", doc::kCompile},
        {"parse", guarded<abi_parse>, "(cls, raw_line, line_num=0)", doc::kParse},
    };
    for (const auto& op : operations) {
        // No owner is needed: the classmethod wrapper supplies `cls` as the first positional
        // argument.
        Ref f(c_function(op.name, op.f, nullptr, op.signature, op.doc));
        if (!f || !put(ns.get(), op.name, PyClassMethod_New(f.get()))) return nullptr;
    }
    Ref header(PyList_New(0));
    for (std::string_view line : asmcore::kHeaderInstructions) {
        // A failed PyList_New is caught here too: `header` is then null, so `text` is null and the
        // function returns. The length is passed along, so the lines need no terminator.
        Ref text(header ? PyUnicode_FromStringAndSize(line.data(), static_cast<Py_ssize_t>(line.size())) : nullptr);
        if (!text || PyList_Append(header.get(), text.get()) < 0) return nullptr;
    }
    // The native path accepts these settings only in this shape: `jump_symbol` an exact dict, both
    // tags and the header plain ASCII text. put takes over the list that `header` releases.
    if (!put(ns.get(), "abi_map", PyDict_New()) || !put(ns.get(), "comment_tag", PyUnicode_FromString("#")) ||
        !put(ns.get(), "section_tag", PyUnicode_FromString(".")) || !put(ns.get(), "jump_symbol", PyDict_New()) ||
        !put(ns.get(), "header_instructions", header.release()))
        return nullptr;
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "s(O)O", "Abi", &PyType_Type, ns.get());
}

// Gives the signature shown for `_init`. Names "a" and "b" give "(self, a, b, *args, **kwargs)";
// with no named operands it is "(self, *args, **kwargs)".
std::string init_signature(const isa::Binding& b) {
    std::string s = "(self";
    for (std::size_t i = 0; i < b.named; ++i) s += std::string(", ") + b.names[i];
    return s + ", *args, **kwargs)";
}

// Called for a class without a built-in base; classes derived from it inherit these operations, so
// they are not added again.
bool add_base_operations(PyObject* ns) {
    const Operation operations[] = {
        {"__init__", guarded<instruction_init>, "(self, *args, **kwargs)", doc::kInit},
        {"__bytes__", guarded<instruction_bytes>, "(self)", doc::kBytes},
        {"__len__", guarded<instruction_len>, "(self)", doc::kLen},
        {"__iter__", guarded<instruction_iter>, "(self)", doc::kIter},
        {"get_reg_id", guarded<get_reg_id>, "(self, reg_tag)", doc::kGetRegId},
        {"get_event_id", guarded<get_event_id>, "(self, event_syx)", doc::kGetEventId},
        {"get_real_value", guarded<get_real_value>, "(self, value_tag)", doc::kGetRealValue},
        {"get_cache_addr", guarded<get_cache_addr>, "(self, addr_tag)", doc::kGetCacheAddr},
        {"get_abi_addr", guarded<get_abi_addr>, "(self, addr_tag)", doc::kGetAbiAddr},
    };
    for (const auto& op : operations)
        if (!put(ns, op.name, instance_method(op.name, op.f, nullptr, op.signature, op.doc))) return false;
    // A property calls its getter with the instance as an argument, so the plain C function is
    // enough here and needs no instance-method wrapper.
    Ref getter(c_function("raw", guarded<instruction_raw>, nullptr, "(self)", doc::kRaw));
    if (!getter) return false;
    return put(ns, "raw", PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PyProperty_Type), getter.get(),
                                                       nullptr));
}

// Turns one row of the instruction set into a host class by calling Abi. `state.abi` must exist,
// and so must the class that `cls.base` refers to. Returns a new reference, or null with the error
// set.
PyObject* make_class(const isa::InstructionClass& cls) {
    const isa::InstructionRow& row = *cls.row;
    const auto& set = isa::InstructionSet::builtin();
    const char* fixed_doc = doc::non_instruction_class(row.name);
    Ref ns(PyDict_New());
    // The string from class_doc is a temporary; it lives until the end of this whole condition,
    // which is long enough for the host to copy its text.
    if (!ns || !put(ns.get(), "__module__", PyUnicode_FromString(kModulePath)) ||
        !put(ns.get(), "__doc__", PyUnicode_FromString(fixed_doc ? fixed_doc : isa::class_doc(set, cls).c_str())))
        return nullptr;
    // A column the row leaves out is not stored at all, so attribute lookup falls through to the
    // base class. Storing a placeholder would hide the inherited value.
    if (row.mnemonic && !put(ns.get(), "mnemonic", PyUnicode_FromString(row.mnemonic))) return nullptr;
    if (row.abi_count && !put(ns.get(), "abi_count", PyLong_FromLong(*row.abi_count))) return nullptr;
    if (row.bytes_fmt && !put(ns.get(), "bytes_fmt", PyUnicode_FromString(row.bytes_fmt))) return nullptr;
    for (std::size_t k = 0; k < isa::kConstantCount; ++k)
        if (row.constants[k] && !put(ns.get(), isa::kConstantNames[k], PyLong_FromLongLong(*row.constants[k])))
            return nullptr;
    // One C function serves all the built-in classes. The index bound as its owner arrives as the
    // first C argument and tells it which class it works for, while the instance comes first among
    // the positional arguments.
    Ref index(PyLong_FromLong(cls.index));
    if (row.binding &&
        !put(ns.get(), "_init",
             instance_method("_init", guarded<builtin_init>, index.get(), init_signature(*row.binding), isa::init_doc(cls))))
        return nullptr;
    const char* raw_doc = cls.base < 0 ? doc::kRawMethod : doc::kBuiltinRaw;
    if (row.format && !put(ns.get(), "_raw", instance_method("_raw", guarded<builtin_raw>, index.get(), "(self)", raw_doc)))
        return nullptr;
    if (cls.base < 0 && !add_base_operations(ns.get())) return nullptr;

    // A negative base means a direct subclass of `object`. Otherwise it is a position in
    // `state.classes`, which holds just the classes defined so far, so a base has to come before
    // its derived classes in the instruction set.
    PyObject* base = cls.base < 0 ? reinterpret_cast<PyObject*>(&PyBaseObject_Type)
                                  : state.classes[static_cast<std::size_t>(cls.base)];
    // The tuple takes its own reference to `base`, which is only borrowed here.
    Ref bases(PyTuple_Pack(1, base));
    if (!bases) return nullptr;
    return PyObject_CallFunction(state.abi, "sOO", row.name, bases.get(), ns.get());
}

// The body runs once per process: the registry and the label table are the
// process's own. A module object made again (the entry was removed from
// sys.modules) gets the same classes and tables.
bool share_first_body(PyObject* module) {
    // PyDict_Next hands out borrowed references; they stay valid because the first module's dict
    // is not changed during the walk, as the writes go to the new module.
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(PyModule_GetDict(state.module), &pos, &key, &value)) {
        // The length test comes first so that reading the second character stays in range.
        // "__name__" is skipped, while "_host_lines" has one leading underscore and is copied.
        if (PyUnicode_Check(key) && PyUnicode_GET_LENGTH(key) > 1 && PyUnicode_READ_CHAR(key, 0) == '_' &&
            PyUnicode_READ_CHAR(key, 1) == '_')
            continue;  // the new module's own __name__, __spec__, ...
        if (PyObject_SetAttr(module, key, value) < 0) return false;
    }
    return true;
}

// The module is the process's from here on, entered in sys.modules unless
// the import has entered it already.
bool keep_module(PyObject* module) {
    // This reference belongs to `state.module`. It keeps the first module and its dict alive after
    // its entry leaves sys.modules, which share_first_body depends on.
    Py_INCREF(module);
    state.module = module;
    // PyImport_GetModuleDict returns a borrowed reference, so one is added for Ref to drop.
    Ref modules(new_ref(PyImport_GetModuleDict()));
    return PyMapping_HasKeyString(modules.get(), kModulePath) ||
           PyMapping_SetItemString(modules.get(), kModulePath, module) == 0;
}

bool define_syntax_error(PyObject* module) {
    Ref error_ns(PyDict_New());
    if (!error_ns || !put(error_ns.get(), "__module__", PyUnicode_FromString(kModulePath)) ||
        !put(error_ns.get(), "__doc__", PyUnicode_FromString(doc::kAsmSyntaxError)))
        return false;
    // The same as a class statement deriving from SyntaxError, so host code that catches
    // SyntaxError catches this error too.
    state.asm_syntax_error =
        PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "s(O)O", "AsmSyntaxError", PyExc_SyntaxError,
                              error_ns.get());
    if (!state.asm_syntax_error) return false;
    // PyModule_AddObject takes over one reference when it succeeds. The extra one stays with
    // `state`, so deleting the module attribute does not free the class.
    Py_INCREF(state.asm_syntax_error);
    return PyModule_AddObject(module, "AsmSyntaxError", state.asm_syntax_error) == 0;
}

// Abi, and its own parse and add_header, by which a compile tells whether
// the host has replaced them.
bool define_abi(PyObject* module) {
    state.abi = make_abi();
    if (!state.abi) return false;
    // Read from the type's own dict, not by attribute access: getting a classmethod as an
    // attribute makes a new bound object each time, which would defeat the comparison by identity
    // in Environment::native.
    PyObject* abi_dict = reinterpret_cast<PyTypeObject*>(state.abi)->tp_dict;
    state.original_parse = PyDict_GetItemString(abi_dict, "parse");
    state.original_add_header = PyDict_GetItemString(abi_dict, "add_header");
    // PyDict_GetItemString returns borrowed references. Holding them also means that a replacement
    // can't be allocated at the same address and pass for the original.
    Py_XINCREF(state.original_parse);
    Py_XINCREF(state.original_add_header);
    Py_INCREF(state.abi);
    return PyModule_AddObject(module, "Abi", state.abi) == 0;
}

bool make_name_tables() {
    state.register_table = name_table(asmcore::kRegisters);
    state.event_table = name_table(asmcore::kEvents);
    return state.register_table && state.event_table;
}

// One built-in class, with the interned names of its slots and its key.
bool define_class(PyObject* module, const isa::InstructionClass& cls) {
    // `slot_names`, `classes` and `class_keys` each gain one entry per call, so position i means
    // the same class in all of them. The native path indexes its flags by the class index, so the
    // order must follow the instruction set.
    std::vector<PyObject*> names;
    for (std::size_t i = 0; i < cls.binding->slot_count; ++i) {
        PyObject* n = PyUnicode_InternFromString(cls.binding->slots[i].attribute);
        if (!n) return false;
        names.push_back(n);
    }
    state.slot_names.push_back(std::move(names));
    PyObject* created = make_class(cls);
    if (!created) return false;
    state.classes.push_back(created);
    // The key under which Abi's registry is expected to hold this class. The native path looks it
    // up there and treats the class as changed when it finds another object.
    PyObject* key = PyUnicode_InternFromString(cls.key.c_str());
    if (!key) return false;
    state.class_keys.push_back(key);
    Py_INCREF(created);
    return PyModule_AddObject(module, cls.name, created) == 0;
}

// Every built-in class, then the version tags they have once all exist.
bool define_classes(PyObject* module) {
    for (const auto& cls : isa::InstructionSet::builtin().classes())
        if (!define_class(module, cls)) return false;
    // fill_native later compares these tags with the current ones to notice a class that host code
    // has altered. A tag of 0 matches nothing there, so such a class goes through host objects.
    for (PyObject* created : state.classes)
        state.version_tags.push_back(class_version_tag(reinterpret_cast<PyTypeObject*>(created)));
    return true;
}

// Runs for each module object the import system creates. It turns away other interpreters before
// touching the shared state, rereads the test switches, and then either copies the first module's
// contents or builds everything. Returns 0, or -1 with the error set.
int exec_module(PyObject* module) {
    if (refuse_other_interpreters(kModulePath) < 0) return -1;
    read_test_switches();
    if (state.module) return share_first_body(module) ? 0 : -1;
    // The order matters, and && stops at the first failure: the later steps use the interned
    // names, and the instruction classes are made by calling Abi, so define_abi must come before
    // define_classes.
    bool made = keep_module(module) && intern_names() && define_syntax_error(module) &&
                define_abi(module) && make_name_tables() && define_classes(module);
    return made ? 0 : -1;
}

// With an exec slot the host creates the module object itself and then calls exec_module on it,
// which is why the body can run more than once in a process.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(guarded<exec_module>)},
#if PY_VERSION_HEX >= 0x030C0000
    // One registry and one label table per process, not per interpreter;
    // isolated sub-interpreters are refused here, legacy ones by exec_module.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

// Each flag fixes how the function is called, so it must change together with the C signature;
// those that do not fit PyCFunction are cast through a plain function pointer. The host looks up
// `__getattr__` in a module's dict when an attribute is missing, and `__dir__` for dir().
PyMethodDef module_methods[] = {
    {"_set_test_switches", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<set_test_switches>)),
     METH_FASTCALL, "_set_test_switches(force_object_path)\n--\n\nFor tests only."},
    {"_host_lines", guarded<host_line_count>, METH_NOARGS,
     "_host_lines()\n--\n\nFor tests only: lines handed to host objects since the module loaded."},
    {"_compile_own_labels", guarded<compile_own_labels>, METH_O,
     "_compile_own_labels(program)\n--\n\nFor assemble(): (code, section labels) as Abi.compile gives them, with "
     "Abi.jump_symbol left alone; None when only Abi.compile can assemble the program."},
    {"_instruction_facts", guarded<doc::instruction_facts>, METH_NOARGS,
     "_instruction_facts()\n--\n\nFor the language reference: (class, family, ((operand, kind, upper), ...)) "
     "of each built-in class."},
    {"_operation_codes", guarded<operation_codes>, METH_NOARGS,
     "_operation_codes()\n--\n\nFor DEVELOPMENT.md: (family, name, first code, codes taken) of every operation "
     "code the families name."},
    {"_screen_lines", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<screen_lines>)), METH_FASTCALL,
     "_screen_lines(program, comment_tag, section_tag, limits, label)\n--\n\nFor the checks: the lines to read closely."},
    {"_section_labels", guarded<section_labels>, METH_O, "_section_labels(table)\n--\n\nFor assemble(): the labels of a label table."},
    {"__getattr__", guarded<module_getattr>, METH_O, nullptr},
    {"__dir__", guarded<module_dir>, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The state size is 0 because the shared data lives in `state`, not in the module object. A
// negative size would be rejected, as initialisation through slots needs zero or more.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "assembler", doc::kModule, 0, module_methods, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace orrery::host

// Returns the definition, not a finished module; the import machinery builds the module from it
// and runs the slots. The part after "PyInit_" must match the last component of the module's
// import name.
PyMODINIT_FUNC PyInit_assembler(void) { return PyModuleDef_Init(&orrery::host::module_def); }
