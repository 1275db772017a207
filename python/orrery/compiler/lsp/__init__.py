"""The language server, ``orrery-asm lsp``: the checks, the reference facts and
the formatter brought to an editor over the Language Server Protocol.

It speaks the protocol on standard input and output, through pygls, which
the extra ``orrery-asm[lsp]`` installs (Python 3.9 and newer). This module
only guards the stream and the dependency; the server is in ``server``.
"""

import os
import sys

__all__ = ["run_server"]

EXTRA = "pip install 'orrery-asm[lsp]'"
# What the extra installs: a failure to import one of these means it is missing.
_DEPENDENCIES = ("pygls", "lsprotocol", "cattrs", "attrs")


def run_server() -> int:
    """Serve one client on standard input and output until it exits; the exit status.

    File descriptor 1 carries the protocol alone: it is moved to a new
    descriptor before anything else is imported, and 1 then points at
    standard error, so a print of this package, of pygls or of host code
    in the same process cannot break a message.
    """
    protocol_out = os.fdopen(os.dup(1), "wb", buffering=0)
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    if sys.version_info < (3, 9):
        print("orrery-asm lsp: the language server needs Python 3.9 or newer, with "
              "the extra: " + EXTRA, file=sys.stderr)
        return 2
    try:
        from orrery.compiler.lsp.server import serve
    except ImportError as error:
        if (error.name or "").split(".")[0] not in _DEPENDENCIES:
            raise
        print("orrery-asm lsp: the language server needs pygls (Python 3.9 or newer): "
              + EXTRA, file=sys.stderr)
        return 2
    return serve(sys.stdin.buffer, protocol_out)
