"""The text forms of machine code: one word a line in hex, and the listing."""

from __future__ import annotations

from ..assembler import Abi, CommentFlag

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import List, Mapping

WORD_BYTES = 8
# Labels up to this long share their row with the address; a longer one gets
# a row of its own, so that one long label cannot widen every row.
LABEL_COLUMN = 24


def words(code: bytes) -> List[int]:
    """The 64-bit little-endian words of machine code."""
    return [int.from_bytes(code[i:i + WORD_BYTES], "little")
            for i in range(0, len(code), WORD_BYTES)]


def format_hex(code: bytes) -> str:
    """One word a line: its value, 16 lower-case hex digits, most significant first."""
    return "".join("%016x\n" % word for word in words(code))


def format_listing(program: str, code: bytes, labels: Mapping[str, int]) -> str:
    """Per line: line number, word address, the instruction's words, the source; then the labels.

    `code` is the program's machine code and `labels` its section labels
    with their word addresses (``Assembly.labels``).
    """
    machine_words = words(code)
    header = len(Abi.header_instructions)
    rows = ["%-4s  %-13s  %-16s  %s" % ("line", "address", "words", "source")]
    address = 0
    lines = Abi.add_header(program).replace("\r", "").split("\n")
    if len(lines) > header and lines[-1] == "":
        lines.pop()  # the empty "line" after a final line feed
    for line_num, source in enumerate(lines):
        number = "%4d" % (line_num - header + 1) if line_num >= header else "   -"
        item = Abi.parse(source, line_num)
        if isinstance(item, CommentFlag):
            rows.append(("%s  %13s  %16s  %s" % (number, "", "", source)).rstrip())
            continue
        count = type(item).abi_count
        own = machine_words[address:address + count]
        first = "%016x" % own[0] if own else ""
        rows.append(("%s  %6d 0x%04x  %16s  %s" % (number, address, address, first, source)).rstrip())
        for offset, word in enumerate(own[1:], 1):
            rows.append("      %6d 0x%04x  %016x" % (address + offset, address + offset, word))
        address += count
    if address != len(machine_words):
        raise RuntimeError("listing covers %d words of %d" % (address, len(machine_words)))
    rows.append("")
    rows.append("labels:")
    width = min(max([len(key) for key in labels], default=0), LABEL_COLUMN)
    for key, value in labels.items():
        if len(key) > width:
            rows.append("  " + key)
            key = ""
        rows.append("  %-*s  %6d 0x%04x" % (width, key, value, value))
    if not labels:
        rows.append("  (none)")
    return "\n".join(rows) + "\n"
