"""The words and notations of the language, as highlighters colour them.

The Pygments lexer and the editor grammar both read this module, so they
colour the same things the same way, and both follow the instruction facts:
an instruction added to the assembler is coloured by both. The patterns are
written in the regular-expression syntax that Python and TextMate grammars
share.
"""

import re
from typing import Iterable, Tuple

from orrery.compiler import facts
from orrery.compiler.assembler import Abi, CommentFlag, SectionFlag

__all__ = ["BOUNDARY", "NUMBERS", "any_case_mnemonics", "choice", "comment_markers", "event_names",
           "mnemonics", "other_markers", "register_names", "section_markers"]

# A token ends at a blank, a comma or the end of the line.
BOUNDARY = r"(?=[ ,]|$)"

# Number notations, by the kind of number a highlighter names: the radix
# prefixes are lower case only, and one underscore may stand between digits
# and after a prefix; only decimal has a sign.
NUMBERS = (
    ("hex", r"0x_?[0-9a-fA-F]+(?:_[0-9a-fA-F]+)*"),
    ("bin", r"0b_?[01]+(?:_[01]+)*"),
    ("oct", r"0o_?[0-7]+(?:_[0-7]+)*"),
    ("integer", r"[+-]?[0-9]+(?:_[0-9]+)*"),
)


def mnemonics() -> Tuple[str, ...]:
    """Every built-in instruction's mnemonic, in definition order."""
    return tuple(facts.instructions())


def any_case_mnemonics() -> Tuple[str, ...]:
    """The mnemonics whose register operands may be written in any case."""
    return tuple(m for m in mnemonics() if m in facts.lower_case_register_mnemonics())


def _registry_keys(kind: type) -> Tuple[str, ...]:
    # Only the module's own classes: a class that a program derives later
    # registers itself, but is not part of the language.
    return tuple(key for key, cls in Abi.abi_map.items() if key not in facts.instructions()
                 and cls.__module__ == Abi.__module__ and issubclass(cls, kind))


def comment_markers() -> Tuple[str, ...]:
    """Registry keys that make a line a comment (``commentflag``)."""
    return _registry_keys(CommentFlag)


def section_markers() -> Tuple[str, ...]:
    """Registry keys that make a line define the label after them (``sectionflag``)."""
    return _registry_keys(SectionFlag)


def other_markers() -> Tuple[str, ...]:
    """The other registry keys that are no instruction of the sequencer (``none``)."""
    markers = set(comment_markers() + section_markers())
    return tuple(key for key in _registry_keys(object) if key not in markers)


def register_names() -> Tuple[str, ...]:
    return facts.register_names()


def event_names() -> Tuple[str, ...]:
    return facts.event_names()


def choice(words: Iterable[str], *, any_case: bool = False) -> str:
    """A pattern matching any of `words` (in any case, if so asked), the longest first."""
    pattern = "|".join(re.escape(word) for word in sorted(words, key=lambda w: (-len(w), w)))
    return ("(?i:%s)" if any_case else "(?:%s)") % pattern
