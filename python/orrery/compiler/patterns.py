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
        self._pattern: Optional[re.Pattern[str]] = None

    def compiled(self) -> re.Pattern[str]:
        if self._pattern is None:
            import re

            self._pattern = re.compile(self.pattern)
        return self._pattern

    def search(self, string: str) -> Optional[re.Match[str]]:
        return self.compiled().search(string)

    def sub(self, replacement: str, string: str) -> str:
        return self.compiled().sub(replacement, string)

    def finditer(self, string: str) -> Iterator[re.Match[str]]:
        return self.compiled().finditer(string)

    def findall(self, string: str) -> List[Any]:
        return self.compiled().findall(string)
