// Abi.compile on the native path: the core assembles every line whose class
// is an unchanged built-in; the session below parses and encodes the other
// lines through host objects in their place, keeps Abi.jump_symbol written
// in the same order as the object path would write it, and notices when
// host code changes what the native path relies on. On a label table of its
// own the session runs no host code and leaves Abi.jump_symbol alone: a
// line that needs the host ends the assembly, and the caller compiles the
// program another way.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assembler/assembly/program_assembler.hpp"
#include "assembler/core/freed_memory.hpp"
#include "assembler/core/tokens.hpp"
#include "assembler/host/abi_operations.hpp"
#include "assembler/host/class_fingerprint.hpp"
#include "assembler/host/compile_paths.hpp"
#include "assembler/host/label_values.hpp"
#include "assembler/host/host_state.hpp"
#include "assembler/host/messages.hpp"
#include "assembler/host/test_switches.hpp"

namespace orrery::host {
namespace {

using assembly::HostParse;
using assembly::LabelLookup;
using assembly::LabelTable;

bool is_ascii_text(PyObject* o) { return PyUnicode_CheckExact(o) && PyUnicode_IS_ASCII(o); }

// What the native path read from Abi at the start; a host line that changes
// any of it sends the rest of the program through host objects.
struct Environment {
    Ref comment_tag, section_tag, header, header_text, jump_symbol, parse, add_header;
    Py_ssize_t header_length = 0;

    bool read(PyObject* cls) {
        comment_tag = Ref(PyObject_GetAttr(cls, state.names.comment_tag));
        section_tag = Ref(PyObject_GetAttr(cls, state.names.section_tag));
        header = Ref(PyObject_GetAttr(cls, state.names.header_instructions));
        jump_symbol = Ref(PyObject_GetAttr(cls, state.names.jump_symbol));
        PyObject* dict = reinterpret_cast<PyTypeObject*>(cls)->tp_dict;
        parse = new_ref(PyDict_GetItemWithError(dict, state.names.parse));
        add_header = new_ref(PyDict_GetItemWithError(dict, state.names.add_header));
        if (!comment_tag || !section_tag || !header || !jump_symbol) return false;
        header_length = PyObject_Size(header.get());
        if (header_length < 0) return false;
        Ref joined(PyUnicode_Join(state.names.line_feed, header.get()));
        if (!joined) return false;
        header_text = Ref(PyUnicode_Concat(joined.get(), state.names.line_feed));
        return bool(header_text);
    }

    // Whether the native path can assemble under these settings at all.
    bool native() const {
        return parse.get() == state.original_parse && add_header.get() == state.original_add_header &&
               PyDict_CheckExact(jump_symbol.get()) && is_ascii_text(comment_tag.get()) &&
               is_ascii_text(section_tag.get()) && is_ascii_text(header_text.get());
    }

    bool same_as(PyObject* cls) const {
        Environment now;
        if (!now.read(cls)) {
            PyErr_Clear();
            return false;
        }
        return now.comment_tag.get() == comment_tag.get() && now.section_tag.get() == section_tag.get() &&
               now.header.get() == header.get() && now.header_length == header_length &&
               now.jump_symbol.get() == jump_symbol.get() && now.parse.get() == parse.get() &&
               now.add_header.get() == add_header.get() &&
               PyUnicode_Compare(now.header_text.get(), header_text.get()) == 0;
    }
};

// Jump targets read from Abi.jump_symbol itself, once host code may have
// written to it.
class DictLabels final : public LabelLookup {
public:
    explicit DictLabels(PyObject* cls) : cls_(cls) {}
    Result find(std::string_view key) const override {
        Ref table(PyObject_GetAttr(cls_, state.names.jump_symbol));
        Ref text = host::text(key);
        if (!table || !text) return fail();
        Ref value(PyObject_GetItem(table.get(), text.get()));
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) return fail();
            PyErr_Clear();
            return {Status::missing, 0};
        }
        if (!PyLong_CheckExact(value.get())) return {Status::needs_exact, 0};
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
        if (overflow || (v == -1 && PyErr_Occurred())) return fail();
        return {Status::found, v};
    }

private:
    static Result fail() {
        PyErr_Clear();
        return {Status::needs_exact, 0};
    }
    PyObject* cls_;
};

class CompileSession final : public assembly::HostLines {
    static constexpr std::size_t kWritesBetweenGivingBack = std::size_t{1} << 17;

public:
    // With `own_labels`, Abi.jump_symbol is neither read nor written: the
    // labels stay in the assembler's table, and a line only the host can
    // read declines the program.
    CompileSession(PyObject* cls, Environment& env, bool own_labels)
        : cls_(cls), env_(env), dict_labels_(cls), own_labels_(own_labels) {
        refresh_classes();
        initial_native_ = native_;
    }

    const char* native_classes() const override { return all_native_.data(); }

    bool early_encoding_valid() const override { return !environment_changed_ && native_ == initial_native_; }

    void attach(const LabelTable& table) { table_ = &table; }

    bool is_native(const isa::InstructionClass& c) const override {
        return !environment_changed_ && native_[static_cast<std::size_t>(c.index)];
    }

    bool parse(std::int64_t line, std::string_view text, HostParse& out) override {
        if (own_labels_) return decline();
        ++test_switches().host_lines;
        if (!flush()) return false;
        Ref line_text = host::text(text);
        Ref line_num(PyLong_FromLongLong(line));
        if (!line_text || !line_num) return false;
        Ref object(parse_line(cls_, line_text.get(), line_num.get()));
        if (!object) {
            place_raised_fault(line);
            return after_host_code(false);
        }
        const auto& set = isa::InstructionSet::builtin();
        bool ours = is_unchanged_builtin(object.get());
        int comment = PyObject_IsInstance(object.get(), state.classes[static_cast<std::size_t>(set.comment_flag())]);
        if (comment < 0) return after_host_code(false);
        if (comment) {
            out.kind = HostParse::Kind::comment;
            return ours || after_host_code(true);
        }
        Ref words_attr(PyObject_GetAttr(object.get(), state.names.abi_count));
        if (!words_attr) return after_host_code(false);
        if (!counted_words(words_attr.get(), out.words)) return decline();  // compile starts again there
        int section = PyObject_IsInstance(object.get(), state.classes[static_cast<std::size_t>(set.section_flag())]);
        if (section < 0) return after_host_code(false);
        if (section) {
            out.kind = HostParse::Kind::section;
            Ref flag(PyObject_GetAttr(object.get(), state.names.flag));
            Ref label(flag ? PyObject_CallMethodObjArgs(flag.get(), state.names.lower, nullptr) : nullptr);
            if (!label) return after_host_code(false);
            if (!PyUnicode_Check(label.get())) {
                PyErr_SetString(PyExc_TypeError, "a section label must be a str");
                return after_host_code(false);
            }
            Ref utf8(PyUnicode_AsEncodedString(label.get(), "utf-8", "surrogatepass"));
            if (!utf8) return after_host_code(false);
            out.label.assign(PyBytes_AS_STRING(utf8.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.get())));
            out.has_label = true;
            return ours || after_host_code(true);
        }
        out.kind = HostParse::Kind::instruction;
        out.handle = static_cast<std::uint32_t>(objects_.size());
        objects_.push_back(std::move(object));
        object_lines_.push_back(line);
        return ours || after_host_code(true);
    }

    bool encode(std::uint32_t handle, asmcore::MachineCode& out) override {
        if (!flush()) return false;
        Ref code(PyObject_Bytes(objects_[handle].get()));
        if (!code) {
            place_raised_fault(object_lines_[handle]);
            return false;
        }
        out.append(PyBytes_AS_STRING(code.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(code.get())));
        return after_host_code(true);
    }

    bool encode_exact(const isa::InstructionClass& c, std::int64_t line, std::string_view text,
                      asmcore::MachineCode& out) override {
        if (own_labels_) return decline();
        ++test_switches().host_lines;
        if (!flush()) return false;
        asmcore::TokenList tokens;
        tokens.split(text);
        Ref operands(PyTuple_New(static_cast<Py_ssize_t>(tokens.operand_count())));
        if (!operands) return false;
        for (std::size_t i = 0; i < tokens.operand_count(); ++i) {
            PyObject* operand = host::text(tokens.operands()[i]).release();
            if (!operand) return false;
            PyTuple_SET_ITEM(operands.get(), static_cast<Py_ssize_t>(i), operand);
        }
        Ref line_num(PyLong_FromLongLong(line));
        Ref keywords(PyDict_New());
        if (!line_num || !keywords || PyDict_SetItem(keywords.get(), state.names.line_num, line_num.get()) < 0)
            return false;
        Ref object(PyObject_Call(state.classes[static_cast<std::size_t>(c.index)], operands.get(), keywords.get()));
        Ref code(object && PyObject_SetAttr(object.get(), state.names.line_num, line_num.get()) == 0
                     ? PyObject_Bytes(object.get())
                     : nullptr);
        if (!code) {
            place_raised_fault(line);
            return false;
        }
        out.append(PyBytes_AS_STRING(code.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(code.get())));
        return is_native(c) || after_host_code(true);
    }

    // Host code that runs from here on (host objects encoded, lines with
    // exact integers) has the table written first; without any, the table
    // is written once the assembler has given back its lines.
    bool parsed_all() override {
        parsing_complete_ = true;
        // Once host code ran, native lines look their targets up in the
        // table itself.
        return !host_code_ran_ || flush();
    }

    // The host's signal handlers run here. A handler is host code: when one
    // changed what the native path relies on, the rest of the program is
    // read as after a host line. An interrupted compile writes no more
    // keys: the table keeps the first keys of the program, in order.
    bool go_on() override {
        if (PyErr_CheckSignals() < 0) {
            interrupted_ = true;
            return false;
        }
        const std::vector<char> before = native_;
        fill_native();
        if (!environment_changed_ && native_ == before && env_.same_as(cls_)) return true;
        // From here on native lines read their labels from Abi.jump_symbol:
        // it is written first, as before any other host code.
        return flush() && after_host_code(true);
    }
    bool interrupted() const { return interrupted_; }
    // The assembly stopped with no error for the caller to take another
    // path: a host object's word count that only the object path can add,
    // or on a table of its own any line that needs the host.
    bool declined() const { return declined_; }

    // The label table is emptied at the first write, or kept when it
    // already holds exactly this program's keys (see keep_if_same).
    void empty_table_first(PyObject* dict) { pending_empty_ = dict; }
    bool host_code_ran() const { return host_code_ran_; }

    ~CompileSession() override {
        if (pending_empty_) PyDict_Clear(pending_empty_);
    }

    const LabelLookup& labels(const LabelTable& table) const override {
        if (host_code_ran_ && !own_labels_) return dict_labels_;
        return table;
    }

    // Writes the label table's new entries into Abi.jump_symbol, in order.
    bool flush() {
        if (!table_) return true;
        if (PyObject* dict = std::exchange(pending_empty_, nullptr)) {
            if (parsing_complete_) {  // every key is known
                int kept = keep_if_same(dict);
                if (kept < 0) return false;
                if (kept) return true;
            }
            PyDict_Clear(dict);
        }
        if (cursor_.positions == table_->position_count() && cursor_.labels == table_->label_writes().size() &&
            cursor_.positions > 0 && table_->position_address(cursor_.positions - 1) == last_flushed_address_)
            return true;
        Ref dict(PyObject_GetAttr(cls_, state.names.jump_symbol));
        if (!dict) return false;
        bool exact = PyDict_CheckExact(dict.get());
        std::size_t written = 0;
        bool ok = table_->replay(cursor_, [&](const LabelTable::Write& w) {
            // A dict that grows to a long program's size outgrows table after
            // table: each is handed back soon after, not kept to the end.
            if (++written % kWritesBetweenGivingBack == 0) asmcore::give_back_freed_memory();
            if (written % assembly::kPollLines == 0 && PyErr_CheckSignals() < 0) return false;
            Ref key(w.position >= 0 ? position_key(w.position) : host::text(table_->label(w.label)).release());
            Ref value(address_value(w.address));
            if (!key || !value) return false;
            return (exact ? PyDict_SetItem(dict.get(), key.get(), value.get())
                          : PyObject_SetItem(dict.get(), key.get(), value.get())) == 0;
        });
        if (cursor_.positions > 0) last_flushed_address_ = table_->position_address(cursor_.positions - 1);
        return ok;
    }

private:
    bool decline() {
        declined_ = true;
        return false;
    }

    // A program compiled again, or one of the same shape, writes the same
    // keys in the same order as the one before it: when the table holds
    // exactly those keys in that order, emptying and refilling it would give
    // it back as it is apart from the values, so only values that differ
    // are written. 1 when kept, 0 when the table must be refilled, -1 on a
    // host error.
    int keep_if_same(PyObject* dict) {
        LabelTable::ReplayCursor cursor;
        Py_ssize_t at = 0;
        bool same = true, failed = false;
        std::int64_t walked = 0;
        table_->replay(cursor, [&](const LabelTable::Write& w) {
            if (++walked % assembly::kPollLines == 0 && interrupted(dict)) return !(failed = true);
            PyObject *key, *value;
            if (!PyDict_Next(dict, &at, &key, &value)) return same = false;
            int matches = key_matches(w, key);
            if (matches < 0) return !(failed = true);
            if (matches == 0) return same = false;
            if (!value_up_to_date(dict, key, value, w.address)) return !(failed = true);
            return true;
        });
        if (failed) return -1;
        PyObject *key, *value;
        if (!same || PyDict_Next(dict, &at, &key, &value)) return 0;  // a different program, or keys beyond it
        cursor_ = cursor;
        if (cursor_.positions > 0) last_flushed_address_ = table_->position_address(cursor_.positions - 1);
        return 1;
    }

    // Interrupted with some values brought up to date: emptied, the table is
    // again the start of a program's keys.
    static bool interrupted(PyObject* dict) {
        if (PyErr_CheckSignals() == 0) return false;
        PyObject *type, *error, *traceback;
        PyErr_Fetch(&type, &error, &traceback);
        PyDict_Clear(dict);
        PyErr_Restore(type, error, traceback);
        return true;
    }

    // 1 when `key` is the key of the write, 0 when not, -1 on a host error.
    int key_matches(const LabelTable::Write& w, PyObject* key) {
        if (w.position >= 0) {
            PyObject* expected = cached_position_key(w.position);
            if (!expected && PyErr_Occurred()) return -1;
            // Keys beyond the cache are made afresh for every program: the
            // one in the table is as good when it reads the same.
            return expected == key || (!expected && is_position_key(key, w.position));
        }
        const std::string& label = table_->label(w.label);
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_CheckExact(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
        if (!utf8) PyErr_Clear();
        return utf8 && static_cast<std::size_t>(size) == label.size() &&
               std::memcmp(utf8, label.data(), label.size()) == 0;
    }

    // Writes the address as the key's value unless the value is that
    // address already. Replacing the value of a key the table holds leaves
    // its keys and their order as they are, so the walk goes on.
    bool value_up_to_date(PyObject* dict, PyObject* key, PyObject* value, std::int64_t address) {
        PyObject* cached = cached_address_value(address);
        if (value == cached) return true;
        if (!cached && PyErr_Occurred()) return false;
        if (!cached && PyLong_CheckExact(value)) {  // beyond the cache: an equal int is as good
            int overflow = 0;
            if (PyLong_AsLongLongAndOverflow(value, &overflow) == address && !overflow) return true;
            PyErr_Clear();
        }
        Ref written(address_value(address));
        return written && PyDict_SetItem(dict, key, written.get()) == 0;
    }

    // Whether `key` is the str "$" + position.
    static bool is_position_key(PyObject* key, std::int64_t position) {
        if (!PyUnicode_CheckExact(key) || !PyUnicode_IS_COMPACT_ASCII(key)) return false;
        char digits[24];
        int size = std::snprintf(digits, sizeof digits, "$%lld", static_cast<long long>(position));
        return PyUnicode_GET_LENGTH(key) == size && std::memcmp(PyUnicode_DATA(key), digits, static_cast<std::size_t>(size)) == 0;
    }

    bool is_unchanged_builtin(PyObject* object) const {
        PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
        for (std::size_t i = 0; i < state.classes.size(); ++i)
            if (state.classes[i] == type) return native_[i] && !environment_changed_;
        return false;
    }

    // A word count the native path adds as the object path would: a plain
    // int well inside 64 bits. Any other (a count beyond every limit, a
    // float, an int subclass with arithmetic of its own) is added and
    // packed by the object path, which words the failure.
    static bool counted_words(PyObject* words, std::int64_t& out) {
        if (!PyLong_CheckExact(words) && !PyBool_Check(words)) return false;
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(words, &overflow);
        if (overflow || v > (1LL << 40) || v < -(1LL << 40)) return false;
        out = v;
        return true;
    }

    // Host code may have changed classes, the registry or Abi's settings.
    bool after_host_code(bool succeeded) {
        host_code_ran_ = true;
        if (!env_.same_as(cls_)) environment_changed_ = true;
        if (PyErr_Occurred() && succeeded) return false;
        if (!succeeded) return false;
        refresh_classes();
        return !PyErr_Occurred();
    }

    void refresh_classes() {
        fill_native();
        all_native_ = native_;
        if (environment_changed_) all_native_.assign(native_.size(), 0);
    }

    void fill_native() {
        native_.assign(state.classes.size(), 0);
        Ref registry(PyObject_GetAttr(cls_, state.names.abi_map));
        if (!registry || !PyDict_Check(registry.get())) {
            PyErr_Clear();
            return;
        }
        registered_builtins(registry.get(), registered_);
        const std::vector<char>& registered = registered_;
        // Every compile walks all the classes: plain pointers, so that the
        // flags written do not make the vectors be read again each time.
        const std::size_t count = native_.size();
        PyObject* const* classes = state.classes.data();
        const unsigned int* tags = state.version_tags.data();
        const char* in_registry = registered.data();
        char* native = native_.data();
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned int tag = tags[i];
            native[i] = static_cast<char>(tag != 0 && in_registry[i] &&
                                          class_version_tag(reinterpret_cast<PyTypeObject*>(classes[i])) == tag);
        }
        PyErr_Clear();
    }

    // Which built-in classes `registry` holds under their own keys; a key
    // whose comparison raises counts every class after it as changed.
    static void registered_builtins(PyObject* registry, std::vector<char>& registered) {
        registered.assign(state.classes.size(), 0);
        for (std::size_t i = 0; i < state.classes.size(); ++i) {
            PyObject* found = PyDict_GetItemWithError(registry, state.class_keys[i]);
            if (!found && PyErr_Occurred()) {
                PyErr_Clear();
                return;
            }
            registered[i] = found == state.classes[i];
        }
    }

    PyObject* cls_;
    Environment& env_;
    DictLabels dict_labels_;
    const LabelTable* table_ = nullptr;
    std::vector<char> native_;
    std::vector<char> initial_native_;
    std::vector<char> all_native_;  // native_, and nothing once the environment changed
    std::vector<char> registered_;
    std::vector<Ref> objects_;
    std::vector<std::int64_t> object_lines_;  // the line of each object, for its failure
    LabelTable::ReplayCursor cursor_;
    std::int64_t last_flushed_address_ = -1;
    PyObject* pending_empty_ = nullptr;  // Abi.jump_symbol, still to be emptied
    bool parsing_complete_ = false;
    bool interrupted_ = false;
    bool declined_ = false;
    const bool own_labels_;
    bool host_code_ran_ = false;
    bool environment_changed_ = false;
};

// The machine code grows inside the bytes object that compile returns.
class BytesStorage final : public asmcore::MachineCode::Storage {
public:
    std::uint8_t* reallocate(std::size_t capacity) override {
        if (capacity > static_cast<std::size_t>(PY_SSIZE_T_MAX)) return nullptr;
        auto size = static_cast<Py_ssize_t>(capacity);
        if (!bytes_) {
            bytes_ = PyBytes_FromStringAndSize(nullptr, size);
        } else if (_PyBytes_Resize(&bytes_, size) < 0) {
            bytes_ = nullptr;
        }
        if (!bytes_) {
            PyErr_Clear();
            return nullptr;
        }
        return reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes_));
    }

    // The bytes object cut to `size`, or null with the host error set.
    PyObject* finish(std::size_t size) {
        if (!bytes_) return PyBytes_FromStringAndSize(nullptr, 0);
        if (_PyBytes_Resize(&bytes_, static_cast<Py_ssize_t>(size)) < 0) bytes_ = nullptr;
        return std::exchange(bytes_, nullptr);
    }

    ~BytesStorage() override { Py_XDECREF(bytes_); }

private:
    PyObject* bytes_ = nullptr;
};

// The assembler is kept from one compile to the next, with its arrays. One
// compile holds it at a time; a compile that host code starts while another
// runs gets an assembler of its own. Taken and given back with the
// interpreter lock held.
class ReusedAssembler {
public:
    explicit ReusedAssembler(assembly::HostLines* host) {
        if (spare_) {
            assembler_.reset(std::exchange(spare_, nullptr));
            assembler_->reuse(host);
        } else {
            assembler_ = std::make_unique<assembly::ProgramAssembler>(host);
        }
    }
    ~ReusedAssembler() {
        assembler_->empty_labels();  // the compile is over: nothing reads them
        if (!spare_) spare_ = assembler_.release();
    }
    ReusedAssembler(const ReusedAssembler&) = delete;
    ReusedAssembler& operator=(const ReusedAssembler&) = delete;

    assembly::ProgramAssembler& get() { return *assembler_; }

private:
    std::unique_ptr<assembly::ProgramAssembler> assembler_;
    static inline assembly::ProgramAssembler* spare_ = nullptr;  // lives as long as the process
};

// The program's section labels, in the order and with the addresses that
// writing the table to a dict and copying its entries whose keys do not
// start with "$" would give. A label spelled like a position key ("$4") was
// logged as that key, which the copy leaves out like any other.
PyObject* section_labels_of(const LabelTable& table) {
    Ref labels(PyDict_New());
    if (!labels) return nullptr;
    std::int64_t written = 0;
    for (const LabelTable::LabelWrite& w : table.label_writes()) {
        if (++written % assembly::kPollLines == 0 && PyErr_CheckSignals() < 0) return nullptr;
        if (w.position >= 0) continue;
        const std::string& label = table.label(w.label);
        if (!label.empty() && label[0] == '$') continue;
        Ref key = host::text(label);
        Ref value(address_value(w.address));
        if (!key || !value || PyDict_SetItem(labels.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return labels.release();
}

// Assembles on the native path. With `table` (Abi.jump_symbol), the table
// is written as compile promises; without it, the labels are left in the
// assembler's table and their copy is put in `own_labels`. Null with no
// error set when the session declined the program.
PyObject* compile_with_session(PyObject* cls, PyObject* program, Environment& env, std::string_view body,
                               PyObject* table, Ref* own_labels) {
    // The caller read the same attribute, and no host code ran since.
    if (table && env.jump_symbol.get() != table) return nullptr;
    CompileSession session(cls, env, !table);
    if (table) session.empty_table_first(table);
    ReusedAssembler reused(&session);
    assembly::ProgramAssembler& assembler = reused.get();
    if (table) session.attach(assembler.labels());
    assembly::ProgramText text{ascii_view(env.header_text.get()), body,
                               static_cast<std::int64_t>(env.header_length), ascii_view(env.comment_tag.get()),
                               ascii_view(env.section_tag.get()), PyUnicode_IS_ASCII(program) != 0};
    BytesStorage storage;
    asmcore::MachineCode machine_code(&storage);
    auto outcome = assembler.assemble(text, machine_code);

    // Labels written before a failure stay in the table, as they would on
    // the object path.
    if (outcome.status == assembly::AssemblyOutcome::Status::host_raised) {
        if (session.declined()) return nullptr;
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        if (!session.interrupted() && !session.flush()) PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        return nullptr;
    }
    if (!session.flush()) return nullptr;
    if (outcome.status == assembly::AssemblyOutcome::Status::failed) {
        raise_core_error(*outcome.error);
        return nullptr;
    }
    if (own_labels) {
        *own_labels = Ref(section_labels_of(assembler.labels()));
        if (!*own_labels) return nullptr;
    }
    return storage.finish(machine_code.size());
}

// The program's text for the native path, or false (no error set) when the
// program or Abi's settings are of a kind only the object path handles.
bool native_text(PyObject* cls, PyObject* program, Environment& env, std::string_view& body) {
    if (cls != state.abi || !PyUnicode_CheckExact(program)) return false;
    if (!env.read(cls)) {
        PyErr_Clear();
        return false;
    }
    if (!env.native()) return false;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(program, &size);
    if (!utf8) {  // lone surrogates: only the host's strings can carry them
        PyErr_Clear();
        return false;
    }
    body = std::string_view(utf8, static_cast<std::size_t>(size));
    return true;
}

}  // namespace

PyObject* compile_natively(PyObject* cls, PyObject* program, PyObject* table) {
    Environment env;
    std::string_view body;
    if (!native_text(cls, program, env, body)) return nullptr;
    return compile_with_session(cls, program, env, body, table, nullptr);
}

PyObject* compile_with_own_labels(PyObject* program, Ref& labels) {
    Environment env;
    std::string_view body;
    if (test_switches().force_object_path || !native_text(state.abi, program, env, body)) return nullptr;
    return compile_with_session(state.abi, program, env, body, nullptr, &labels);
}

}  // namespace orrery::host
