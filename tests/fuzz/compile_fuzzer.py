"""atheris entry over the host face: Abi.compile and Abi.parse on any text,
with instruction classes of the host derived from the input too.

The first byte of an input chooses how the rest becomes text (bits 0-1),
whether the program is compiled again with the object path forced and
compared with the first (bit 2), whether the next four bytes describe a
host class registered as "host" for this input (bit 3; see host_class),
and the line number given to parse (bits 4-7). Only the exception types
the assembler documents may escape, and what the harness's own host code
raises; anything else, a difference between the two paths (in the
failure's site too), a fault of assemble() that is not the failure of
compile, placed inside its line, or a compile on a label table of its own
that differs from compile or writes the table, is a finding.
"""
import sys

import atheris

from orrery.compiler import assemble, assembler
from orrery.compiler.assembler import Abi, AsmSyntaxError, NopAbi


class HostRaised(Exception):
    """What the harness's own binding steps and field-value steps raise."""


DOCUMENTED = (AsmSyntaxError, RuntimeError, IndexError, HostRaised)

HOST_KEY = "host"
BASES = sorted((cls for cls in Abi.abi_map.values() if issubclass(cls, NopAbi)), key=lambda cls: cls.__name__)
CONSTANTS = ("op_id", "op_code", "loop_reg", "enable_judg")
VALUES = (0, 1, 0x7F, 0xFF, 0x100, -1, 1 << 31, 1 << 64, -(1 << 70), 2.5, "1", None)
WORD_COUNTS = (0, 1, 2, 3, 4, -1, True, 1 << 40, (1 << 40) + 1, 1 << 63, 1 << 70, -(1 << 70))
LAYOUTS = ("iBBBB", "IHBB", "Q", "<Q", "q", "HHHH", "iBBB", "iBBBBB", "x", "", "7s", "bBBBBBBB")


def binding_step(base, variant):
    """An `_init` of the host: the base's own reached from host code, with
    its operand listing, its operands or its outcome changed."""
    if variant == 0:
        return lambda self, *args, **kw: base._init(self, *args, **kw)
    if variant == 1:
        return lambda self, first, *rest, **kw: base._init(self, first, *rest, **kw)
    if variant == 2:
        return lambda self, *args, **kw: base._init(self, *reversed(args), **kw)

    def refuse(self, *args, **kw):
        raise HostRaised("refused by the host's _init")
    return refuse


def field_values(base, variant, value):
    """A `_raw` of the host: the base's field values, one replaced, one
    dropped or one added; or a failure of its own."""
    def raw(self):
        fields = list(base._raw(self))
        if variant == 1 and fields:
            fields[0] = value
        elif variant == 2:
            fields = fields[:-1]
        elif variant == 3:
            fields.append(value)
        elif variant == 4:
            raise HostRaised("refused by the host's _raw")
        return fields
    return raw


def host_class(description):
    """Registers a class derived from a built-in one under HOST_KEY.

    Byte 0 chooses the base; byte 1's bits what is varied: a class
    constant (bit 0), `_raw` (bit 1), `_init` (bit 2), abi_count (bit 3),
    bytes_fmt (bit 4); bytes 2 and 3 choose the values and variants.
    """
    choice, varied, value_byte, variant_byte = description
    base = BASES[choice % len(BASES)]
    value = VALUES[value_byte % len(VALUES)]
    namespace = {"mnemonic": HOST_KEY}
    if varied & 1:
        own = [name for name in CONSTANTS if hasattr(base, name)] or list(CONSTANTS)
        namespace[own[variant_byte % len(own)]] = value if isinstance(value, int) else 1
    if varied & 2:
        namespace["_raw"] = field_values(base, (variant_byte >> 2) % 5, value)
    if varied & 4:
        namespace["_init"] = binding_step(base, (variant_byte >> 5) % 4)
    if varied & 8:
        namespace["abi_count"] = WORD_COUNTS[value_byte % len(WORD_COUNTS)]
    if varied & 16:
        namespace["bytes_fmt"] = LAYOUTS[variant_byte % len(LAYOUTS)]
    # The registry never forgets a key by itself: the harness's one key is
    # taken back after every input, so the classes do not pile up.
    Abi.abi_map.pop(HOST_KEY, None)
    type("HostAbi", (base,), namespace)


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
    rest = data[1:]
    if mode & 8:
        host_class(bytes(rest[:4]).ljust(4, b"\0"))
        rest = rest[4:]
    try:
        check(mode, rest)
    finally:
        Abi.abi_map.pop(HOST_KEY, None)


def check(mode, rest):
    provider = atheris.FuzzedDataProvider(rest)
    text = text_of(mode, provider, rest)

    native = outcome(text)
    if mode & 4:
        reference = outcome_forced(text)
        if native != reference:
            raise AssertionError("native and object paths differ for %r:\nnative: %r\nobject: %r"
                                 % (text, native, reference))

    check_assembly(text, native[0])
    check_own_labels(text, native)

    try:
        Abi.parse(text.split("\n", 1)[0], (mode >> 4) - 4)
    except DOCUMENTED:
        pass


def check_assembly(text, compiled):
    try:
        result = assemble(text)
    except DOCUMENTED as error:
        # Only a failure that no line is known for passes through, unchanged.
        if compiled[:2] != (type(error).__name__, str(error)):
            raise AssertionError("assemble raised %r for %r (compile: %r)" % (error, text, compiled))
        return
    if compiled[0] == "bytes":
        if (result.code, result.faults) != (compiled[1], ()):
            raise AssertionError("assemble differs from compile for %r: %r" % (text, result))
        return
    (fault,) = result.faults
    lines = text.split("\n")
    if fault.message != compiled[1] or not 1 <= fault.line <= len(lines) or not (
            1 <= fault.column <= fault.end_column <= len(lines[fault.line - 1]) + 1):
        raise AssertionError("fault of %r misplaced: %r (compile: %r)" % (text, fault, compiled))


def check_own_labels(text, native):
    """On a label table of its own: declined, or compile's outcome and labels, the table untouched."""
    before = list(Abi.jump_symbol.items())
    try:
        own = assembler._compile_own_labels(text)
    except DOCUMENTED as error:
        failure = (type(error).__name__, str(error), getattr(error, "_fault_site", None))
        if failure != native[0]:
            raise AssertionError("own table failed otherwise for %r: %r (compile: %r)" % (text, failure, native[0]))
    else:
        labels = [(key, value) for key, value in native[1] if isinstance(key, str) and not key.startswith("$")]
        if own is not None and (("bytes", own[0]) != native[0] or list(own[1].items()) != labels):
            raise AssertionError("own table differs for %r: %r (compile: %r)" % (text, own, native))
    if list(Abi.jump_symbol.items()) != before:
        raise AssertionError("own table wrote Abi.jump_symbol for %r" % (text,))


def main():
    assembler._set_test_switches(False)
    atheris.Setup(sys.argv, TestOneInput)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
