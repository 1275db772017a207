"""How an Assembly shows itself in a notebook: a listing of addresses, words
and source with its faults marked, in which nothing from the program becomes
markup; the plain repr stays the dataclass's own."""

from html.parser import HTMLParser

import pytest

from orrery.compiler.assembly import assemble


class Listing(HTMLParser):
    """The rows of the listing as lists of cell texts, and every tag met."""

    def __init__(self, markup):
        super().__init__(convert_charrefs=True)
        self.rows, self.tags, self.marked, self.in_cell = [], set(), [], False
        self.feed(markup)

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        if tag == "tr":
            self.rows.append([])
            self.marked.append(dict(attrs).get("class") == "orrery-fault" or "background" in (
                dict(attrs).get("style") or ""))
        elif tag == "td":
            self.rows[-1].append("")
            self.in_cell = True
        elif tag == "br":
            self.rows[-1][-1] += "\n"

    def handle_endtag(self, tag):
        self.in_cell = self.in_cell and tag != "td"


    def handle_data(self, data):
        if self.in_cell:
            self.rows[-1][-1] += data


def test_a_listing_shows_each_line_with_its_address_and_words():
    listing = Listing(assemble("# count\n.loop\naddi %A1, %A1, 1\nplyi 1, 2, 3, 4, 5, 6, 7\n")._repr_html_())
    header, *rows = listing.rows
    assert header == ["line", "address", "words", "source"]
    assert rows[0] == ["1", "", "", "# count"]
    assert rows[1] == ["2", "3", "", ".loop"]
    number, address, words, source = rows[3]
    assert (number, address, source) == ("4", "4", "plyi 1, 2, 3, 4, 5, 6, 7")
    assert len(words.split("\n")) == 2 and all(len(word) == 16 for word in words.split("\n"))
    # A word is shown as the 64-bit value it is, most significant digit first.
    assert rows[2][2] == "%016x" % int.from_bytes(assemble("addi %A1, %A1, 1").code[24:], "little")
    assert not any(listing.marked)


def test_faults_are_marked_on_their_lines():
    assembly = assemble("nop\nmovi %A9, 1\nmovi %A1, .x\n", all_faults=True)
    listing = Listing(assembly._repr_html_())
    marked = [row for row, mark in zip(listing.rows, listing.marked) if mark]
    assert [row[0] for row in marked if len(row) == 4] == ["2", "3"]
    notes = [row[1] for row in marked if len(row) == 2]
    assert notes == [fault.explanation for fault in assembly.faults]


@pytest.mark.parametrize("program", [
    '# <script>alert("x")</script> & </table>\nnop',
    "frob <b>bold</b>",
    "nop # \x1b[31m \udcff \t",
])
def test_nothing_from_the_program_becomes_markup(program):
    listing = Listing(assemble(program)._repr_html_())
    assert listing.tags <= {"table", "tr", "td", "b", "br", "div"}
    first_line = program.split("\n")[0]
    shown = listing.rows[1][3]
    assert shown == first_line.replace("\x1b", "\\x1b").replace("\udcff", "\\xff").replace("\t", "\\t")


def test_the_plain_repr_is_unchanged():
    assembly = assemble("nop")
    assert repr(assembly) == "Assembly(code=%r, faults=(), labels=%r)" % (assembly.code, assembly.labels)
    assert assembly == assemble("nop  ")
