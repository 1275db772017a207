// `_screen_lines(program, comment_tag, section_tag, limits, label)`: one pass
// over a program for the checks, so that no line needs reading in the host
// when nothing on it can be wrong.
//
// It returns (close, spaced, definitions, references):
// - close: (index, text, definitions, references) of each line to read
//   token by token: its 0-based index, its text without the line feed, and
//   how many labels the two lists below hold from the lines before it, so
//   that the labels the host reads on it go between those and the rest. A
//   line is close when it holds anything but printable ASCII (carriage
//   returns at its end aside), when its first token lower-cased is a key of
//   `limits` and more operand texts follow than the key's value, when an
//   operand text of an instruction starts with the comment tag, or when a
//   label has a text after it that is not a comment.
// - spaced: the 0-based indices of the lines with white space other than
//   the blank, the line feed and the carriage return, which separates
//   nothing to the assembler.
// - definitions, references: `label(key, line, start, end)` for each label
//   that the other lines define and name, in line order, key lower-cased,
//   line 1-based, columns 0-based: a section line's label, and an
//   instruction's operand texts that start with the section tag. `label` is
//   a tuple type of four fields and no storage of its own (a namedtuple).
// A line marked close when nothing on it is wrong costs time only: the
// checks read it as they read every line.
#include "assembler/host/line_screen.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "assembler/host/host_state.hpp"

namespace orrery::host {
namespace {

constexpr const char* kUsage = "_screen_lines(program: str, comment_tag: str, section_tag: str, limits: dict, "
                               "label: type)";

constexpr long kNoLimit = std::numeric_limits<long>::max();

// The limits of `limits` by the UTF-8 bytes of their mnemonics, in open
// addressing: a token is looked up by its own characters, so no line
// allocates. A key beyond ASCII never matches, as a token read here is ASCII.
class LimitTable {
public:
    static constexpr std::uint32_t kSeed = 2166136261u;  // FNV-1a
    static std::uint32_t step(std::uint32_t hash, unsigned char c) { return (hash ^ c) * 16777619u; }

    void add(const char* key, std::size_t size, long limit) {
        entries_.push_back({keys_.size(), size, limit});
        keys_.append(key, size);
    }

    // After the last add.
    void build() {
        std::size_t capacity = 16;
        while (capacity < 2 * entries_.size()) capacity *= 2;
        slots_.assign(capacity, Slot{});
        for (const Entry& entry : entries_) {
            const char* key = keys_.data() + entry.offset;
            std::uint32_t hash = kSeed;
            for (std::size_t i = 0; i < entry.size; ++i) hash = step(hash, static_cast<unsigned char>(key[i]));
            std::size_t at = hash & (capacity - 1);
            while (slots_[at].key != nullptr) at = (at + 1) & (capacity - 1);
            slots_[at] = Slot{key, entry.size, hash, entry.limit};
        }
    }

    // The limit of the token `text[0, size)`, `hash` its lower-cased bytes' hash; kNoLimit when it has none.
    template <typename Char>
    long find(const Char* text, std::size_t size, std::uint32_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask; slots_[at].key != nullptr; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.hash != hash || slot.size != size) continue;
            std::size_t i = 0;
            while (i < size && static_cast<unsigned char>(slot.key[i]) == lower(text[i])) ++i;
            if (i == size) return slot.limit;
        }
        return kNoLimit;
    }

    // A character of a token, printable ASCII, lower-cased.
    template <typename Char>
    static unsigned char lower(Char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c);
    }

private:
    struct Entry {
        std::size_t offset;  // in keys_
        std::size_t size;
        long limit;
    };
    struct Slot {
        const char* key = nullptr;
        std::size_t size = 0;
        std::uint32_t hash = 0;
        long limit = 0;
    };
    std::string keys_;  // every key's bytes, one after another
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
};

struct Found {
    Ref close{PyList_New(0)};
    Ref spaced{PyList_New(0)};
    Ref definitions{PyList_New(0)};
    Ref references{PyList_New(0)};
};

struct Span {
    Py_ssize_t start, end;  // in the program
};

bool printable(Py_UCS4 c) { return c >= 0x20 && c < 0x7f; }

// The code points of a tag (a str).
std::u32string tag_text(PyObject* tag) {
    std::u32string text;
    for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(tag); i < n; ++i) text.push_back(PyUnicode_READ_CHAR(tag, i));
    return text;
}

// What a character is to the tokens of a line of printable ASCII. A token
// character may start a tag; anything else (a line feed, a carriage return,
// any character beyond printable ASCII) is 0: where the tokens stop.
enum Class : unsigned char { TOKEN = 1, TAG = 2, SEPARATOR = 4 };

class Classes {
public:
    Classes(const std::u32string& comment_tag, const std::u32string& section_tag) {
        for (Py_UCS4 c = 0x21; c < 0x7f; ++c) of_[c] = TOKEN;
        of_[static_cast<unsigned char>(',')] = of_[static_cast<unsigned char>(' ')] = SEPARATOR;
        for (const std::u32string* tag : {&comment_tag, &section_tag})
            if (!tag->empty() && (*tag)[0] < 0x80 && of_[(*tag)[0]] == TOKEN) of_[(*tag)[0]] = TOKEN | TAG;
    }
    template <typename Char>
    unsigned operator()(Char c) const {
        return static_cast<Py_UCS4>(c) < 0x100 ? of_[c] : 0;  // no test at all for a 1-byte character
    }

private:
    unsigned char of_[0x100] = {};
};

// What one call screens, and how.
struct Setting {
    PyObject* program;
    std::u32string comment_tag, section_tag;
    LimitTable limits;
    PyTypeObject* label;
};

template <typename Char>
class Screen {
public:
    Screen(const Setting& setting, Found& found)
        : program_(setting.program), text_(static_cast<const Char*>(PyUnicode_DATA(setting.program))),
          length_(PyUnicode_GET_LENGTH(setting.program)), comment_tag_(setting.comment_tag),
          section_tag_(setting.section_tag), limits_(setting.limits), label_(setting.label), found_(found),
          class_(setting.comment_tag, setting.section_tag) {}

    bool run() {
        Py_ssize_t number = 0;
        for (Py_ssize_t begin = 0; begin <= length_; ++number) {
            Py_ssize_t end = line(begin, number);
            if (end < 0) return false;
            begin = end + 1;
        }
        return true;
    }

private:
    // Line `number` from `begin`, read once: its tokens while it may still
    // be plain and not close, then what follows them. Returns the index of
    // its line feed (or the program's length), -1 on a Python error.
    Py_ssize_t line(Py_ssize_t begin, Py_ssize_t number) {
        bool close = false, section = false;
        Span label{0, 0};
        named_.clear();
        Py_ssize_t i = skip_separators(begin);
        const unsigned first = class_at(i);
        if ((first & TOKEN) && !tagged(i, first, comment_tag_)) {
            const Py_ssize_t start = i;
            if (tagged(start, first, section_tag_)) {
                section = true;
                i = token_end(i);
                label = Span{start, i};
                i = skip_separators(i);
                const unsigned next = class_at(i);
                close = (next & TOKEN) && !tagged(i, next, comment_tag_);
            } else {
                std::uint32_t hash = LimitTable::kSeed;
                for (; i < length_ && (class_(text_[i]) & TOKEN); ++i)
                    hash = LimitTable::step(hash, LimitTable::lower(text_[i]));
                close = operands(i, limits_.find(text_ + start, static_cast<std::size_t>(i - start), hash));
            }
        }
        // What the tokens left: a comment, the rest of a close line, carriage returns, or other characters.
        bool plain = true, spaced = false, after_return = false;
        for (; i < length_; ++i) {
            const Py_UCS4 c = text_[i];
            if (c == '\n') break;
            if (c == '\r') {
                after_return = true;
            } else if (printable(c)) {
                plain = plain && !after_return;
            } else {
                plain = false;
                spaced = spaced || Py_UNICODE_ISSPACE(c);
            }
        }
        if (spaced && !append_index(found_.spaced.get(), number)) return -1;
        if (!plain || close) return append_close(begin, i, number) ? i : -1;
        if (section) return add_label(found_.definitions.get(), begin, label, number) ? i : -1;
        for (const Span& span : named_)
            if (!add_label(found_.references.get(), begin, span, number)) return -1;
        return i;
    }

    // Whether the operand texts after the mnemonic, `i` just past it, make
    // the line close: more of them than `limit`, or one that starts with the
    // comment tag. On the way it notes those that name a label. Only a text
    // that starts with a tag's first character is looked at; the rest are
    // counted without a branch.
    bool operands(Py_ssize_t& i, long limit) {
        long count = 0;
        unsigned starts = 0;  // TOKEN | TAG after a separator, else 0
        for (; i < length_; ++i) {
            const unsigned kind = class_(text_[i]);
            if (kind == 0) break;
            const unsigned start = kind & starts;
            count += start & TOKEN;
            starts = kind & SEPARATOR ? TOKEN | TAG : 0;
            if (start & TAG) {
                if (tagged(i, kind, comment_tag_)) return true;
                if (tagged(i, kind, section_tag_)) {
                    const Py_ssize_t at = i;
                    i = token_end(i);
                    named_.push_back(Span{at, i});
                    if (class_at(i) != SEPARATOR) break;
                    starts = TOKEN | TAG;
                }
            }
        }
        return count > limit;
    }

    unsigned class_at(Py_ssize_t i) const { return i < length_ ? class_(text_[i]) : 0; }

    // Whether the token at `at`, of class `kind`, starts with `tag`.
    bool tagged(Py_ssize_t at, unsigned kind, const std::u32string& tag) const {
        return (kind & TAG) && starts_with(at, tag);
    }

    Py_ssize_t skip_separators(Py_ssize_t i) const {
        while (i < length_ && class_(text_[i]) == SEPARATOR) ++i;
        return i;
    }

    Py_ssize_t token_end(Py_ssize_t i) const {
        while (i < length_ && class_(text_[i]) & TOKEN) ++i;
        return i;
    }

    // Whether the text at `at` starts with `tag` before the line's first
    // carriage return: on a plain line, before the returns that end it.
    bool starts_with(Py_ssize_t at, const std::u32string& tag) const {
        if (tag.empty() || length_ - at < static_cast<Py_ssize_t>(tag.size())) return false;
        for (std::size_t k = 0; k < tag.size(); ++k) {
            const Py_UCS4 c = text_[at + static_cast<Py_ssize_t>(k)];
            if (c != tag[k] || c == '\n' || c == '\r') return false;
        }
        return true;
    }

    bool append_index(PyObject* list, Py_ssize_t index) {
        Ref item(PyLong_FromSsize_t(index));
        return item && PyList_Append(list, item.get()) == 0;
    }

    bool append_close(Py_ssize_t begin, Py_ssize_t end, Py_ssize_t number) {
        Ref text(PyUnicode_Substring(program_, begin, end));
        if (!text) return false;
        Ref item(Py_BuildValue("(nOnn)", number, text.get(), PyList_GET_SIZE(found_.definitions.get()),
                               PyList_GET_SIZE(found_.references.get())));
        return item && PyList_Append(found_.close.get(), item.get()) == 0;
    }

    // Appends label(key, line, start, end), the key the span lower-cased; the line is printable ASCII.
    bool add_label(PyObject* list, Py_ssize_t begin, Span span, Py_ssize_t number) {
        Ref key(PyUnicode_New(span.end - span.start, 127));
        if (!key) return false;
        auto* letters = static_cast<Py_UCS1*>(PyUnicode_DATA(key.get()));
        for (Py_ssize_t i = span.start; i < span.end; ++i) *letters++ = LimitTable::lower(text_[i]);
        Ref fields[] = {std::move(key), Ref(PyLong_FromSsize_t(number + 1)),
                        Ref(PyLong_FromSsize_t(span.start - begin)), Ref(PyLong_FromSsize_t(span.end - begin))};
        for (const Ref& field : fields)
            if (!field) return false;
        Ref item(label_->tp_alloc(label_, 4));
        if (!item) return false;
        for (Py_ssize_t f = 0; f < 4; ++f) PyTuple_SET_ITEM(item.get(), f, fields[f].release());
        PyObject_GC_UnTrack(item.get());  // a str and ints: in no cycle, ever
        return PyList_Append(list, item.get()) == 0;
    }

    PyObject* program_;
    const Char* text_;
    Py_ssize_t length_;
    const std::u32string& comment_tag_;
    const std::u32string& section_tag_;
    const LimitTable& limits_;
    PyTypeObject* label_;
    Found& found_;
    Classes class_;
    std::vector<Span> named_;  // the current line's operand texts that start with the section tag
};

// A class made by a class statement straight on tuple, whose instances are
// bare tuples, as a namedtuple's are: tp_alloc then makes one that
// PyTuple_SET_ITEM fills. A struct sequence is refused by its deallocator:
// it keeps fields beyond its size, which it would free.
bool is_record_type(PyObject* object) {
    if (!PyType_Check(object)) return false;
    auto* type = reinterpret_cast<PyTypeObject*>(object);
    auto* made_by_class_statement = reinterpret_cast<PyTypeObject*>(state.asm_syntax_error);
    return type->tp_base == &PyTuple_Type && type->tp_dealloc == made_by_class_statement->tp_dealloc &&
           type->tp_basicsize == PyTuple_Type.tp_basicsize && type->tp_itemsize == PyTuple_Type.tp_itemsize &&
           type->tp_dictoffset == 0 && type->tp_weaklistoffset == 0;
}

}  // namespace

PyObject* screen_lines(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 5 || !PyUnicode_Check(args[0]) || !PyUnicode_Check(args[1]) || !PyUnicode_Check(args[2]) ||
        !PyDict_Check(args[3]) || !is_record_type(args[4])) {
        PyErr_SetString(PyExc_TypeError, kUsage);
        return nullptr;
    }
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(args[0]) < 0 || PyUnicode_READY(args[1]) < 0 || PyUnicode_READY(args[2]) < 0)
        return nullptr;
#endif
    Setting setting{args[0], tag_text(args[1]), tag_text(args[2]), {}, reinterpret_cast<PyTypeObject*>(args[4])};
    PyObject *key, *value;
    Py_ssize_t position = 0;
    while (PyDict_Next(args[3], &position, &key, &value)) {
        Py_ssize_t size;
        // An int only: no host code runs while the dict is walked.
        const char* text = PyUnicode_Check(key) && PyLong_Check(value) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
        if (text == nullptr) {
            PyErr_SetString(PyExc_TypeError, "_screen_lines: limits maps mnemonics to operand counts");
            return nullptr;
        }
        long limit = PyLong_AsLong(value);
        if (limit == -1 && PyErr_Occurred()) return nullptr;
        setting.limits.add(text, static_cast<std::size_t>(size), limit);
    }
    setting.limits.build();
    Found found;
    if (!found.close || !found.spaced || !found.definitions || !found.references) return nullptr;
    bool done = false;
    switch (PyUnicode_KIND(setting.program)) {
    case PyUnicode_1BYTE_KIND:
        done = Screen<Py_UCS1>(setting, found).run();
        break;
    case PyUnicode_2BYTE_KIND:
        done = Screen<Py_UCS2>(setting, found).run();
        break;
    default:
        done = Screen<Py_UCS4>(setting, found).run();
        break;
    }
    if (!done) return nullptr;
    return PyTuple_Pack(4, found.close.get(), found.spaced.get(), found.definitions.get(), found.references.get());
}

}  // namespace orrery::host
