# The core laid out by a profile (GCC's -fprofile-use): an instrumented copy
# of the core assembles generated programs of the benchmark's mix at build
# time, and the core is then compiled knowing which side of each branch a
# line takes and which calls are hot. On the mix that is some 7% fewer
# instructions a line and as much less time; code the training never ran is
# compiled as without a profile (-fprofile-partial-training), so the general
# path and the diagnostics lose nothing. The profile is made afresh by each
# build from the sources being built, never stored. GCC notes "Missing
# counts for called function" for a few small functions that have no counts
# of their own (the instrumented copy inlined them wherever they were
# called); those are compiled as without a profile.
#
# Only for a Release build with GCC and no sanitizer; elsewhere, and without
# a Python to write the training programs, the core is built as before.
option(ORRERY_ASM_PROFILED "Lay the core out by a training run's profile (GCC Release builds)" ON)

if(NOT ORRERY_ASM_PROFILED OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_BUILD_TYPE STREQUAL "Release"
   OR ORRERY_ASM_SANITIZE OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  return()
endif()
if(NOT Python_EXECUTABLE)
  find_package(Python COMPONENTS Interpreter)
  if(NOT Python_Interpreter_FOUND)
    message(STATUS "No Python to write the training programs: the core is built without a profile")
    return()
  endif()
endif()

set(profile_dir "${CMAKE_CURRENT_BINARY_DIR}/core-profile")
# The counts are named after each object's path below its target's folder,
# the same for the instrumented and the real object of a source.
set(training_objects "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/orrery_asm_core_training.dir")
set(core_objects "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/orrery_asm_core.dir")

add_library(orrery_asm_core_training STATIC EXCLUDE_FROM_ALL ${core_sources})
target_include_directories(orrery_asm_core_training PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(orrery_asm_core_training PUBLIC Threads::Threads)
# Compiled as the real core is, so that both inline alike and the counts match.
set_target_properties(orrery_asm_core_training PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Atomic counts: the training reads parts on two threads.
target_compile_options(orrery_asm_core_training PRIVATE
  "-fprofile-generate=${profile_dir}" -fprofile-update=atomic "-fprofile-prefix-path=${training_objects}")

add_executable(profile_training EXCLUDE_FROM_ALL "${PROJECT_SOURCE_DIR}/bench/profile_training.cpp")
target_link_libraries(profile_training PRIVATE orrery_asm_core_training)
target_link_options(profile_training PRIVATE -fprofile-generate)

set(profile_stamp "${profile_dir}.done")
add_custom_command(OUTPUT "${profile_stamp}"
  COMMAND "${CMAKE_COMMAND}" "-DPYTHON=${Python_EXECUTABLE}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "-DTRAINER=$<TARGET_FILE:profile_training>" "-DPROFILE_DIR=${profile_dir}" "-DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}"
          -P "${PROJECT_SOURCE_DIR}/cmake/core_training.cmake"
  COMMAND "${CMAKE_COMMAND}" -E touch "${profile_stamp}"
  DEPENDS profile_training "${PROJECT_SOURCE_DIR}/bench/program.py" "${PROJECT_SOURCE_DIR}/cmake/core_training.cmake"
  COMMENT "Training run of the core, for its profile"
  VERBATIM)
add_custom_target(orrery_asm_core_profile DEPENDS "${profile_stamp}")

add_dependencies(orrery_asm_core orrery_asm_core_profile)
target_compile_options(orrery_asm_core PRIVATE
  "-fprofile-use=${profile_dir}" -fprofile-partial-training "-fprofile-prefix-path=${core_objects}"
  -Wno-missing-profile)
