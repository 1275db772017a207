// `_screen_lines(program, comment_tag, section_tag, limits)`: one pass over a
// program for the checks, so that no line needs reading in the host when
// nothing on it can be wrong.
//
// It returns (close, spaced, definitions, references):
// - close: the 0-based indices of the lines to read token by token. A line
//   is close when it holds anything but printable ASCII (a carriage return
//   at its end aside), when its first token lower-cased is a key of
//   `limits` and more operand texts follow than the key's value, when an
//   operand text of an instruction starts with the comment tag, or when a
//   label has a text after it that is not a comment.
// - spaced: the lines with white space other than the blank, the line feed
//   and the carriage return, which separates nothing to the assembler.
// - definitions, references: (key, line, start, end) of the labels that the
//   other lines define and name, key lower-cased, line 1-based, columns
//   0-based: a section line's label, and an instruction's operand texts
//   that start with the section tag.
// A line marked close when nothing on it is wrong costs time only: the
// checks read it as they read every line.
#include "assembler/host/line_screen.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace orrery::host {
namespace {

using Limits = std::unordered_map<std::string, long>;

struct Found {
    Ref close{PyList_New(0)};
    Ref spaced{PyList_New(0)};
    Ref definitions{PyList_New(0)};
    Ref references{PyList_New(0)};
};

bool append_index(PyObject* list, Py_ssize_t index) {
    Ref item(PyLong_FromSsize_t(index));
    return item && PyList_Append(list, item.get()) == 0;
}

bool is_separator(Py_UCS4 c) { return c == ' ' || c == ',' || c == '\r'; }

// The code points of a tag; empty when the tag is not a str.
std::u32string tag_text(PyObject* tag) {
    std::u32string text;
    for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(tag); i < n; ++i) text.push_back(PyUnicode_READ_CHAR(tag, i));
    return text;
}

template <typename Char>
bool starts_with(const Char* at, const Char* end, const std::u32string& tag) {
    if (tag.empty() || static_cast<std::size_t>(end - at) < tag.size()) return false;
    for (std::size_t i = 0; i < tag.size(); ++i)
        if (static_cast<Py_UCS4>(at[i]) != tag[i]) return false;
    return true;
}

struct Token {
    Py_ssize_t start, end;  // in the line
};

// Appends (key, line, start, end), the key the token lower-cased; the line is printable ASCII.
template <typename Char>
bool add_label(PyObject* list, const Char* line, Token token, Py_ssize_t number) {
    Ref key(PyUnicode_New(token.end - token.start, 127));
    if (!key) return false;
    auto* text = static_cast<Py_UCS1*>(PyUnicode_DATA(key.get()));
    for (Py_ssize_t i = token.start; i < token.end; ++i) {
        auto c = static_cast<Py_UCS1>(line[i]);
        *text++ = c >= 'A' && c <= 'Z' ? static_cast<Py_UCS1>(c - 'A' + 'a') : c;
    }
    Ref item(PyTuple_New(4));
    if (!item) return false;
    PyTuple_SET_ITEM(item.get(), 0, key.release());
    const Py_ssize_t numbers[] = {number + 1, token.start, token.end};
    for (int i = 0; i < 3; ++i) {
        PyObject* n = PyLong_FromSsize_t(numbers[i]);
        if (!n) return false;
        PyTuple_SET_ITEM(item.get(), i + 1, n);
    }
    return PyList_Append(list, item.get()) == 0;
}

template <typename Char>
bool screen(const Char* text, Py_ssize_t length, const std::u32string& comment_tag, const std::u32string& section_tag,
            const Limits& limits, Found& found) {
    std::vector<Token> tokens;
    std::string mnemonic;
    Py_ssize_t number = 0;
    for (Py_ssize_t begin = 0; begin <= length; ++number) {
        Py_ssize_t end = begin;
        while (end < length && text[end] != '\n') ++end;
        const Char* line = text + begin;
        const Py_ssize_t size = end - begin;
        begin = end + 1;
        // Anything but printable ASCII, or a carriage return before the line's end.
        Py_ssize_t trimmed = size;
        while (trimmed > 0 && line[trimmed - 1] == '\r') --trimmed;
        bool plain = true, spaced = false;
        for (Py_ssize_t i = 0; i < trimmed; ++i) {
            Py_UCS4 c = line[i];
            if (c >= 0x20 && c < 0x7f) continue;
            plain = false;
            if (c != '\r' && Py_UNICODE_ISSPACE(c)) spaced = true;
        }
        if (spaced && !append_index(found.spaced.get(), number)) return false;
        if (!plain) {
            if (!append_index(found.close.get(), number)) return false;
            continue;
        }
        tokens.clear();
        for (Py_ssize_t i = 0; i < trimmed;) {
            if (is_separator(line[i])) {
                ++i;
                continue;
            }
            Py_ssize_t start = i;
            while (i < trimmed && !is_separator(line[i])) ++i;
            tokens.push_back(Token{start, i});
        }
        if (tokens.empty()) continue;
        const Char* first = line + tokens[0].start;
        const Char* line_end = line + trimmed;
        if (starts_with(first, line_end, comment_tag)) continue;
        bool close = false;
        if (starts_with(first, line_end, section_tag)) {
            close = tokens.size() > 1 && !starts_with(line + tokens[1].start, line_end, comment_tag);
            if (!close && !add_label(found.definitions.get(), line, tokens[0], number)) return false;
        } else {
            mnemonic.clear();
            for (Py_ssize_t i = tokens[0].start; i < tokens[0].end; ++i) {
                char c = static_cast<char>(line[i]);
                mnemonic.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            }
            auto limit = limits.find(mnemonic);
            close = limit != limits.end() && static_cast<long>(tokens.size() - 1) > limit->second;
            for (std::size_t t = 1; t < tokens.size() && !close; ++t)
                close = starts_with(line + tokens[t].start, line_end, comment_tag);
            if (!close)
                for (std::size_t t = 1; t < tokens.size(); ++t)
                    if (starts_with(line + tokens[t].start, line_end, section_tag) &&
                        !add_label(found.references.get(), line, tokens[t], number))
                        return false;
        }
        if (close && !append_index(found.close.get(), number)) return false;
    }
    return true;
}

}  // namespace

PyObject* screen_lines(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 4 || !PyUnicode_Check(args[0]) || !PyUnicode_Check(args[1]) || !PyUnicode_Check(args[2]) ||
        !PyDict_Check(args[3])) {
        PyErr_SetString(PyExc_TypeError, "_screen_lines(program: str, comment_tag: str, section_tag: str, "
                                         "limits: dict)");
        return nullptr;
    }
    PyObject* program = args[0];
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(program) < 0 || PyUnicode_READY(args[1]) < 0 || PyUnicode_READY(args[2]) < 0)
        return nullptr;
#endif
    Limits limits;
    PyObject *key, *value;
    Py_ssize_t position = 0;
    while (PyDict_Next(args[3], &position, &key, &value)) {
        Py_ssize_t size;
        const char* text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
        if (text == nullptr) {
            PyErr_SetString(PyExc_TypeError, "_screen_lines: limits maps mnemonics to operand counts");
            return nullptr;
        }
        long limit = PyLong_AsLong(value);
        if (limit == -1 && PyErr_Occurred()) return nullptr;
        limits[std::string(text, size)] = limit;
    }
    Found found;
    if (!found.close || !found.spaced || !found.definitions || !found.references) return nullptr;
    const std::u32string comment_tag = tag_text(args[1]), section_tag = tag_text(args[2]);
    const Py_ssize_t length = PyUnicode_GET_LENGTH(program);
    const void* data = PyUnicode_DATA(program);
    bool done = false;
    switch (PyUnicode_KIND(program)) {
    case PyUnicode_1BYTE_KIND:
        done = screen(static_cast<const Py_UCS1*>(data), length, comment_tag, section_tag, limits, found);
        break;
    case PyUnicode_2BYTE_KIND:
        done = screen(static_cast<const Py_UCS2*>(data), length, comment_tag, section_tag, limits, found);
        break;
    default:
        done = screen(static_cast<const Py_UCS4*>(data), length, comment_tag, section_tag, limits, found);
        break;
    }
    if (!done) return nullptr;
    return PyTuple_Pack(4, found.close.get(), found.spaced.get(), found.definitions.get(), found.references.get());
}

}  // namespace orrery::host
