"""The one exception every call of the package raises when a library refuses."""

from __future__ import annotations

from typing import Optional


class TavrelError(Exception):
    """A call failed. ``code`` is the id, ``name`` its name
    ("IMG_EID_IMGTYPE"), ``reason`` what went wrong in words (the library's
    own, tavrel_error_reason), ``file`` the input it concerns when the call
    had several or was given a path (else None)."""

    def __init__(self, code: int, name: str, what: str = "", reason: str = "failed",
                 file: Optional[str] = None) -> None:
        self.code = code
        self.name = name
        self.reason = reason
        self.file = file
        text = f"{reason} ({name})"
        if file:
            text = f"{file}: {text}"
        super().__init__(f"{what}: {text}" if what else text)
