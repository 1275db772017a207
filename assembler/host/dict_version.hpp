// Every change of a dict gives it a new version, unique in the process: a
// dict and a version seen before hold what they held then. The field is
// deprecated from 3.12 (still kept up there) and gone later: without it
// nothing is remembered.
#pragma once

#include "assembler/host/py_ref.hpp"

#include <cstdint>

#if PY_VERSION_HEX < 0x030E0000
#define ORRERY_ASM_DICT_VERSIONS 1

namespace orrery::host {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline std::uint64_t dict_version(PyObject* dict) { return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag; }
#pragma GCC diagnostic pop

}  // namespace orrery::host
#endif
