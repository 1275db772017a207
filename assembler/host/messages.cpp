/*
 * Builds error texts and raises them as host exceptions that also carry a fault site, a tuple of
 * fault, line, token and reason. A message grows from a line diagnostic by adding a reason, then
 * passes through raise_error, which attaches the site before the exception is set.
 * retarget_raised_fault and place_raised_fault work later, on an exception already pending, and
 * replace its token or its line. When a text cannot be built, the raising functions return early
 * and leave the host's own error set in place of the intended one. The code uses the host's error
 * indicator and the shared `state`, so the GIL must be held.
 */
#include "assembler/host/messages.hpp"

#include "assembler/host/host_state.hpp"

#include <algorithm>
#include <cstring>

#include "assembler/host/instruction_methods.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::host {

Ref text(std::string_view s) {
    // The length is passed along, so the view needs no terminating NUL. "surrogatepass" lets an
    // encoded lone surrogate from the source text decode back to itself; strict decoding would
    // fail and hide the real error.
    return Ref(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass"));
}

namespace {

// Concatenates str pieces; any null piece fails the whole.
Ref concat(std::initializer_list<PyObject*> pieces) {
    // A null piece is taken as an earlier step that failed with its error set. Callers can thus
    // pass several fresh results unchecked and test just the joined text.
    Ref list(PyList_New(0));
    if (!list) return Ref();
    for (PyObject* p : pieces)
        if (!p || PyList_Append(list.get(), p) < 0) return Ref();
    return Ref(PyUnicode_Join(state.names.empty, list.get()));
}

// Null passes through, so a failed step is noticed once, in concat.
Ref str_of(PyObject* o) { return o ? Ref(PyObject_Str(o)) : Ref(); }

// PyTuple_Pack needs real objects, so a missing part of the site becomes None. The result is
// borrowed.
PyObject* or_none(PyObject* o) { return o ? o : Py_None; }

// 1 + the index of the first operand text of `instruction` equal to
// `operand`, -1 when none is.
int operand_token(PyObject* instruction, PyObject* operand) {
    Ref params(PyObject_GetAttr(instruction, state.names.abi_param));
    Ref items(params ? PySequence_Fast(params.get(), "") : nullptr);
    if (!items) {
        // The token is an extra to an error about to be raised, so trouble in finding it is
        // dropped. A comparison that raises likewise counts as no match.
        PyErr_Clear();
        return -1;
    }
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i) {
        int same = PyObject_RichCompareBool(PySequence_Fast_GET_ITEM(items.get(), i), operand, Py_EQ);
        if (same < 0) PyErr_Clear();
        if (same > 0) return static_cast<int>(i) + 1;
    }
    return -1;
}

// The exception being raised, normalised, taken out of the error indicator.
struct RaisedError {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    // From here until destruction the error indicator is empty, so host calls can run without a
    // pending exception. With nothing raised, all three pointers stay null.
    RaisedError() {
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        // Normalising does not store the traceback on the exception object, so it is attached by
        // hand.
        if (traceback && value) PyException_SetTraceback(value, traceback);
    }
    // Hands the three references back and makes the exception pending again, replacing any error
    // set meanwhile. This runs on each early return of the functions that hold one.
    ~RaisedError() { PyErr_Restore(type, value, traceback); }
    RaisedError(const RaisedError&) = delete;
    RaisedError& operator=(const RaisedError&) = delete;
};

// site_of checks this size, which is what allows its callers to read items 0 to 3 without a bounds
// check.
constexpr Py_ssize_t kSiteSize = 4;  // (fault, line, token, reason)

// Sets the site on `exception`, keeping any error of its own out of the way.
// Null objects stand for None.
void set_site(PyObject* exception, PyObject* fault, PyObject* line, int token, PyObject* reason) {
    Ref token_value(PyLong_FromLong(token));
    Ref site(token_value ? PyTuple_Pack(kSiteSize, or_none(fault), or_none(line), token_value.get(), or_none(reason))
                         : nullptr);
    // A tuple cannot be changed in place, so a new one replaces the old. If that fails the
    // exception is still raised, just without the new site.
    if (!site || PyObject_SetAttr(exception, state.names.fault_site, site.get()) < 0) PyErr_Clear();
}

// The site `exception` carries, or null.
Ref site_of(PyObject* exception) {
    Ref site(PyObject_GetAttr(exception, state.names.fault_site));
    // An absent attribute or a value of another shape counts as no site and leaves no error
    // behind. The types of the four items are not checked.
    if (site && PyTuple_Check(site.get()) && PyTuple_GET_SIZE(site.get()) == kSiteSize) return site;
    PyErr_Clear();
    return Ref();
}

}  // namespace

Ref reason_line(asmcore::ReasonPieces reason, PyObject* operand) {
    // The prefix must begin with the reason break, which is cut off here: this text stands alone,
    // whereas with_reason keeps the break to part the reason from the diagnostic.
    Ref prefix = text(reason.prefix.substr(asmcore::kReasonBreak.size())), suffix = text(reason.suffix);
    Ref operand_text = str_of(operand);
    return concat({prefix.get(), operand_text.get(), suffix.get()});
}

void raise_instruction_error(PyObject* type, std::string_view fault, PyObject* instruction, PyObject* message,
                             int token, PyObject* reason) {
    Ref line(PyObject_GetAttr(instruction, state.names.line_num));
    // An object without a line number is still reported; the null line becomes None in the site.
    if (!line) PyErr_Clear();
    FaultSite site{fault, line.get(), token, reason};
    raise_error(type, message, &site);
}

// Changes the token alone; fault, line and reason are carried over. An exception without a site,
// or an attribute that cannot be traced, is left as it was.
void retarget_raised_fault(PyObject* instruction, const char* attribute) {
    if (!PyErr_Occurred()) return;
    RaisedError raised;
    if (!raised.value) return;
    Ref site = site_of(raised.value);
    if (!site) return;
    int token = stored_operand_token(instruction, attribute);
    // A result of -1 is still stored, since it says that no operand supplied the value;
    // kUnknownToken says nothing was found out.
    if (token == kUnknownToken) return;
    set_site(raised.value, PyTuple_GET_ITEM(site.get(), 0), PyTuple_GET_ITEM(site.get(), 1), token,
             PyTuple_GET_ITEM(site.get(), 3));
}

int stored_operand_token(PyObject* instruction, const char* attribute) {
    Ref init(PyObject_GetAttr(instruction, state.names.init));
    int row = init ? builtin_init_row(init.get()) : -1;
    if (row < 0) {
        // Reached for a binding step that is not built in and for a failed lookup, so a possible
        // error is cleared.
        PyErr_Clear();
        return kUnknownToken;
    }
    const isa::Binding& binding = *isa::InstructionSet::builtin().at(row).binding;
    for (std::size_t i = 0; i < binding.slot_count; ++i) {
        const isa::Slot& slot = binding.slots[i];
        // Slots count operands from 0 and tokens from 1, as token 0 is the mnemonic: operand 0
        // gives token 1. A negative operand gives -1.
        if (std::strcmp(slot.attribute, attribute) == 0) return slot.operand >= 0 ? slot.operand + 1 : -1;
    }
    return kUnknownToken;
}

// Writes the line into a pending assembly error, whatever line it held before; other exceptions
// pass untouched. The first test must come first, as PyErr_ExceptionMatches needs an exception to
// be set.
void place_raised_fault(std::int64_t line) {
    if (!PyErr_Occurred() || !PyErr_ExceptionMatches(state.asm_syntax_error)) return;
    RaisedError raised;
    if (!raised.value) return;
    Ref line_value(PyLong_FromLongLong(line));
    if (!line_value) {
        PyErr_Clear();
        return;
    }
    if (Ref site = site_of(raised.value)) {
        PyObject* token = PyTuple_GET_ITEM(site.get(), 2);
        long t = PyLong_Check(token) ? PyLong_AsLong(token) : -1;
        // PyLong_AsLong returns -1 for a stored -1 and also for a number that is too large, which
        // sets an error; clearing covers both.
        if (t == -1) PyErr_Clear();
        set_site(raised.value, PyTuple_GET_ITEM(site.get(), 0), line_value.get(), static_cast<int>(t),
                 PyTuple_GET_ITEM(site.get(), 3));
        return;
    }
    // An assembly error raised without a site still gets its line; fault and reason become None
    // and the token -1.
    set_site(raised.value, nullptr, line_value.get(), -1, nullptr);
}

Ref line_diagnostic(PyObject* instruction) {
    Ref line(PyObject_GetAttr(instruction, state.names.line_num));
    if (!line) return Ref();
    Ref mnemonic(PyObject_GetAttr(instruction, state.names.mnemonic));
    if (!mnemonic) return Ref();
    Ref params(PyObject_GetAttr(instruction, state.names.abi_param));
    if (!params) return Ref();
    Ref separator = text(asmcore::kOperandSeparator);
    if (!separator) return Ref();
    Ref joined(PyUnicode_Join(separator.get(), params.get()));
    if (!joined) return Ref();
    Ref prefix = text(asmcore::kLinePrefix), colon = text(asmcore::kAfterLineNumber);
    Ref line_text = str_of(line.get()), mnemonic_text = str_of(mnemonic.get());
    return concat({prefix.get(), line_text.get(), colon.get(), mnemonic_text.get(), state.names.blank,
                   joined.get()});
}

Ref with_reason(PyObject* diagnostic, asmcore::ReasonPieces reason, PyObject* operand) {
    Ref prefix = text(reason.prefix), suffix = text(reason.suffix);
    Ref operand_text = str_of(operand);
    return concat({diagnostic, prefix.get(), operand_text.get(), suffix.get()});
}

// Raises nothing of its own if a text cannot be built; the error from that step stays set.
void raise_operand_error(PyObject* instruction, asmcore::ReasonPieces reason, PyObject* operand) {
    Ref diagnostic = line_diagnostic(instruction);
    if (!diagnostic) return;
    Ref message = with_reason(diagnostic.get(), reason, operand);
    Ref reason_text = reason_line(reason, operand);
    if (message && reason_text)
        raise_instruction_error(state.asm_syntax_error, reason.fault, instruction, message.get(),
                                operand_token(instruction, operand), reason_text.get());
}

void raise_packing_failure(PyObject* instruction, std::string_view failure, int token) {
    Ref diagnostic = line_diagnostic(instruction);
    if (!diagnostic) return;
    Ref separator = text(asmcore::kPackingSeparator), failure_text = text(failure);
    Ref message = concat({diagnostic.get(), separator.get(), failure_text.get()});
    if (message)
        raise_instruction_error(state.asm_syntax_error, asmcore::kFaultPacking, instruction, message.get(), token,
                                failure_text.get());
}

void raise_core_error(const asmcore::AsmError& error) {
    Ref message = text(error.message);
    if (!message) return;
    std::string_view reason(error.message);
    // `reason_at` is a byte offset into the message. substr throws when it starts past the end, so
    // the offset is capped: 12 in a message of 10 bytes gives an empty reason.
    Ref reason_text = text(reason.substr(std::min(error.site.reason_at, reason.size())));
    Ref line(PyLong_FromLongLong(error.site.line));
    if (!reason_text || !line) return;
    FaultSite site{error.site.fault, line.get(), error.site.token, reason_text.get()};
    // Runtime and index errors keep their host types; any other kind becomes an assembly syntax
    // error.
    switch (error.kind) {
        case asmcore::ErrorKind::runtime: raise_error(PyExc_RuntimeError, message.get(), &site); return;
        case asmcore::ErrorKind::index: raise_error(PyExc_IndexError, message.get(), &site); return;
        default: raise_asm_syntax_error(message.get(), &site); return;
    }
}

void raise_error(PyObject* type, PyObject* message, const FaultSite* site) {
    Ref args(PyTuple_Pack(1, message));
    if (!args) return;
    // The exception object is made first, instead of being left to PyErr_SetObject, so that the
    // site can be put on it before it is raised. The site's borrowed objects need to live only
    // through this call, as the tuple takes its own references.
    Ref exc(PyObject_Call(type, args.get(), nullptr));
    if (!exc) return;
    // An attribute of its own: SyntaxError's fields would change str().
    if (site) {
        Ref fault = text(site->fault);
        if (!fault) return;
        set_site(exc.get(), fault.get(), site->line, site->token, site->reason);
    }
    PyErr_SetObject(type, exc.get());
}

void raise_asm_syntax_error(PyObject* message, const FaultSite* site) {
    raise_error(state.asm_syntax_error, message, site);
}

}  // namespace orrery::host
