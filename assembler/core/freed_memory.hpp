// Memory the process has freed, handed back to the system. The C library
// keeps what a long program's arrays and the host's outgrown tables held,
// so without this a process that compiled one long program would keep its
// peak for good, and the peak would hold every table the label dict
// outgrew on its way to its final size.
#pragma once

namespace orrery::asmcore {

// Cheap when little was freed; a millisecond or so after a program of a
// million lines. Does nothing where the C library has no such call.
void give_back_freed_memory();

}  // namespace orrery::asmcore
