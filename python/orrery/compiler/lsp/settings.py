"""The server's settings: the section "orrery-asm" of the client's configuration.

    {"enable": ["unused-label"], "disable": ["W101"]}

turns warnings and notes on and off by name or code, over the editor's
defaults. The same object may come as the initialization options, for
clients that have no workspace/configuration.
"""

from typing import Any, FrozenSet, List, Tuple

from orrery.compiler import checks

__all__ = ["SECTION", "enabled_checks"]

SECTION = "orrery-asm"


def enabled_checks(settings: Any) -> Tuple[FrozenSet[str], List[str]]:
    """The codes of the checks that are on, and what in `settings` could not be used, in words."""
    problems: List[str] = []
    if settings is None:
        settings = {}
    if not isinstance(settings, dict):
        return checks.select_checks(editor=True), ["settings '%s' are not an object" % SECTION]
    names = {}
    for field in ("enable", "disable"):
        value = settings.get(field, [])
        if isinstance(value, str):
            value = [value]
        if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
            problems.append("'%s.%s' is not a list of check names" % (SECTION, field))
            value = []
        usable = []
        for name in value:
            try:
                checks.select_checks(**{field: [name]}, editor=True)
            except ValueError as error:
                problems.append("'%s.%s': %s" % (SECTION, field, error))
            else:
                usable.append(name)
        names[field] = usable
    return checks.select_checks(names["enable"], names["disable"], editor=True), problems
