#include "assembler/host/label_values.hpp"

#include <cstring>
#include <vector>

namespace orrery::host {
namespace {

// Beyond this many the objects are made per use; no program that a 16-bit
// jump field can address comes near it.
constexpr std::int64_t kCached = 1 << 17;

// "$" and the decimal digits, written straight into a new ASCII str. The
// digits are written by hand: a formatted print costs more than the str.
PyObject* make_key(std::int64_t n) {
    char text[24];
    char* start = text + sizeof text;
    auto magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    do {
        *--start = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) *--start = '-';
    *--start = '$';
    auto size = static_cast<Py_ssize_t>(text + sizeof text - start);
    PyObject* key = PyUnicode_New(size, 127);
    if (key) std::memcpy(PyUnicode_DATA(key), start, static_cast<std::size_t>(size));
    return key;
}
PyObject* make_value(std::int64_t n) { return PyLong_FromLongLong(n); }

// Borrowed; null beyond the cache (no error) or when making one failed.
template <PyObject* (*Make)(std::int64_t)>
PyObject* borrowed(std::vector<PyObject*>& cache, std::int64_t n) {
    if (n < 0 || n >= kCached) return nullptr;
    auto index = static_cast<std::size_t>(n);
    if (index < cache.size() && cache[index]) [[likely]]
        return cache[index];
    if (index >= cache.size()) cache.resize(index + 1, nullptr);
    return cache[index] = Make(n);
}

template <PyObject* (*Make)(std::int64_t)>
PyObject* owned(std::vector<PyObject*>& cache, std::int64_t n) {
    if (n < 0 || n >= kCached) return Make(n);
    PyObject* object = borrowed<Make>(cache, n);
    Py_XINCREF(object);
    return object;
}

}  // namespace

namespace label_cache {
std::vector<PyObject*> keys, values;
PyObject* fill_key(std::int64_t position) { return borrowed<make_key>(keys, position); }
PyObject* fill_value(std::int64_t address) { return borrowed<make_value>(values, address); }
}  // namespace label_cache

PyObject* position_key(std::int64_t position) { return owned<make_key>(label_cache::keys, position); }
PyObject* address_value(std::int64_t address) { return owned<make_value>(label_cache::values, address); }

}  // namespace orrery::host
