import pathlib
import re

import pytest

import tavix
from tavix import _library


@pytest.fixture
def places(tmp_path, monkeypatch):
    """A package directory and a checkout, each holding a library file, and
    an explicit and an environment library file."""
    package = tmp_path / "site" / "tavix"
    build = tmp_path / "checkout" / pathlib.Path(*_library._BUILD_TREE_PATH)
    files = {"explicit": tmp_path / "explicit.so", "env": tmp_path / "env.so",
             "beside": package / _library.LIBRARY_NAME, "build": build}
    for file in files.values():
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_bytes(b"")
    monkeypatch.setattr(_library, "_PACKAGE_DIR", package)
    monkeypatch.setattr(_library, "_SOURCE_ROOT", tmp_path / "checkout")
    monkeypatch.setenv(_library.LIBRARY_ENV, str(files["env"]))
    return files


def test_the_search_order(places, monkeypatch):
    assert tavix.locate_library(places["explicit"]) == places["explicit"]
    assert tavix.locate_library() == places["env"]
    monkeypatch.delenv(_library.LIBRARY_ENV)
    assert tavix.locate_library() == places["beside"]
    places["beside"].unlink()
    assert tavix.locate_library() == places["build"]
    places["build"].unlink()
    with pytest.raises(FileNotFoundError, match="not found: set TAVIX_LIB"):
        tavix.locate_library()


def test_a_named_place_without_a_file_stops_the_search(places, monkeypatch, tmp_path):
    with pytest.raises(FileNotFoundError, match="path names .*missing.so, which is not a file"):
        tavix.locate_library(tmp_path / "missing.so")
    monkeypatch.setenv(_library.LIBRARY_ENV, str(tmp_path / "missing.so"))
    with pytest.raises(FileNotFoundError, match="TAVIX_LIB names"):
        tavix.locate_library()


def test_an_explicit_library_is_the_one_called():
    path = tavix.library_path()
    assert tavix.load_library(str(path)) == path
    assert tavix.library_path() == path
    assert tavix.sum_bytes(b"\x02\x03") == 5


def test_the_decorated_names_are_those_the_dll_exports():
    definition = _library._SOURCE_ROOT / "src" / "frame" / "Tavix_Lib.def"
    if not definition.is_file():
        pytest.skip("not run from the checkout")
    exported = set(re.findall(r"^\s+(\w+@\d+)\s+@\d+", definition.read_text(), re.MULTILINE))
    assert exported == {_library.decorated_name(name) for name in _library.PROTOTYPES}
