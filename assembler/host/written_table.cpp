/*
 * Keeps a label table together with the dict it was written into and that dict's version, so that
 * holds() can compare all three. Without ORRERY_ASM_DICT_VERSIONS remember() keeps nothing and
 * holds() is false.
 */
#include "assembler/host/written_table.hpp"

#include <utility>

#include "assembler/host/dict_version.hpp"

namespace orrery::host {

assembly::LabelTable WrittenTable::remember(PyObject* dict, assembly::LabelTable table) {
#if defined(ORRERY_ASM_DICT_VERSIONS)
    if (!PyDict_CheckExact(dict)) {
        forget();
        return table;
    }
    dict_ = dict;
    version_ = dict_version(dict);
    // The swap leaves the previously remembered table in the parameter, which is then returned.
    std::swap(table_, table);
    return table;
#else
    (void)dict;
    forget();
    return table;
#endif
}

bool WrittenTable::holds(PyObject* dict, const assembly::LabelTable& table) const {
#if defined(ORRERY_ASM_DICT_VERSIONS)
    // The version is read through the caller's pointer, and only after the address matches.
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
