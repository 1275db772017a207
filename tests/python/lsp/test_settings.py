"""The settings section "orrery-asm": which warnings and notes are on, read through
workspace/configuration and read again when the client says that it changed."""

import pytest
import pytest_lsp
from lsprotocol import types
from pytest_lsp import ClientServerConfig, LanguageClient, client_capabilities

from session import SERVER, doc, make_client, opened, republished

pytestmark = pytest.mark.asyncio(loop_scope="module")

PROGRAM = ".unused\nnop\nstop %A1\n"


async def codes_after(client, uri, settings):
    # A request answered: every publication the server made before it has arrived.
    await client.text_document_document_symbol_async(types.DocumentSymbolParams(text_document=doc(uri)))
    before = client.publications[uri]
    client.set_configuration(settings, section="orrery-asm")
    client.workspace_did_change_configuration(types.DidChangeConfigurationParams(settings=None))
    return sorted(d.code for d in await republished(client, uri, before))


async def test_settings_turn_warnings_and_notes_off_and_on(client: LanguageClient):
    # A quoted uri: the diagnostics must come back under the uri as sent.
    uri = await opened(client, PROGRAM, uri="file:///tmp/orrery-lsp-tests/with%20blank.seq")
    assert sorted(d.code for d in client.diagnostics[uri]) == ["N201", "W101"]
    assert await codes_after(client, uri, {"disable": ["surplus-operand", "N201"]}) == []
    assert await codes_after(client, uri, {"disable": ["N201"]}) == ["W101"]
    assert await codes_after(client, uri, {}) == ["N201", "W101"]


async def test_a_setting_that_cannot_be_used_is_shown_and_the_rest_applies(client: LanguageClient):
    uri = await opened(client, PROGRAM + "foo\n")
    assert await codes_after(client, uri, {"disable": ["E001", "W101", "no-such-check"]}) == ["E001", "N201"]
    shown = [m.message for m in client.messages]
    assert any("E001" in m and "cannot be turned off" in m for m in shown)
    assert any("no-such-check" in m for m in shown)


@pytest_lsp.fixture(config=ClientServerConfig(server_command=SERVER, client_factory=make_client), scope="module")
async def old_neovim(lsp_client: LanguageClient):
    """Neovim 0.7, which has no workspace/configuration: the settings come as initialization options."""
    result = await lsp_client.initialize_session(types.InitializeParams(
        capabilities=client_capabilities("neovim@v0.7.0"), process_id=None,
        initialization_options={"disable": ["W101"]}))
    lsp_client.server_capabilities = result.capabilities
    yield
    await lsp_client.shutdown_session()


async def test_initialization_options_set_the_checks_without_configuration(old_neovim: LanguageClient):
    uri = await opened(old_neovim, PROGRAM)
    assert [d.code for d in old_neovim.diagnostics[uri]] == ["N201"]
