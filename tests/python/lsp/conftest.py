"""The language server driven as a separate process by pytest-lsp's client,
with the capabilities that VS Code and Neovim announce.

pytest-lsp needs Python 3.10 and the extra `orrery-asm[lsp]`; without them
these tests are not collected.
"""

import pytest

try:
    import pytest_lsp
    from lsprotocol import types
    from pytest_lsp import ClientServerConfig, LanguageClient, client_capabilities
    from session import SERVER, make_client
except ImportError:
    collect_ignore_glob = ["test_*.py"]
else:
    CLIENTS = ["visual-studio-code", "neovim"]

    def pytest_collection_modifyitems(items):
        for item in items:
            # A result or a request that the client's capabilities rule out fails the test.
            item.add_marker(pytest.mark.filterwarnings("error::pytest_lsp.LspSpecificationWarning"))

    @pytest_lsp.fixture(config=ClientServerConfig(server_command=SERVER, client_factory=make_client),
                        params=CLIENTS, scope="module")
    async def client(request, lsp_client: LanguageClient):
        """A client with each editor's recorded capabilities, one server per module and editor."""
        result = await lsp_client.initialize_session(types.InitializeParams(
            capabilities=client_capabilities(request.param), process_id=None))
        lsp_client.server_capabilities = result.capabilities
        yield
        await lsp_client.shutdown_session()
