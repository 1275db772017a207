"""Value types, as ``dataclass(frozen=True)`` and ``typing.NamedTuple`` make them, without their imports.

Importing dataclasses imports inspect, and typing is large: together they
cost a command line's run more than assembling a long program does. The
package's value types are declared with them for type checkers and made
here at run time. A frozen dataclass gets the same ``__init__`` (fields in
order, defaults), equality and hash over the compared fields, the repr of
the shown ones, and assignment refused with ``FrozenInstanceError`` (an
``AttributeError``); a NamedTuple is a ``collections.namedtuple`` with the
class body's methods and docstring.
"""

from __future__ import annotations

import sys
from collections import namedtuple

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Dict, Tuple

__all__ = ["FrozenInstanceError", "NamedTuple", "dataclass", "field", "replace"]


class FrozenInstanceError(AttributeError):
    """An assignment to a field of a frozen value."""


_NO_DEFAULT = object()


class _Field:
    __slots__ = ("default", "repr", "compare")

    def __init__(self, default: Any, repr: bool, compare: bool) -> None:
        self.default = default
        self.repr = repr
        self.compare = compare


def field(*, default: Any = _NO_DEFAULT, repr: bool = True, compare: bool = True) -> Any:
    """A field with a default, left out of the repr or of comparisons."""
    return _Field(default, repr, compare)


def _frozen_setattr(self: object, name: str, value: object) -> None:
    raise FrozenInstanceError("cannot assign to field '%s'" % name)


def _frozen_delattr(self: object, name: str) -> None:
    raise FrozenInstanceError("cannot delete field '%s'" % name)


def dataclass(cls: Any = None, *, frozen: bool = False) -> Any:
    """Make `cls` a frozen value type from its annotated fields; only ``frozen=True`` is supported."""
    if not frozen:
        raise TypeError("only frozen value types are supported")
    if cls is None:
        return _make
    return _make(cls)


def _make(cls: type) -> type:
    fields: Dict[str, _Field] = {}
    for name in cls.__dict__.get("__annotations__", {}):
        value = cls.__dict__.get(name, _NO_DEFAULT)
        fields[name] = value if isinstance(value, _Field) else _Field(value, True, True)
        if isinstance(value, _Field):
            if value.default is _NO_DEFAULT:
                delattr(cls, name)
            else:
                setattr(cls, name, value.default)
    names = tuple(fields)
    defaults = {"_default_%s" % name: f.default for name, f in fields.items() if f.default is not _NO_DEFAULT}
    parameters = ", ".join(name if f.default is _NO_DEFAULT else "%s=_default_%s" % (name, name)
                           for name, f in fields.items())
    body = "".join("\n    _set(self, %r, %s)" % (name, name) for name in names) or "\n    pass"
    namespace: Dict[str, Any] = dict(defaults, _set=object.__setattr__)
    exec("def __init__(self, %s):%s" % (parameters, body), namespace)
    init = namespace["__init__"]
    init.__qualname__ = "%s.__init__" % cls.__qualname__
    compared = tuple(name for name, f in fields.items() if f.compare)
    shown = tuple(name for name, f in fields.items() if f.repr)

    def values(self: object) -> Tuple[Any, ...]:
        return tuple([getattr(self, name) for name in compared])

    def __eq__(self: object, other: object) -> Any:
        if other.__class__ is self.__class__:
            return values(self) == values(other)
        return NotImplemented

    def __hash__(self: object) -> int:
        return hash(values(self))

    def __repr__(self: object) -> str:
        return "%s(%s)" % (self.__class__.__qualname__,
                           ", ".join("%s=%r" % (name, getattr(self, name)) for name in shown))

    # As dataclasses do on each version: patterns from 3.10, copy.replace from 3.13.
    if sys.version_info >= (3, 10):
        setattr(cls, "__match_args__", names)
    if sys.version_info >= (3, 13):
        setattr(cls, "__replace__", replace)
    for name, value in (("__init__", init), ("__eq__", __eq__), ("__hash__", __hash__), ("__repr__", __repr__),
                        ("__setattr__", _frozen_setattr), ("__delattr__", _frozen_delattr),
                        ("_record_fields", names)):
        setattr(cls, name, value)
    return cls


def replace(value: Any, **changes: Any) -> Any:
    """A copy of `value` with the fields in `changes` replaced."""
    fields = {name: getattr(value, name) for name in getattr(value, "_record_fields")}
    fields.update(changes)
    return value.__class__(**fields)


_namedtuple: Any = namedtuple  # a class of a name known only here


class _NamedTupleType(type):
    def __new__(mcls, name: str, bases: Tuple[type, ...], namespace: Dict[str, Any]) -> Any:
        if not bases:
            return super().__new__(mcls, name, bases, namespace)
        names = list(namespace.get("__annotations__", {}))
        defaults = [namespace[name] for name in names if name in namespace]
        made = _namedtuple(name, names, defaults=defaults, module=namespace["__module__"])
        for key, value in namespace.items():
            if key not in names and key not in ("__annotations__", "__module__", "__qualname__"):
                setattr(made, key, value)
        made.__qualname__ = namespace.get("__qualname__", name)
        return made


class NamedTuple(metaclass=_NamedTupleType):
    """Base of a class statement that makes a namedtuple from its annotated fields."""
