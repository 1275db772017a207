"""orrery.compiler.assemble: faults as values, placed in the caller's text."""

import pytest

from orrery.compiler import Assembly, Fault, assemble
from orrery.compiler.assembler import Abi, AsmSyntaxError, NopAbi


def compile_failure(program):
    with pytest.raises(Exception) as raised:
        Abi.compile(program)
    return raised.value


# One faulty line as the caller's second line: its kind, then the columns
# of the text at fault (end exclusive) and the reason.
FAULTS = [
    ("foo %A0", "mnemonic", 1, 4, "foo con`t be found"),
    ("  Foo,%A0", "mnemonic", 3, 6, "Foo con`t be found"),
    ("add %A0,%A1", "operand_count", 1, 4, "add [target], [src_a], [src_b]"),
    ("mov %A1, %A9", "register", 10, 13, "reg %A9 con`t be found"),
    ("mov %a9, %A1", "register", 5, 8, "reg %A9 con`t be found"),  # upper-cased before resolving
    ("add %A1, %A2, %X", "register", 15, 17, "reg %X con`t be found"),
    ("movi %A0, !E1|!BAD", "event", 11, 19, "event !BAD con`t be found"),
    ("eclr !E0||!E1", "event", 6, 14, "event  con`t be found"),
    ("movi %A0, 0X1F", "immediate", 11, 15, "reg 0X1F con`t be format"),
    ("lw %A0, 10", "cache_address", 9, 11, "cache addr 10 con`t be format"),
    ("lw %A0, &0xZZ", "cache_address", 9, 14, "cache addr 0xZZ con`t be format"),
    ("j .nowhere", "jump_target", 3, 11, "abi addr .nowhere con`t be format"),
    ("jji loop", "jump_target", 5, 9, "abi addr loop con`t be format"),
    ("movi %A0, 2147483648", "packing", 11, 21, "src 2147483648 is out of range -2147483648..2147483647"),
    ("capi 1, 2, 70000, 3, 4", "packing", 12, 17, "cap_len 70000 is out of range 0..65535"),
    ("swi 1, &5000000000", "packing", 8, 19, "offset 5000000000 is out of range 0..255"),  # a cache address
    ("cse %A1", "unsupported", 1, 4, "cse is not supported"),
    ("sectionflag", "section_label", 1, 12, "tuple index out of range"),
    # Lines the host reads itself (beyond ASCII), and a carriage return that
    # the assembler removes: columns still count the caller's characters.
    ("mov %A1, %Aé", "register", 10, 13, "reg %AÉ con`t be found"),
    ("ééé %A0", "mnemonic", 1, 4, "ééé con`t be found"),
    ("mov %A1,\r%A9", "register", 10, 13, "reg %A9 con`t be found"),
    ("mov\t%A0 %A9", "mnemonic", 1, 8, "mov\t%A0 con`t be found"),  # a tab separates nothing
]


@pytest.mark.parametrize("line, kind, column, end_column, reason", FAULTS)
def test_a_fault_is_placed_and_worded_as_compile_words_it(line, kind, column, end_column, reason):
    program = "# one fault\n%s\nstop\n" % line
    error = compile_failure(program)
    result = assemble(program)
    assert result.code is None
    (fault,) = result.faults
    assert (fault.line, fault.column, fault.end_column, fault.kind) == (2, column, end_column, kind)
    assert fault.message == str(error)
    assert fault.reason == reason
    assert assemble(program, all_faults=True).faults == (fault,)


@pytest.fixture
def host_classes(fresh_name):
    """Host-derived classes: one resolving its operand, one raising by itself."""
    class Resolving(NopAbi):
        mnemonic = fresh_name("hostreg")

        def _init(self, target, *rest, **kw):
            self.target = target

        def _raw(self):
            return [0, self.get_reg_id(self.target), 0, 0, 0x7E]

    class Raising(NopAbi):
        mnemonic = fresh_name("hostraise")

        def _raw(self):
            raise AsmSyntaxError("no, says the host")

    return Resolving.mnemonic, Raising.mnemonic


def test_faults_of_host_derived_classes(host_classes):
    resolving, raising = host_classes
    program = "nop\n%s  %%Q, %%A0\n%s %%A0\n" % (resolving, resolving)
    (fault,) = assemble(program).faults
    assert (fault.line, fault.column, fault.end_column, fault.kind) == (2, len(resolving) + 3,
                                                                       len(resolving) + 5, "register")
    assert fault.message == str(compile_failure(program))

    program = "nop\n  %s 1, 2\n" % raising
    (fault,) = assemble(program).faults
    assert (fault.line, fault.column, fault.end_column) == (2, 3, 3 + len(raising))
    assert (fault.kind, fault.reason, fault.message) == ("other", "no, says the host", "no, says the host")


def test_without_all_faults_the_one_fault_is_the_one_compile_raises():
    # Every line is parsed before any is encoded: the later line's parse
    # failure is what compile raises.
    program = "mov %A0, %A9\nnop\nfoo\n"
    assert [(f.line, f.kind) for f in assemble(program).faults] == [(3, "mnemonic")]
    assert assemble(program).faults[0].message == str(compile_failure(program))


def test_all_faults_in_line_order_with_labels_of_the_whole_program():
    program = ("j .end\n"        # resolves, although a faulty line comes first
               "mov %A0, %A9\n"  # encoding fails
               "foo\n"           # parsing fails: taken as an empty line
               "j $1\n"
               "add %A0\n"
               ".end\n"
               "lw %A0, 10\n")
    result = assemble(program, all_faults=True)
    left_behind = dict(Abi.jump_symbol)
    assert result.code is None
    assert [(f.line, f.kind) for f in result.faults] == [
        (2, "register"), (3, "mnemonic"), (5, "operand_count"), (7, "cache_address")]
    # The label table left behind is that of the program without the lines
    # that do not parse.
    compile_failure(program.replace("foo", "").replace("add %A0", ""))
    assert left_behind == Abi.jump_symbol and result.labels == {".end": Abi.jump_symbol[".end"]}
    for fault in result.faults:
        lone = "\n" * (fault.line - 1) + program.split("\n")[fault.line - 1]
        assert fault.message == assemble(lone).faults[0].message


def test_a_program_without_faults():
    program = ".top\naddi %A1, %A1, 1\n.Loop\njr %A1\n"
    for all_faults in (False, True):
        result = assemble(program, all_faults=all_faults)
        assert result == Assembly(code=Abi.compile(program), faults=(), labels={".top": 3, ".loop": 4})


def test_labels_are_a_copy():
    result = assemble(".a\nnop\n")
    result.labels[".b"] = 9
    assert ".b" not in Abi.jump_symbol
    Abi.jump_symbol[".c"] = 1
    assert ".c" not in result.labels


def test_faults_and_assemblies_are_immutable():
    fault = assemble("foo").faults[0]
    with pytest.raises(AttributeError):
        fault.line = 9
    with pytest.raises(AttributeError):
        assemble("").code = b""
    assert isinstance(fault, Fault)


def test_failures_that_are_no_fault_of_the_program_are_raised(fresh_name):
    with pytest.raises(TypeError):
        assemble(b"nop")  # type: ignore[arg-type]

    class Broken(NopAbi):
        mnemonic = fresh_name("hostbroken")

        def _raw(self):
            raise ValueError("host bug")

    with pytest.raises(ValueError, match="host bug"):
        assemble("%s\n" % Broken.mnemonic)
    with pytest.raises(ValueError, match="host bug"):
        assemble("foo\n%s\n" % Broken.mnemonic, all_faults=True)


@pytest.mark.parametrize("program", ["foo", "mov %A0, %A9", "movi %A0, 0x1_", "j .x", "add %A1", "mov %Aé, %A0",
                                     "movi %A0, 99999999999"])
def test_asm_syntax_error_keeps_its_shape(program):
    for error in (compile_failure(program), compile_failure(program + " é")):
        assert isinstance(error, AsmSyntaxError)
        assert error.args == (str(error),) and str(error).startswith("in line 3: ")
        assert (error.filename, error.lineno, error.offset, error.text) == (None, None, None, None)


def _label_table_of(value):
    class Table(dict):
        """A label table whose every entry reads as `value`."""

        def __getitem__(self, key):
            return value
    return Table()


@pytest.mark.parametrize("program, kinds", [
    ("j .x\n", ["packing"]),
    ("j $1\n", ["packing"]),
    ("j .x\njali $0\n", ["packing", "packing"]),
    ("foo\nlopi 3, $1\n", ["mnemonic", "packing"]),
])
def test_a_label_table_of_text_gives_packing_faults_on_both_paths(program, kinds):
    table = Abi.jump_symbol
    Abi.jump_symbol = _label_table_of("seven")
    try:
        error = compile_failure(program)
        result = assemble(program, all_faults=True)
    finally:
        Abi.jump_symbol = table
    assert isinstance(error, AsmSyntaxError)
    assert [f.kind for f in result.faults] == kinds and result.faults[0].message == str(error)


def test_a_position_that_is_an_integer_only_through_index():
    class Address:
        def __index__(self):
            return 2
    table = Abi.jump_symbol
    try:
        Abi.jump_symbol = _label_table_of(Address())
        through_index = Abi.compile("j $1\n")
        Abi.jump_symbol = _label_table_of(2)
        assert through_index == Abi.compile("j $1\n")
    finally:
        Abi.jump_symbol = table
