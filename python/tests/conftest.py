import os

import numpy as np
import pytest

os.environ.setdefault("MPLBACKEND", "Agg")

import tavix  # noqa: E402
from tavix import _library  # noqa: E402


def bits(values):
    """The float32 bit patterns of `values`, as a list of ints."""
    return np.asarray(values, dtype=np.float32).view(np.uint32).ravel().tolist()


def bits_of_hex(patterns):
    return np.asarray(patterns, dtype=np.uint32).view(np.float32)


@pytest.fixture
def no_library_call(monkeypatch):
    """Fails the test if the library is reached: checks must come first."""
    def refuse():
        raise AssertionError("the library was called")
    monkeypatch.setattr(_library, "library", refuse)


@pytest.fixture
def seed(record_property):
    """The seed of a random test: TAVIX_TEST_SEED when set, printed either way."""
    value = int(os.environ.get("TAVIX_TEST_SEED", "20240611"), 0)
    print(f"[ seed     ] TAVIX_TEST_SEED={value}")
    record_property("seed", value)
    return value


def the_tool():
    """The tavix program the package uses (tavix.locate_tool: with the package
    installed, the tool installed with it); the test is skipped without one."""
    try:
        return tavix.locate_tool()
    except FileNotFoundError as error:
        pytest.skip(str(error))


@pytest.fixture(scope="session", autouse=True)
def loaded_library():
    """Load the library once, and say which one in the report header."""
    return tavix.library_path()


def pytest_report_header(config):
    try:
        return f"tavix {tavix.__file__}, library {tavix.locate_library()}"
    except FileNotFoundError as error:
        return f"tavix {tavix.__file__}, library not found: {error}"
