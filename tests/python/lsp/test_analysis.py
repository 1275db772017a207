"""One analysis per version of a document: requests about a version reuse it."""

from orrery.compiler.lsp.analysis import Documents


def test_a_version_is_read_and_checked_once():
    documents = Documents()
    reads = []

    def text():
        reads.append(1)
        return "addi %A1, %A9, 1\n"
    first = documents.analysis("file:///a.seq", 1, text)
    assert documents.analysis("file:///a.seq", 1, text) is first
    assert len(reads) == 1
    second = documents.analysis("file:///a.seq", 2, text)
    assert second is not first and len(reads) == 2
    assert [d.code for d in second.diagnostics] == ["E003"]


def test_checking_a_document_leaves_the_label_table_alone():
    from orrery.compiler.assembler import Abi

    table = Abi.jump_symbol
    table.clear()
    table["$sentinel"] = 7
    try:
        analysis = Documents().analysis("file:///b.seq", 1, lambda: ".top\nnop\njmp .top\n")
        assert analysis.addresses == {".top": 3}
        assert table == {"$sentinel": 7}
    finally:
        table.clear()
