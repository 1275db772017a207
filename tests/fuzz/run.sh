#!/usr/bin/env bash
# Builds the two fuzz harnesses and runs each for SECONDS (default 60), one
# after the other: the core's program assembly under libFuzzer, and the host
# module's Abi.compile and Abi.parse under atheris. Prints how many inputs
# each ran and exits non-zero on any finding; the reproducers are left in
# build/fuzz/artifacts/ and the full fuzzer output in build/fuzz/*.log.
#
# The long mode runs the core's harness alone for SECONDS (default 3600), as
# a binary built without sanitizers (several times faster) in one job per
# core this process may run on (nproc: taskset and cgroups limit it), then
# replays the corpus those jobs grew through the sanitized binary, so that a
# memory fault the fast binary cannot see is still caught.
#
#   bash tests/fuzz/run.sh [SECONDS]
#   bash tests/fuzz/run.sh --long [SECONDS]
set -euo pipefail

long=0
if [[ ${1:-} == --long ]]; then
  long=1
  shift
fi
seconds=${1:-$(( long ? 3600 : 60 ))}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: $0 [--long] [SECONDS]" >&2; exit 2; }

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
fuzz="$repo/tests/fuzz"
build="$repo/build/fuzz"
venv="$repo/build/venv-fuzz"
artifacts="$build/artifacts"
cd "$repo"
mkdir -p "$build" "$artifacts"

# Debian's clang and its runtime (libFuzzer and the sanitizers).
# shellcheck source=tests/debian_packages.sh
source "$repo/tests/debian_packages.sh"
ensure_clang() { install_debian_packages clang libclang-rt-14-dev; }

# build_assembly_fuzzer OUTPUT FLAGS...
build_assembly_fuzzer() {
  local output=$1
  shift
  echo "building $(basename "$output")"
  clang++ -std=c++20 "$@" -g -I"$repo" "$fuzz/assembly_fuzzer.cpp" \
    assembler/core/*.cpp assembler/isa/*.cpp assembler/assembly/*.cpp \
    -o "$output"
}
build_sanitized_fuzzer() {
  build_assembly_fuzzer "$build/assembly_fuzzer" \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -O1
}
build_fast_fuzzer() { build_assembly_fuzzer "$build/assembly_fuzzer_fast" -fsanitize=fuzzer -O2; }

# The extension is built with clang's coverage instrumentation (so atheris is
# guided by the C++ code, not only by the harness's few Python lines) and with
# ASan/UBSan, whose runtime atheris ships with libFuzzer linked in and which
# is preloaded at run time. vptr and function checks need the C++ half of the
# UBSan runtime, which that library lacks.
build_compile_fuzzer() {
  echo "building the compile fuzzer's venv"
  [[ -x $venv/bin/python ]] || python3 -m venv "$venv"
  if ! "$venv/bin/python" -c 'import atheris' 2>/dev/null; then
    CLANG_BIN=$(command -v clang) "$venv/bin/python" -m pip install -q atheris
  fi
  local flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=vptr,function"
  flags+=" -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
  "$venv/bin/python" -m pip install -q . \
    -C cmake.define.CMAKE_CXX_COMPILER=clang++ \
    -C "cmake.define.CMAKE_CXX_FLAGS=$flags" \
    -C "cmake.define.CMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" \
    -C build-dir=build/fuzz/extension -C install.strip=false
}

# A fresh copy of a seed corpus, so runs never write into the repository.
scratch_corpus() {
  local name=$1
  rm -rf "$build/corpus-$name"
  cp -r "$fuzz/corpus/$name" "$build/corpus-$name"
  echo "$build/corpus-$name"
}

common_options=(-max_len=4096 -timeout=10 -print_final_stats=1 "-max_total_time=$seconds"
                "-dict=$fuzz/program.dict")

# report NAME LOG STATUS: one summary line; on a finding, its reproducer and report.
findings=0
summary=()
report() {
  local name=$1 log=$2 status=$3 runs coverage
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1 || true)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
  if (( status == 0 )); then
    summary+=("PASS  $name: ${runs:-?} executions in ${seconds}s, ${coverage:-no coverage figures}")
    return
  fi
  findings=1
  summary+=("FAIL  $name: exit $status after ${runs:-?} executions, ${coverage:-no coverage figures}")
  echo "--- $name: finding (full output in $log)"
  grep -E '^(==[0-9]+==ERROR|SUMMARY|FINDING|.*runtime error|=== Uncaught|AssertionError|.*Test unit written)' "$log" | head -n 20 || true
  grep -A 30 -E '^(==[0-9]+==ERROR|=== Uncaught)' "$log" | head -n 40 || true
}

run_assembly_fuzzer() {
  local corpus log="$build/assembly_fuzzer.log" status=0
  corpus=$(scratch_corpus assembly)
  echo "running the assembly fuzzer for ${seconds}s (log: $log)"
  (
    cd "$build"  # -jobs writes its fuzz-0.log to the working directory
    "$build/assembly_fuzzer" "${common_options[@]}" -rss_limit_mb=2048 -jobs=1 -workers=1 \
      "-artifact_prefix=$artifacts/assembly-" "$corpus"
  ) >"$log" 2>&1 || status=$?
  report "libFuzzer, core program assembly" "$log" "$status"
}

# CPython frees at exit without care for leaks; PYTHONMALLOC=malloc lets ASan
# see every object allocation.
run_compile_fuzzer() {
  local corpus log="$build/compile_fuzzer.log" status=0 runtime
  corpus=$(scratch_corpus compile)
  runtime="$("$venv/bin/python" -c 'import atheris; print(atheris.path())')/asan_with_fuzzer.so"
  echo "running the compile fuzzer for ${seconds}s (log: $log)"
  (
    cd "$build"  # anything atheris writes lands under build/
    LD_PRELOAD=$runtime PYTHONMALLOC=malloc ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      "$venv/bin/python" "$fuzz/compile_fuzzer.py" "${common_options[@]}" -rss_limit_mb=4096 \
      "-artifact_prefix=$artifacts/compile-" "$corpus"
  ) >"$log" 2>&1 || status=$?
  report "atheris, Abi.compile and Abi.parse" "$log" "$status"
}

# The long run: one job per core, each writing build/fuzz/fuzz-N.log, all
# growing the one corpus; then that corpus through the sanitized binary.
run_long() {
  local corpus cores log="$build/long.log" status=0 runs=0 n
  corpus=$(scratch_corpus assembly)
  cores=$(nproc)
  rm -f "$build"/fuzz-*.log
  echo "running the fast assembly fuzzer for ${seconds}s in $cores jobs (logs: $build/fuzz-*.log)"
  (
    cd "$build"
    "$build/assembly_fuzzer_fast" "${common_options[@]}" -rss_limit_mb=2048 "-jobs=$cores" "-workers=$cores" \
      "-artifact_prefix=$artifacts/assembly-" "$corpus"
  ) >"$log" 2>&1 || status=$?
  for n in $(cat "$build"/fuzz-*.log 2>/dev/null | grep -o 'stat::number_of_executed_units: *[0-9]*' |
             grep -o '[0-9]*$'); do
    runs=$((runs + n))
  done
  if (( status != 0 )); then
    findings=1
    summary+=("FAIL  libFuzzer, unsanitized, $cores jobs: exit $status after $runs executions (see $build/fuzz-*.log)")
  else
    summary+=("PASS  libFuzzer, unsanitized, $cores jobs: $runs executions in ${seconds}s, $((runs / seconds / cores)) per second per core")
  fi
  local inputs
  inputs=$(find "$corpus" -type f | wc -l)
  log="$build/long_replay.log"
  status=0
  echo "replaying the $inputs inputs of the corpus through the sanitized fuzzer (log: $log)"
  "$build/assembly_fuzzer" -runs=0 -max_len=4096 -rss_limit_mb=2048 "-artifact_prefix=$artifacts/assembly-" \
    "$corpus" >"$log" 2>&1 || status=$?
  if (( status == 0 )); then
    summary+=("PASS  libFuzzer, sanitized replay of the $inputs inputs of the grown corpus")
  else
    report "libFuzzer, sanitized replay of the grown corpus" "$log" "$status"
  fi
}

ensure_clang
build_sanitized_fuzzer
if (( long )); then
  build_fast_fuzzer
  run_long
else
  build_compile_fuzzer
  run_assembly_fuzzer
  run_compile_fuzzer
fi

printf '%s\n' "${summary[@]}"
exit "$findings"
