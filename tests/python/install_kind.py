"""How the package under test is installed."""

import json
from importlib.metadata import distribution


def editable_install():
    """Whether the package is installed editable (PEP 610). Its import hook
    may then run the build, in a process of its own, on the first import in
    each interpreter."""
    url = json.loads(distribution("orrery-asm").read_text("direct_url.json") or "{}")
    return bool(url.get("dir_info", {}).get("editable"))
