"""atheris entry over the host face: Abi.compile and Abi.parse on any text.

The first byte of an input chooses how the rest becomes text (bits 0-1),
whether the program is compiled again with the object path forced and
compared with the first (bit 2), and the line number given to parse
(bits 3-7). Only the exception types the assembler documents may escape;
anything else, a difference between the two paths (in the failure's site
too), or a fault of assemble() that is not the failure of compile, placed
inside its line, is a finding.
"""
import sys

import atheris

from orrery.compiler import assemble, assembler
from orrery.compiler.assembler import Abi, AsmSyntaxError

DOCUMENTED = (AsmSyntaxError, RuntimeError, IndexError)


def text_of(mode, provider, rest):
    kind = mode & 3
    if kind == 0:
        # Undecodable bytes become lone surrogates.
        return rest.decode("utf-8", "surrogateescape")
    if kind == 1:
        # ASCII, UTF-16 or UTF-32 as the provider chooses, surrogates included.
        return provider.ConsumeUnicode(len(rest))
    if kind == 2:
        return rest.decode("latin-1")
    return rest.decode("utf-8", "replace")


@atheris.instrument_func  # which outcome a program had guides the search
def outcome(program):
    """The bytes or the documented failure, and the label table left behind."""
    try:
        result = ("bytes", Abi.compile(program))
    except DOCUMENTED as error:
        result = (type(error).__name__, str(error), getattr(error, "_fault_site", None))
    return result, list(Abi.jump_symbol.items())


def outcome_forced(program):
    """The outcome with every line sent through host objects."""
    assembler._set_test_switches(True)
    try:
        return outcome(program)
    finally:
        assembler._set_test_switches(False)


@atheris.instrument_func
def TestOneInput(data):
    if not data:
        return
    mode = data[0]
    provider = atheris.FuzzedDataProvider(data[1:])
    text = text_of(mode, provider, data[1:])

    native = outcome(text)
    if mode & 4:
        reference = outcome_forced(text)
        if native != reference:
            raise AssertionError("native and object paths differ for %r:\nnative: %r\nobject: %r"
                                 % (text, native, reference))

    check_assembly(text, native[0])

    try:
        Abi.parse(text.split("\n", 1)[0], (mode >> 3) - 4)
    except DOCUMENTED:
        pass


def check_assembly(text, compiled):
    result = assemble(text)
    if compiled[0] == "bytes":
        if (result.code, result.faults) != (compiled[1], ()):
            raise AssertionError("assemble differs from compile for %r: %r" % (text, result))
        return
    (fault,) = result.faults
    lines = text.split("\n")
    if fault.message != compiled[1] or not 1 <= fault.line <= len(lines) or not (
            1 <= fault.column <= fault.end_column <= len(lines[fault.line - 1]) + 1):
        raise AssertionError("fault of %r misplaced: %r (compile: %r)" % (text, fault, compiled))


def main():
    assembler._set_test_switches(False)
    atheris.Setup(sys.argv, TestOneInput)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
