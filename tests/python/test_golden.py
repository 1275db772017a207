"""The golden tables: every line's exact machine code, or its exact failure."""

import pytest


from golden import load_errors, load_valid
from orrery.compiler.assembler import Abi, AsmSyntaxError

ERROR_TYPES = {
    "AsmSyntaxError": AsmSyntaxError,
    "RuntimeError": RuntimeError,
    "IndexError": IndexError,
}


def case_id(case):
    return "%d:%s" % (case.lineno, case.source)


# A line alone ends too close to the end of the text to be read in one
# window; a comment line after it makes room, so that both ways of reading
# a line meet every case, ended by "\n" and by "\r\n" alike.
AFTER = {"alone": "", "windowed": "\n#" + " " * 70, "windowed-crlf": "\r\n#" + " " * 70}


@pytest.mark.parametrize("after", AFTER.values(), ids=AFTER.keys())
@pytest.mark.parametrize("case", load_valid(), ids=case_id)
def test_line_assembles_to_its_code(case, after, assemble):
    assert assemble(case.source + after).hex(" ").upper() == case.code.hex(" ").upper()


@pytest.mark.parametrize("case", load_valid(), ids=case_id)
def test_parsed_line_encodes_like_the_program(case):
    # compile leaves the label table of the one-line program behind, so the
    # object that parse builds resolves the same targets: the object path
    # (construct, _raw, pack) has to agree with what compile produced.
    Abi.compile(case.source)
    obj = Abi.parse(case.source, 3)
    assert bytes(obj) == case.code
    assert len(obj) * 8 == len(case.code)


def assert_failure(error, case, message):
    assert type(error) is ERROR_TYPES[case.error]
    assert str(error) == message
    if case.error != "IndexError":
        assert error.args == (message,)


@pytest.mark.parametrize("after", AFTER.values(), ids=AFTER.keys())
@pytest.mark.parametrize("case", load_errors(), ids=case_id)
def test_line_fails_with_its_message(case, after):
    with pytest.raises(Exception) as compiled:
        Abi.compile(case.source + after)

    # The label table now holds what this one-line program defined, so the
    # same failure must come from the object path, at the stated moment.
    message = case.message
    if case.moment == "parse":
        with pytest.raises(Exception) as parsed:
            Abi.parse(case.source, 3)
    else:
        obj = Abi.parse(case.source, 3)
        with pytest.raises(Exception) as parsed:
            bytes(obj)
    assert_failure(compiled.value, case, message)
    assert_failure(parsed.value, case, message)

