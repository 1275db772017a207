#include "assembler/host/written_table.hpp"

#include <utility>

#include "assembler/host/dict_version.hpp"

namespace orrery::host {

void WrittenTable::remember(PyObject* dict, assembly::LabelTable table) {
#if defined(ORRERY_ASM_DICT_VERSIONS)
    if (!PyDict_CheckExact(dict)) return forget();
    dict_ = dict;
    version_ = dict_version(dict);
    table_ = std::move(table);
#else
    (void)dict;
    (void)table;
    forget();
#endif
}

bool WrittenTable::holds(PyObject* dict, const assembly::LabelTable& table) const {
#if defined(ORRERY_ASM_DICT_VERSIONS)
    return dict_ && dict == dict_ && PyDict_CheckExact(dict) && dict_version(dict) == version_ && table.same_writes(table_);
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
