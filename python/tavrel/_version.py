"""The package's version, that of the library it belongs to."""

__version__ = "0.1.0"
