"""The formatter's settings, and where a project keeps them.

Only what people differ on is a setting: how far instructions are indented
and the case of hexadecimal digits. A project sets them in the section
``[tool.orrery-asm]`` of its pyproject.toml:

    [tool.orrery-asm]
    indent-width = 4        # 1 to 16 blanks before every instruction
    hex-digit-case = "upper"  # "upper", "lower" or "keep" (as written)
"""

import os
import sys
from types import ModuleType
from typing import Any, Dict, NamedTuple, Optional

__all__ = ["DEFAULT", "FormatSettings", "SettingsError", "SettingsUnread", "load_settings",
           "settings_from_table"]

SECTION = "orrery-asm"
HEX_DIGIT_CASES = ("upper", "lower", "keep")
MAX_INDENT = 16


class FormatSettings(NamedTuple):
    indent_width: int = 4
    hex_digit_case: str = "upper"


DEFAULT = FormatSettings()


class SettingsError(ValueError):
    """A pyproject.toml whose ``[tool.orrery-asm]`` cannot be used; the text names the file."""


class SettingsUnread(UserWarning):
    """A pyproject.toml that this interpreter cannot read (a TOML reader is missing)."""


def _toml_reader() -> Optional[ModuleType]:
    # The standard library reads TOML from 3.11 on; before that the same
    # reader is the tomli package, when it is installed. Without either the
    # settings are not read: a plain install needs no package.
    if sys.version_info >= (3, 11):
        import tomllib
        return tomllib
    else:
        try:
            import tomli
        except ImportError:
            return None
        return tomli


def nearest_pyproject(start: str) -> Optional[str]:
    """The pyproject.toml in `start` (a file's directory, or a directory) or the nearest above it."""
    here = os.path.abspath(start)
    if not os.path.isdir(here):
        here = os.path.dirname(here)
    while True:
        candidate = os.path.join(here, "pyproject.toml")
        if os.path.isfile(candidate):
            return candidate
        parent = os.path.dirname(here)
        if parent == here:
            return None
        here = parent


def load_settings(start: str) -> FormatSettings:
    """The settings of the project that `start` (a file or directory) belongs to.

    They are read from the nearest pyproject.toml at or above `start`; without
    one, or without the section, they are DEFAULT. Raises SettingsError for a
    file that is not TOML or a section with an unknown key or a bad value,
    and warns with SettingsUnread (returning DEFAULT) where no TOML reader is
    installed.
    """
    path = nearest_pyproject(start)
    if path is None:
        return DEFAULT
    reader = _toml_reader()
    if reader is None:
        import warnings
        warnings.warn(SettingsUnread(
            "%s: settings not read: Python %d.%d reads TOML with the tomli package, which is not "
            "installed" % (path, sys.version_info[0], sys.version_info[1])), stacklevel=2)
        return DEFAULT
    try:
        with open(path, "rb") as stream:
            document = reader.load(stream)
    except (OSError, ValueError) as error:  # TOMLDecodeError is a ValueError
        raise SettingsError("%s: %s" % (path, error)) from None
    table = document.get("tool", {}).get(SECTION, {})
    try:
        return settings_from_table(table)
    except SettingsError as error:
        raise SettingsError("%s: [tool.%s]: %s" % (path, SECTION, error)) from None


def settings_from_table(table: Dict[str, Any]) -> FormatSettings:
    """Settings from the keys of a ``[tool.orrery-asm]`` table."""
    if not isinstance(table, dict):
        raise SettingsError("not a table")
    unknown = sorted(set(table) - {"indent-width", "hex-digit-case"})
    if unknown:
        raise SettingsError("unknown key %r (known: indent-width, hex-digit-case)" % unknown[0])
    indent = table.get("indent-width", DEFAULT.indent_width)
    if isinstance(indent, bool) or not isinstance(indent, int) or not 1 <= indent <= MAX_INDENT:
        raise SettingsError("indent-width must be a whole number from 1 to %d, not %r"
                            % (MAX_INDENT, indent))
    case = table.get("hex-digit-case", DEFAULT.hex_digit_case)
    if case not in HEX_DIGIT_CASES:
        raise SettingsError("hex-digit-case must be one of %s, not %r"
                            % (", ".join('"%s"' % c for c in HEX_DIGIT_CASES), case))
    return FormatSettings(indent_width=indent, hex_digit_case=case)
