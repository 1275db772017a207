#include "assembler/host/label_values.hpp"

#include <vector>

namespace orrery::host {
namespace {

// Beyond this many the objects are made per use; no program that a 16-bit
// jump field can address comes near it.
constexpr std::int64_t kCached = 1 << 17;

std::vector<PyObject*> keys;
std::vector<PyObject*> values;

template <class Make>
PyObject* cached(std::vector<PyObject*>& cache, std::int64_t n, Make make) {
    if (n < 0 || n >= kCached) return make(n);
    auto index = static_cast<std::size_t>(n);
    if (index >= cache.size()) cache.resize(index + 1, nullptr);
    if (!cache[index]) cache[index] = make(n);
    Py_XINCREF(cache[index]);
    return cache[index];
}

}  // namespace

PyObject* position_key(std::int64_t position) {
    return cached(keys, position, [](std::int64_t n) { return PyUnicode_FromFormat("$%lld", static_cast<long long>(n)); });
}

PyObject* address_value(std::int64_t address) {
    return cached(values, address, [](std::int64_t n) { return PyLong_FromLongLong(n); });
}

}  // namespace orrery::host
