"""An assembly as an HTML listing, which notebooks show for ``Assembly``.

One row a line of the program: its number, the word address of its
instruction, the instruction's machine words and the line as written. A line
with a fault is marked, and the fault's words follow it. Everything that
comes from the program is escaped, control characters and bytes that were
not UTF-8 included, so no program text can become markup.
"""

import html
from typing import Dict, List, Optional, Tuple

from orrery.compiler.assembler import Abi, CommentFlag
from orrery.compiler.assembly import Assembly, Fault

__all__ = ["listing_html"]

WORD_BYTES = 8

_TABLE = '<table class="orrery-listing" style="font-family: monospace; border-collapse: collapse">'
_CELL = '<td style="padding: 0 0.8em; text-align: %s; vertical-align: top; white-space: pre">%s</td>'
_FAULT_ROW = 'style="background: rgba(220, 50, 47, 0.15)"'
_FAULT_NOTE = ('<tr class="orrery-fault"><td></td><td colspan="3" style="padding: 0 0.8em; color: #b22222; '
               'white-space: pre-wrap">%s</td></tr>')


def listing_html(assembly: Assembly) -> str:
    faults: Dict[int, List[Fault]] = {}
    for fault in assembly.faults:
        faults.setdefault(fault.line, []).append(fault)
    code = assembly.code
    rows = ["<tr>%s</tr>" % "".join(_CELL % ("left", "<b>%s</b>" % title)
                                     for title in ("line", "address", "words", "source"))]
    for number, text, address, words in _lines(assembly.source, code):
        marked = number in faults
        cells = (_CELL % ("right", number) + _CELL % ("right", "" if address is None else address)
                 + _CELL % ("left", "<br>".join("%016x" % word for word in words))
                 + _CELL % ("left", _escaped(text)))
        rows.append("<tr %s>%s</tr>" % (_FAULT_ROW, cells) if marked else "<tr>%s</tr>" % cells)
        for fault in faults.get(number, ()):
            rows.append(_FAULT_NOTE % _escaped(_fault_words(fault)))
    for fault in faults.get(0, ()):  # a fault that no line holds
        rows.append(_FAULT_NOTE % _escaped(_fault_words(fault)))
    summary = ("%d bytes, %d words" % (len(code), len(code) // WORD_BYTES) if code is not None else
               "%d fault%s, no machine code" % (len(assembly.faults), "" if len(assembly.faults) == 1 else "s"))
    return "%s%s</table><div style=\"font-family: monospace\">%s</div>" % (_TABLE, "".join(rows), summary)


def _lines(source: str, code: Optional[bytes]) -> List[Tuple[int, str, Optional[int], Tuple[int, ...]]]:
    """(number, text, address, words) of each line; address None for a line that takes no place."""
    header = len(Abi.header_instructions)
    address = header  # the header's words come first
    lines = source.split("\n")
    if len(lines) > 1 and lines[-1] == "":
        lines.pop()  # the empty "line" after a final line feed
    out: List[Tuple[int, str, Optional[int], Tuple[int, ...]]] = []
    for number, text in enumerate(lines, 1):
        try:
            item = Abi.parse(text.replace("\r", ""), number + header - 1)
        except Exception:  # noqa: BLE001 - the fault is listed; the line takes no words
            out.append((number, text, None, ()))
            continue
        if isinstance(item, CommentFlag):
            out.append((number, text, None, ()))
            continue
        count = type(item).abi_count
        words: Tuple[int, ...] = ()
        if code is not None:
            words = tuple(int.from_bytes(code[WORD_BYTES * at:WORD_BYTES * (at + 1)], "little")
                          for at in range(address, address + count))
        out.append((number, text, address, words))
        address += count
    return out


def _fault_words(fault: Fault) -> str:
    return fault.explanation or fault.message


def _escaped(text: str) -> str:
    shown = "".join(c if c.isprintable() or c == " " else _control(c) for c in text)
    return html.escape(shown, quote=True)


def _control(character: str) -> str:
    code = ord(character)
    if 0xDC80 <= code <= 0xDCFF:  # a byte that was not UTF-8, decoded with surrogateescape
        return "\\x%02x" % (code - 0xDC00)
    if character in "\t\r\n":
        return {"\t": "\\t", "\r": "\\r", "\n": "\\n"}[character]
    return "\\x%02x" % code if code < 0x100 else "\\u%04x" % code if code < 0x10000 else "\\U%08x" % code
