"""Fixtures shared by the assembler tests."""

import itertools

import pytest

from orrery.compiler.assembler import Abi

# The words of "caps 1 %PCD", "caps 2 %PDL", "caps 4 %PAL" that open every program.
HEADER_CODE = bytes.fromhex(
    "00 00 00 00 01 00 09 80"
    "00 00 00 00 02 00 0A 80"
    "00 00 00 00 04 00 0B 80")

# The registry never forgets a class, so every class a test defines needs a
# key no other test (or a rerun of the same test) has used in this process.
_names = itertools.count()


@pytest.fixture
def header_code():
    return HEADER_CODE


@pytest.fixture
def assemble():
    """Assemble a program and return its machine code after the header."""
    def run(program):
        code = Abi.compile(program)
        assert code[:len(HEADER_CODE)] == HEADER_CODE
        return code[len(HEADER_CODE):]
    return run


@pytest.fixture
def fresh_name():
    """Return a maker of registry keys (and class names) unused so far."""
    def make(stem="tst"):
        return "%s%d" % (stem, next(_names))
    return make



def pytest_addoption(parser):
    # pyproject.toml sets pytest-asyncio's loop scope for the language
    # server's tests; where the plugin is not installed (before 3.10) the
    # option is named here, so that pytest does not warn about it.
    try:
        import pytest_asyncio  # noqa: F401
    except ImportError:
        parser.addini("asyncio_default_fixture_loop_scope", "pytest-asyncio's default fixture loop scope")
