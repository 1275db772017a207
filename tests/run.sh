#!/usr/bin/env bash
# The project's test command: the C++ core suite (the core benchmark built
# too), the Python suite on the oldest (3.8) and the newest CPython we have,
# the language server's tests on CPython 3.10 as well, both suites again
# under ASan/UBSan, and both fuzz harnesses.
# Everything it builds goes under build/.
#
# Every stage runs by default. For local use, set a variable to 1 to skip:
#   ORRERY_ASM_SKIP_PACKAGES  checking/installing the Debian packages
#   ORRERY_ASM_SKIP_CPP       GoogleTest suite, build/cpp
#   ORRERY_ASM_SKIP_PY38      pytest on CPython 3.8, build/venv-3.8.*
#   ORRERY_ASM_SKIP_PYNEW     pytest on the newest CPython of pyenv, build/venv-3.*
#   ORRERY_ASM_SKIP_PY310     the language server's tests on CPython 3.10, build/venv-3.10.*
#   ORRERY_ASM_SKIP_ASAN      GoogleTest (build/cpp-asan) and pytest on python3
#                             (build/venv-asan, build/asan) with sanitizers
#   ORRERY_ASM_SKIP_FUZZ      both fuzz harnesses, 60 seconds each (tests/fuzz/run.sh)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build"
cd "$repo"
mkdir -p "$build"

# shellcheck source=tests/debian_packages.sh
source "$repo/tests/debian_packages.sh"
ensure_packages() {
  install_debian_packages libgtest-dev libbenchmark-dev
  # The language server's test in a real editor; it is skipped, with its
  # reason, where Neovim cannot be installed.
  install_debian_packages neovim || echo "Neovim not installed: the headless editor test will be skipped" >&2
}

# cpp_suite BUILD_DIR [CMAKE_ARGS...]
cpp_suite() {
  local dir=$1
  shift
  cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DORRERY_ASM_BUILD_TESTS=ON -DORRERY_ASM_BUILD_EXTENSION=OFF "$@"
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure
}

# CPython 3.x.y installations of pyenv, oldest first (2.x and odd builds left out).
pyenv_pythons() {
  local root
  root=$(pyenv root 2>/dev/null) || return 0
  find "$root/versions" -mindepth 1 -maxdepth 1 -regextype posix-extended \
       -regex '.*/3\.[0-9]+\.[0-9]+' -printf '%f\n' 2>/dev/null |
    sort -V | sed "s|^|$root/versions/|; s|\$|/bin/python3|"
}

# python_of 3.N: the newest CPython 3.N.x of pyenv, else python3.N on the path.
python_of() {
  local found
  found=$(pyenv_pythons | grep "/versions/${1//./\\.}\." | tail -n 1 || true)
  [[ -n $found ]] || found=$(command -v "python$1" || true)
  [[ -n $found ]] || { echo "no CPython $1 found" >&2; return 1; }
  echo "$found"
}

newest_python() {
  local found
  found=$(pyenv_pythons | tail -n 1)
  [[ -n $found ]] || { echo "pyenv has no CPython 3.x" >&2; return 1; }
  echo "$found"
}

# install_package PYTHON VENV_DIR [PIP_ARGS...]: a fresh venv with the package and its test extras.
# $extras names the extras (default test); the language server's extra
# lsp installs on 3.9 and newer only.
install_package() {
  local python=$1 venv=$2
  shift 2
  rm -rf "$venv"
  "$python" -m venv "$venv"
  "$venv/bin/python" -m pip install ".[${extras:-test}]" "$@"
}

# python_suite VENV_DIR [ENV_ASSIGNMENTS...]
# Runs from a directory of its own inside the venv, so the only orrery on the
# path is the installed one; the check below fails loudly if that ever changes.
# --capture=sys leaves file descriptor 2 alone: a sanitizer report or an abort
# message written there would otherwise die with the process in pytest's buffer.
python_suite() {
  local venv=$1
  shift
  mkdir -p "$venv/run"
  (
    cd "$venv/run"
    env "$@" "$venv/bin/python" -c '
import sys, orrery.compiler.assembler as module
if not module.__file__.startswith(sys.prefix):
    sys.exit("orrery imported from outside the venv: " + module.__file__)
print("testing", module.__file__)'
    # shellcheck disable=SC2086  # $suite holds several paths
    env "$@" "$venv/bin/python" -m pytest ${suite:-"$repo/tests/python"} -q \
        --rootdir "$repo" -p no:cacheprovider --capture=sys
  )
}

stage_packages() { ensure_packages; }

# The core benchmark is built too (not run), so that it keeps compiling.
stage_cpp() { cpp_suite "$build/cpp" -DORRERY_ASM_BUILD_BENCH=ON; }

# stage_python PYTHON: the Python suite on one interpreter, in build/venv-<version>.
stage_python() {
  local python=$1 version
  version=$("$python" -c 'import platform; print(platform.python_version())')
  echo "using $python ($version)"
  install_package "$python" "$build/venv-$version"
  python_suite "$build/venv-$version"
}

# The newest CPython runs everything, the language server included.
stage_pynew() {
  local python
  python=$(newest_python)
  extras=test,lsp stage_python "$python"
}

# The language server's tests alone, on the oldest CPython that pytest-lsp
# supports, and its start on any.
stage_py310() {
  local python
  python=$(python_of 3.10)
  extras=test,lsp suite="$repo/tests/python/lsp $repo/tests/python/test_lsp_command.py" stage_python "$python"
}

stage_py38() {
  local python
  python=$(python_of 3.8)
  stage_python "$python"
}

# CPython leaks at exit by design, so leak checks stay off for the Python suite;
# PYTHONMALLOC=malloc lets ASan see every object allocation. The module is
# installed unstripped so that reports name its functions.
stage_asan() {
  cpp_suite "$build/cpp-asan" -DORRERY_ASM_SANITIZE=ON
  install_package python3 "$build/venv-asan" -C cmake.define.ORRERY_ASM_SANITIZE=ON \
    -C build-dir=build/asan -C install.strip=false
  python_suite "$build/venv-asan" \
    "LD_PRELOAD=$(gcc -print-file-name=libasan.so)" \
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 PYTHONMALLOC=malloc
}

stage_fuzz() { bash "$repo/tests/fuzz/run.sh" 60; }

summary=()
failed=0

# run_stage NAME SKIP_VARIABLE FUNCTION
# A stage runs in a subshell with errexit of its own, so one failing stage
# does not stop the others and the summary always covers all of them.
run_stage() {
  local name=$1 skip_var=$2 function=$3 started=$SECONDS status
  if [[ ${!skip_var:-0} == 1 ]]; then
    summary+=("SKIP  $name ($skip_var=1)")
    return
  fi
  echo "=== $name"
  set +e
  ( set -e; "$function" )
  status=$?
  set -e
  if (( status == 0 )); then
    summary+=("PASS  $name ($((SECONDS - started))s)")
  else
    summary+=("FAIL  $name (exit $status)")
    failed=1
  fi
}

run_stage "Debian packages"           ORRERY_ASM_SKIP_PACKAGES stage_packages
run_stage "C++ core suite"            ORRERY_ASM_SKIP_CPP      stage_cpp
run_stage "Python suite, CPython 3.8" ORRERY_ASM_SKIP_PY38     stage_py38
run_stage "Python suite, newest CPython" ORRERY_ASM_SKIP_PYNEW stage_pynew
run_stage "Language server, CPython 3.10" ORRERY_ASM_SKIP_PY310 stage_py310
run_stage "ASan/UBSan, C++ and Python" ORRERY_ASM_SKIP_ASAN    stage_asan
run_stage "Fuzzing, 60 s per harness" ORRERY_ASM_SKIP_FUZZ     stage_fuzz

echo
printf '%s\n' "${summary[@]}"
exit "$failed"
