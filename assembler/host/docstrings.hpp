// The documentation texts of the module, of Abi, AsmSyntaxError and the
// operations every instruction class shares. The built-in instruction
// classes' own texts are worded from their rows (isa/class_doc).
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host::doc {

extern const char* const kModule;
extern const char* const kAbi;
extern const char* const kAbiNew;
extern const char* const kAddHeader;
extern const char* const kCompile;
extern const char* const kParse;
extern const char* const kAsmSyntaxError;

// BaseAbi's operations and property
extern const char* const kInit;
extern const char* const kBytes;
extern const char* const kLen;
extern const char* const kIter;
extern const char* const kRaw;
extern const char* const kRawMethod;   // BaseAbi's _raw
extern const char* const kBuiltinRaw;  // every other built-in class's _raw
extern const char* const kGetRegId;
extern const char* const kGetEventId;
extern const char* const kGetRealValue;
extern const char* const kGetCacheAddr;
extern const char* const kGetAbiAddr;

// The classes that are no instruction of the sequencer (BaseAbi and the two
// line markers); nullptr for any other name.
const char* non_instruction_class(const char* name);

// `_instruction_facts()`: for each built-in class in definition order, its
// name, its family's title and its named operands as (name, kind or None,
// upper-cased first), so that
// tools/language_reference.py can write the language reference from them.
PyObject* instruction_facts(PyObject*, PyObject*);

}  // namespace orrery::host::doc
