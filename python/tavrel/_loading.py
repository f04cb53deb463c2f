"""Finding and loading the two shared libraries the package calls: the
library (libTavrel, tavrel_c.h) and the shared rules (libTavrelRules,
tavrel_rules_c.h)."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import Optional

_HERE = Path(__file__).resolve().parent


def _file_names(stem: str) -> tuple[str, ...]:
    if sys.platform == "win32":
        return (f"{stem}.dll", f"lib{stem}.dll")
    if sys.platform == "darwin":
        return (f"lib{stem}.dylib", f"lib{stem}.*.dylib")
    return (f"lib{stem}.so", f"lib{stem}.so.*")


def _beside(folder: Path, stem: str) -> Optional[str]:
    for pattern in _file_names(stem):
        found = sorted(folder.glob(pattern))
        if found:
            return str(found[0])
    return None


def find(stem: str, variable: str, also_in: Optional[Path] = None) -> str:
    """The path of shared library `stem` ("Tavrel"): the environment
    variable `variable` when set, else beside this package, else in
    `also_in`, else on the system's library path."""
    explicit = os.environ.get(variable)
    if explicit:
        return explicit
    for folder in (_HERE, also_in):
        found = folder and _beside(folder, stem)
        if found:
            return found
    found = ctypes.util.find_library(stem)
    if found:
        return found
    raise ImportError(
        f"tavrel: no {stem} shared library: not in {variable}, not beside the package ({_HERE}), "
        "not on the system's library path; install it (cmake --install), or set "
        f"{variable} to the library's path"
    )


def load(stem: str, variable: str, also_in: Optional[Path] = None) -> ctypes.CDLL:
    path = find(stem, variable, also_in)
    try:
        return ctypes.CDLL(path)
    except OSError as e:
        raise ImportError(f"tavrel: cannot load {path}: {e}") from e
