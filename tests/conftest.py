"""Shared helpers for the test suite."""

import re
import traceback

import pytest

from zelkor import _zelkor

SOURCE = "src/zelkor/_zelkor"
PICKLE_SOURCE = "<stringsource>"


def entries(excinfo):
    """The (function name, file name) pairs of the module's traceback entries, innermost last."""
    return [(f.name, f.filename) for f in traceback.extract_tb(excinfo.tb)
            if f.filename in (SOURCE, PICKLE_SOURCE)]


def entry_names(excinfo):
    return [name for name, _ in entries(excinfo)]


def exact(text):
    """A `match=` pattern that accepts exactly this message."""
    return "^" + re.escape(text) + "$"


@pytest.fixture
def z():
    return _zelkor
