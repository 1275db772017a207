"""Both extension modules load in the main interpreter only, and a refused
sub-interpreter leaves the main interpreter's modules whole."""

import subprocess
import sys
import textwrap

import pytest

from install_kind import editable_install
import orrery.compiler._disassembler as disassembler_module
import orrery.compiler.assembler as assembler_module

EXTENSIONS = {
    "orrery.compiler.assembler": assembler_module.__file__,
    "orrery.compiler._disassembler": disassembler_module.__file__,
}

# Runs in a fresh process: makes a legacy sub-interpreter (the kind that
# shares the main interpreter's import state), before or after the main
# interpreter imports the package, and has it import the package and load
# each extension from its file; it reports what each attempt raised. Then the
# main interpreter's module must still work.
SCRIPT = textwrap.dedent(r'''
    import json, sys
    main_first, extensions = sys.argv[1] == "main-first", json.loads(sys.argv[2])
    try:
        import _interpreters
    except ImportError:
        import _xxsubinterpreters as legacy
        def in_sub_interpreter(code):
            i = legacy.create(isolated=False) if sys.version_info >= (3, 12) else legacy.create()
            legacy.run_string(i, code)
            legacy.destroy(i)
    else:
        def in_sub_interpreter(code):
            i = _interpreters.create("legacy")
            assert _interpreters.exec(i, code) is None
            _interpreters.destroy(i)

    if main_first:
        import orrery.compiler.assembler

    report = {}
    in_sub_interpreter("""if 1:
        import importlib.util, json
        report = {}
        attempts = [("orrery.compiler.assembler", None)] * %r + sorted(%r.items())
        for name, path in attempts:
            try:
                if path is None:
                    importlib.import_module(name)
                else:
                    found = importlib.util.spec_from_file_location(name, path)
                    found.loader.exec_module(importlib.util.module_from_spec(found))
            except ImportError as error:
                report[name if path else "import"] = str(error)
            else:
                report[name if path else "import"] = "loaded"
        with open(%r, "w") as out:
            json.dump(report, out)
    """ % (sys.argv[4] == "by-name", extensions, sys.argv[3]))

    from orrery.compiler import disassemble
    from orrery.compiler.assembler import Abi, StopAbi
    assert isinstance(Abi, type) and Abi.abi_map["stop"] is StopAbi
    assert disassemble(Abi.compile("stop")).text.splitlines()[-1] == "stop"
    print("main interpreter intact")
''')


def has_sub_interpreters():
    for name in ("_interpreters", "_xxsubinterpreters"):
        try:
            __import__(name)
            return True
        except ImportError:
            pass
    return False


@pytest.mark.skipif(not has_sub_interpreters(), reason="no private sub-interpreter module")
@pytest.mark.parametrize("order", ["sub-first", "main-first"])
def test_sub_interpreter_is_refused(tmp_path, order):
    import json
    report_path = tmp_path / "report.json"
    # An editable install's import hook may run the build, which a
    # sub-interpreter may not do; there the extensions are loaded from their files.
    result = subprocess.run(
        [sys.executable, "-c", SCRIPT, order, json.dumps(EXTENSIONS), str(report_path),
         "by-file" if editable_install() else "by-name"],
        capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout == "main interpreter intact\n"
    report = json.loads(report_path.read_text())
    refusal = "%s can only be imported in the main interpreter"
    expected = {name: refusal % name for name in EXTENSIONS}
    if not editable_install():
        expected["import"] = refusal % "orrery.compiler.assembler"
    assert report == expected
