"""Talking to the server as an editor does: opening and changing documents, and
waiting for the diagnostics of a version."""

import asyncio
import itertools
import sys

from lsprotocol import types
from pygls.protocol import default_converter
from pytest_lsp import LanguageClient
from pytest_lsp.client import DEFAULT_CLIENT_FEATURES, register_lsp_features

# The server as an editor starts it: `orrery-asm lsp`.
SERVER = [sys.executable, "-m", "orrery.compiler", "lsp"]

_uris = itertools.count()
TIMEOUT = 20


def _publish_diagnostics(client: LanguageClient, params: types.PublishDiagnosticsParams):
    client.diagnostics[params.uri] = params.diagnostics
    client.published[params.uri] = params
    client.publications[params.uri] = client.publications.get(params.uri, 0) + 1
    client.arrived.set()


def make_client():
    """pytest-lsp's test client that also keeps each document's published version, and wakes waiters."""
    client = LanguageClient(converter_factory=default_converter)
    client.published = {}
    client.publications = {}
    client.arrived = asyncio.Event()
    features = dict(DEFAULT_CLIENT_FEATURES)
    features[types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS] = _publish_diagnostics
    register_lsp_features(client, features)
    return client


async def published(client, uri, version):
    """The diagnostics that the server published for `version` of `uri`."""
    async def arrive():
        while True:
            found = client.published.get(uri)
            if found is not None and found.version == version:
                return found.diagnostics
            client.arrived.clear()
            await client.arrived.wait()
    return await asyncio.wait_for(arrive(), TIMEOUT)


async def republished(client, uri, before):
    """The diagnostics of `uri` published after the first `before` publications."""
    async def arrive():
        while client.publications.get(uri, 0) <= before:
            client.arrived.clear()
            await client.arrived.wait()
        return client.published[uri].diagnostics
    return await asyncio.wait_for(arrive(), TIMEOUT)


def fresh_uri(stem="program"):
    return "file:///tmp/orrery-lsp-tests/%s%d.seq" % (stem, next(_uris))


async def opened(client, text, uri=None):
    """A new document with `text`, once the server has published its diagnostics."""
    uri = uri or fresh_uri()
    client.text_document_did_open(types.DidOpenTextDocumentParams(
        text_document=types.TextDocumentItem(uri=uri, language_id="orrery-asm", version=1, text=text)))
    await published(client, uri, 1)
    return uri


def send_change(client, uri, version, text=None, *, start=None, end=None):
    """A change of the whole text, or of the range [start, end) to `text`."""
    if start is None:
        change = types.TextDocumentContentChangeWholeDocument(text=text)
    else:
        change = types.TextDocumentContentChangePartial(
            range=types.Range(start=types.Position(*start), end=types.Position(*end)), text=text)
    client.text_document_did_change(types.DidChangeTextDocumentParams(
        text_document=types.VersionedTextDocumentIdentifier(uri=uri, version=version),
        content_changes=[change]))


async def changed(client, uri, version, text, **where):
    send_change(client, uri, version, text, **where)
    return await published(client, uri, version)


def encoding_of(client):
    return client.server_capabilities.position_encoding or "utf-16"


def doc(uri):
    return types.TextDocumentIdentifier(uri=uri)


def at(line, character):
    return types.Position(line=line, character=character)
