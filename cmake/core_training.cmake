# Script mode, run by the build (see profiled_core.cmake): writes the
# training programs with bench/program.py, then runs the instrumented core
# on them, its counts going to PROFILE_DIR, which is emptied first (counts
# from an earlier run would add to this one's).
#
#   cmake -DPYTHON=... -DSOURCE_DIR=... -DTRAINER=... -DPROFILE_DIR=... -DWORK_DIR=... -P core_training.cmake
#
# Programs of the benchmark's mix, long and short, seeded apart from the
# benchmark's own; two threads, as on the machines the assembler is sized for.
set(programs)
foreach(lines 20000 1000)
  set(program "${WORK_DIR}/core-training-${lines}.seq")
  execute_process(COMMAND "${PYTHON}" "${SOURCE_DIR}/bench/program.py" ${lines} 20261219
                  OUTPUT_FILE "${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "bench/program.py failed: ${status}")
  endif()
  list(APPEND programs "${program}")
endforeach()

file(REMOVE_RECURSE "${PROFILE_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ORRERY_ASM_THREADS=2 "${TRAINER}" ${programs}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the training run failed: ${status}")
endif()
# The counts are found by the objects' paths below their targets' folders;
# should the compiler name them otherwise, the core would be built without
# them, silently.
if(NOT EXISTS "${PROFILE_DIR}/assembler#assembly#quick_line.cpp.gcda")
  message(WARNING "The training run left no counts for quick_line.cpp in ${PROFILE_DIR}: "
                  "the core is built without a profile")
endif()
