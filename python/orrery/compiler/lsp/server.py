"""The language server: pygls' protocol handling, with each request answered from
the document's analysis.

Handlers only convert: client positions to assembler places and back,
findings to protocol objects. What a program means is the checks' and the
facts' business, its layout the formatter's.
"""

from typing import Any, BinaryIO, List, Optional, Sequence, Tuple, Union

from lsprotocol import types
from pygls.exceptions import JsonRpcException
from pygls.lsp.server import LanguageServer
from pygls.uris import to_fs_path

from orrery.compiler import __version__
from orrery.compiler.lsp import completion, diagnostics, highlighting, hover, labels, settings
from orrery.compiler.lsp.analysis import DocumentAnalysis, Documents
from orrery.compiler.lsp.positions import Places
from orrery.compiler.lsp.sync import ProtocolLinesWorkspace
from orrery.compiler.source import Label

__all__ = ["SequencerServer", "make_server", "serve"]

LANGUAGE = "orrery-asm"


class SequencerServer(LanguageServer):
    """pygls' server with the open documents' analyses."""

    def __init__(self) -> None:
        super().__init__(LANGUAGE, __version__, text_document_sync_kind=types.TextDocumentSyncKind.Incremental)
        self.documents = Documents()
        # The initialization options: the settings when the client's
        # configuration has no section of ours.
        self.given_settings: Any = None

    def current(self, uri: str) -> Tuple[DocumentAnalysis, Places]:
        """The analysis of the document's current version, and its places in the client's units."""
        document = self.workspace.get_text_document(uri)
        analysis = self.documents.analysis(uri, document.version, lambda: document.source)
        return analysis, Places(analysis.lines, self.workspace.position_codec)

    def publish(self, uri: str) -> None:
        analysis, places = self.current(uri)
        found = diagnostics.with_uri(diagnostics.protocol_diagnostics(analysis, places), uri)
        self.text_document_publish_diagnostics(
            types.PublishDiagnosticsParams(uri=uri, diagnostics=found, version=analysis.version))

    def publish_all(self) -> None:
        # The workspace keys documents by their unquoted uri; the client knows them as it sent them.
        for document in list(self.workspace.text_documents.values()):
            self.publish(document.uri)

    def use_settings(self, value: Any) -> None:
        enabled, problems = settings.enabled_checks(value)
        self.documents.enabled = enabled
        for problem in problems:
            self.window_show_message(types.ShowMessageParams(type=types.MessageType.Warning,
                                                             message="orrery-asm: " + problem))

    async def fetch_settings(self) -> None:
        if not _client_has(self.client_capabilities, "workspace", "configuration"):
            return
        values = await self.workspace_configuration_async(
            types.ConfigurationParams(items=[types.ConfigurationItem(section=settings.SECTION)]))
        found = values[0] if values else None
        self.use_settings(found if found is not None else self.given_settings)
        self.publish_all()


def _client_has(capabilities: Any, *path: str) -> bool:
    for name in path:
        capabilities = getattr(capabilities, name, None)
        if capabilities is None:
            return False
    return bool(capabilities)


def _refused(message: str) -> JsonRpcException:
    return JsonRpcException(message, code=int(types.LSPErrorCodes.RequestFailed))


def _location(uri: str, places: Places, label: Label) -> types.Location:
    return types.Location(uri=uri, range=places.range(label.line - 1, label.start, label.end))


def make_server() -> SequencerServer:
    server = SequencerServer()

    @server.feature(types.INITIALIZE)
    def initialize(ls: SequencerServer, params: types.InitializeParams) -> None:
        # pygls made the workspace just before; its documents must split
        # lines as the protocol does (see sync).
        ls.protocol._workspace = ProtocolLinesWorkspace(ls.workspace)
        if params.initialization_options is not None:
            ls.given_settings = params.initialization_options
            ls.use_settings(params.initialization_options)

    @server.feature(types.INITIALIZED)
    async def initialized(ls: SequencerServer, params: types.InitializedParams) -> None:
        await ls.fetch_settings()

    @server.feature(types.WORKSPACE_DID_CHANGE_CONFIGURATION)
    async def configuration_changed(ls: SequencerServer, params: types.DidChangeConfigurationParams) -> None:
        if _client_has(ls.client_capabilities, "workspace", "configuration"):
            await ls.fetch_settings()
            return
        given = params.settings.get(settings.SECTION) if isinstance(params.settings, dict) else None
        ls.use_settings(given if given is not None else ls.given_settings)
        ls.publish_all()

    @server.feature(types.TEXT_DOCUMENT_DID_OPEN)
    def opened(ls: SequencerServer, params: types.DidOpenTextDocumentParams) -> None:
        ls.publish(params.text_document.uri)

    @server.feature(types.TEXT_DOCUMENT_DID_CHANGE)
    def changed(ls: SequencerServer, params: types.DidChangeTextDocumentParams) -> None:
        ls.publish(params.text_document.uri)

    @server.feature(types.TEXT_DOCUMENT_DID_CLOSE)
    def closed(ls: SequencerServer, params: types.DidCloseTextDocumentParams) -> None:
        uri = params.text_document.uri
        ls.documents.forget(uri)
        ls.text_document_publish_diagnostics(types.PublishDiagnosticsParams(uri=uri, diagnostics=[]))

    @server.feature(types.TEXT_DOCUMENT_CODE_ACTION,
                    types.CodeActionOptions(code_action_kinds=[types.CodeActionKind.QuickFix]))
    def code_action(ls: SequencerServer, params: types.CodeActionParams) -> List[types.CodeAction]:
        uri = params.text_document.uri
        analysis, places = ls.current(uri)
        return diagnostics.code_actions(analysis, places, uri, params.range)

    @server.feature(types.TEXT_DOCUMENT_HOVER)
    def on_hover(ls: SequencerServer, params: types.HoverParams) -> Optional[types.Hover]:
        analysis, places = ls.current(params.text_document.uri)
        line, column = places.assembler_place(params.position)
        text = hover.hover_text(analysis, line, column)
        if text is None:
            return None
        place = analysis.token_at(line, column)
        formats = _hover_formats(ls)
        kind = types.MarkupKind.Markdown if types.MarkupKind.Markdown in formats or not formats \
            else types.MarkupKind.PlainText
        shown = None if place is None else places.range(line, place.token.start, place.token.end)
        return types.Hover(contents=types.MarkupContent(kind=kind, value=text), range=shown)

    @server.feature(types.TEXT_DOCUMENT_DEFINITION)
    def definition(ls: SequencerServer, params: types.DefinitionParams) -> Optional[types.Location]:
        uri = params.text_document.uri
        analysis, places = ls.current(uri)
        found = labels.definition(analysis, *places.assembler_place(params.position))
        return None if found is None else _location(uri, places, found)

    @server.feature(types.TEXT_DOCUMENT_REFERENCES)
    def references(ls: SequencerServer, params: types.ReferenceParams) -> List[types.Location]:
        uri = params.text_document.uri
        analysis, places = ls.current(uri)
        found = labels.references(analysis, *places.assembler_place(params.position),
                                  include_definitions=params.context.include_declaration)
        return [_location(uri, places, label) for label in found]

    @server.feature(types.TEXT_DOCUMENT_PREPARE_RENAME)
    def prepare_rename(ls: SequencerServer, params: types.PrepareRenameParams) -> Optional[types.Range]:
        analysis, places = ls.current(params.text_document.uri)
        line, column = places.assembler_place(params.position)
        found = analysis.label_at(line, column)
        return None if found is None else places.range(line, found.start, found.end)

    @server.feature(types.TEXT_DOCUMENT_RENAME)
    def rename(ls: SequencerServer, params: types.RenameParams) -> Optional[types.WorkspaceEdit]:
        uri = params.text_document.uri
        analysis, places = ls.current(uri)
        try:
            found = labels.rename(analysis, *places.assembler_place(params.position), params.new_name)
        except labels.RenameRefused as refused:
            raise _refused("cannot rename: %s" % refused) from None
        edits = [types.TextEdit(range=_location(uri, places, label).range, new_text=params.new_name)
                 for label in found]
        return types.WorkspaceEdit(changes={uri: edits})

    @server.feature(types.TEXT_DOCUMENT_COMPLETION,
                    types.CompletionOptions(trigger_characters=["%", "!", ".", "|"]))
    def complete(ls: SequencerServer, params: types.CompletionParams) -> types.CompletionList:
        analysis, places = ls.current(params.text_document.uri)
        line, column = places.assembler_place(params.position)
        items = []
        for rank, found in enumerate(completion.candidates(analysis, line, column)):
            items.append(types.CompletionItem(
                label=found.text,
                kind=_COMPLETION_KIND[found.kind],
                detail=found.detail or None,
                documentation=found.documentation or None,
                sort_text="%05d" % rank,
                text_edit=types.TextEdit(range=places.range(line, found.start, column), new_text=found.text)))
        return types.CompletionList(is_incomplete=False, items=items)

    @server.feature(types.TEXT_DOCUMENT_SIGNATURE_HELP,
                    types.SignatureHelpOptions(trigger_characters=[" ", ","]))
    def signature_help(ls: SequencerServer, params: types.SignatureHelpParams) -> Optional[types.SignatureHelp]:
        analysis, places = ls.current(params.text_document.uri)
        found = completion.signature(analysis, *places.assembler_place(params.position))
        if found is None:
            return None
        offsets = _client_has(ls.client_capabilities, "text_document", "signature_help",
                              "signature_information", "parameter_information", "label_offset_support")
        parameters = [types.ParameterInformation(label=span if offsets else name)
                      for span, name in zip(found.parameters, found.names)]
        return types.SignatureHelp(
            signatures=[types.SignatureInformation(label=found.usage, documentation=found.documentation or None,
                                                   parameters=parameters)],
            active_signature=0, active_parameter=found.active)

    @server.feature(types.TEXT_DOCUMENT_DOCUMENT_SYMBOL)
    def symbols(ls: SequencerServer, params: types.DocumentSymbolParams) -> Union[
            List[types.DocumentSymbol], List[types.SymbolInformation]]:
        uri = params.text_document.uri
        analysis, places = ls.current(uri)
        found = labels.sections(analysis)
        hierarchical = _client_has(ls.client_capabilities, "text_document", "document_symbol",
                                   "hierarchical_document_symbol_support")
        if not hierarchical:
            return [types.SymbolInformation(name=section.text, kind=types.SymbolKind.Key,
                                            location=_location(uri, places, section.label))
                    for section in found]
        result = []
        for section in found:
            last = section.last_line - 1
            whole = types.Range(start=places.position(section.label.line - 1, 0),
                                end=places.position(last, _line_length(analysis, last)))
            result.append(types.DocumentSymbol(
                name=section.text, kind=types.SymbolKind.Key, range=whole,
                selection_range=places.range(section.label.line - 1, section.label.start, section.label.end),
                detail=None if section.address is None else "word address %d" % section.address))
        return result

    @server.feature(types.TEXT_DOCUMENT_FORMATTING)
    def format_document(ls: SequencerServer, params: types.DocumentFormattingParams) -> List[types.TextEdit]:
        return _formatting_edits(ls, params.text_document.uri, None)

    @server.feature(types.TEXT_DOCUMENT_RANGE_FORMATTING)
    def format_range(ls: SequencerServer, params: types.DocumentRangeFormattingParams) -> List[types.TextEdit]:
        return _formatting_edits(ls, params.text_document.uri, params.range)

    @server.feature(types.TEXT_DOCUMENT_SEMANTIC_TOKENS_FULL,
                    types.SemanticTokensLegend(token_types=highlighting.TYPES,
                                               token_modifiers=highlighting.MODIFIERS))
    def semantic_tokens(ls: SequencerServer, params: types.SemanticTokensParams) -> types.SemanticTokens:
        analysis, places = ls.current(params.text_document.uri)
        return types.SemanticTokens(data=highlighting.encoded_tokens(analysis, places))

    @server.feature(types.TEXT_DOCUMENT_SEMANTIC_TOKENS_RANGE)
    def semantic_tokens_range(ls: SequencerServer, params: types.SemanticTokensRangeParams) -> types.SemanticTokens:
        # Editors ask for the lines on screen first: only those are converted and sent.
        analysis, places = ls.current(params.text_document.uri)
        first = places.assembler_place(params.range.start)[0]
        last = places.assembler_place(params.range.end)[0]
        return types.SemanticTokens(data=highlighting.encoded_tokens(analysis, places, first, last))

    return server


_COMPLETION_KIND = {
    "mnemonic": types.CompletionItemKind.Keyword,
    "register": types.CompletionItemKind.Variable,
    "event": types.CompletionItemKind.EnumMember,
    "label": types.CompletionItemKind.Reference,
}


def _hover_formats(ls: SequencerServer) -> Sequence[str]:
    hover_caps = getattr(getattr(ls.client_capabilities, "text_document", None), "hover", None)
    return list(getattr(hover_caps, "content_format", None) or [])


def _line_length(analysis: DocumentAnalysis, line: int) -> int:
    found = analysis.source_line(line)
    return len(found.text) if found is not None else 0


def _formatting_edits(ls: SequencerServer, uri: str, wanted: Optional[types.Range]) -> List[types.TextEdit]:
    from orrery.compiler.lsp import formatting

    analysis, places = ls.current(uri)
    first_line, last_line = 0, None
    if wanted is not None:
        first_line = places.assembler_place(wanted.start)[0]
        end_line, end_column = places.assembler_place(wanted.end)
        # A range that ends at the start of a line does not take that line.
        last_line = end_line - 1 if end_column == 0 and end_line > first_line else end_line
    try:
        found = formatting.formatted(analysis.text, to_fs_path(uri), first_line, last_line)
    except ValueError as error:
        raise _refused("cannot format: %s" % error) from None
    if found is None:
        return []
    return [types.TextEdit(range=types.Range(start=places.position(found.line, found.column),
                                             end=places.position(found.end_line, found.end_column)),
                           new_text=found.text)]


def serve(stdin: BinaryIO, stdout: BinaryIO) -> int:
    server = make_server()
    server.start_io(stdin, stdout)
    return 0
