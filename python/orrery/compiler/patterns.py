"""Regular expressions compiled when first used.

Importing re costs a run of the command line more than assembling a short
program does, and a build or check of plain text needs no pattern: so none
is compiled, and re is not imported, until a pattern is first used.
"""

from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    import re
    from typing import Any, Iterator, List, Optional


class LazyPattern:
    """A regular expression, with the methods of its compiled pattern that the package calls."""

    def __init__(self, pattern: str) -> None:
        self.pattern = pattern

    def _compiled(self) -> re.Pattern[str]:
        import re

        compiled = re.compile(self.pattern)
        # The compiled pattern's own methods, kept on the instance, shadow
        # the ones below: from the second call on, a call costs what it
        # costs on the compiled pattern.
        self.__dict__.update(search=compiled.search, sub=compiled.sub,
                             finditer=compiled.finditer, findall=compiled.findall)
        return compiled

    def search(self, string: str) -> Optional[re.Match[str]]:
        return self._compiled().search(string)

    def sub(self, replacement: str, string: str) -> str:
        return self._compiled().sub(replacement, string)

    def finditer(self, string: str) -> Iterator[re.Match[str]]:
        return self._compiled().finditer(string)

    def findall(self, string: str) -> List[Any]:
        return self._compiled().findall(string)
