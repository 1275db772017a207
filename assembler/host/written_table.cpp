#include "assembler/host/written_table.hpp"

#include <utility>

namespace orrery::host {
namespace {

// Every change of a dict gives it a new version, unique in the process.
// The field is deprecated from 3.12 (still kept up there) and gone later:
// without it nothing is remembered.
#if PY_VERSION_HEX < 0x030E0000
#define ORRERY_ASM_DICT_VERSIONS 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::uint64_t version_of(PyObject* dict) { return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag; }
#pragma GCC diagnostic pop
#endif

}  // namespace

void WrittenTable::remember(PyObject* dict, assembly::LabelTable table) {
#if defined(ORRERY_ASM_DICT_VERSIONS)
    if (!PyDict_CheckExact(dict)) return forget();
    dict_ = dict;
    version_ = version_of(dict);
    table_ = std::move(table);
#else
    (void)dict;
    (void)table;
    forget();
#endif
}

bool WrittenTable::holds(PyObject* dict, const assembly::LabelTable& table) const {
#if defined(ORRERY_ASM_DICT_VERSIONS)
    return dict_ && dict == dict_ && PyDict_CheckExact(dict) && version_of(dict) == version_ && table.same_writes(table_);
#else
    (void)dict;
    (void)table;
    return false;
#endif
}

WrittenTable& WrittenTable::last() {
    static WrittenTable* table = new WrittenTable;  // lives as long as the module: never destroyed
    return *table;
}

}  // namespace orrery::host
