import pathlib

import pytest

import tavix
from tavix import _library


@pytest.fixture
def places(tmp_path, monkeypatch):
    """A package directory holding the library where the install puts it, a
    checkout holding it in its build trees, and an explicit and an
    environment library file."""
    package = tmp_path / "site" / "tavix"
    builds = [tmp_path / "checkout" / pathlib.Path(*parts) for parts in _library._BUILD_TREE_PATHS]
    files = {"explicit": tmp_path / "explicit.so", "env": tmp_path / "env.so",
             "installed": package.joinpath(*_library.INSTALLED_LIBRARY), **{f"build {i}": b for i, b in enumerate(builds)}}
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
    assert tavix.locate_library() == places["installed"]
    places["installed"].unlink()
    builds = sorted(name for name in places if name.startswith("build"))
    for name in builds:  # the test build, then (on Linux) the demo's
        assert tavix.locate_library() == places[name]
        places[name].unlink()
    with pytest.raises(FileNotFoundError, match="not found: set TAVIX_LIB") as error:
        tavix.locate_library()
    # The message names every place looked at.
    for name in ["installed"] + builds:
        assert str(places[name]) in str(error.value)


def test_the_demo_build_is_looked_at_on_linux():
    if _library._WINDOWS:
        pytest.skip("Linux only")
    assert ("build", "demo", "src", "libTavix_Lib.so") in _library._BUILD_TREE_PATHS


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


def test_a_library_without_the_notice_sink_is_refused(tmp_path):
    # Any other shared object: the routines are looked up first, so use a
    # stand-in that has them all but the sink.
    if _library._WINDOWS:
        pytest.skip("Linux only")

    class Handle(dict):
        def __getitem__(self, name):
            if name == "tavix_set_notice_sink":
                raise AttributeError(name)
            return type("Function", (), {})()

    original = _library.ctypes.CDLL
    try:
        _library.ctypes.CDLL = lambda path: Handle()
        with pytest.raises(OSError, match="has no tavix_set_notice_sink"):
            _library.Library(tmp_path / "old.so")
    finally:
        _library.ctypes.CDLL = original
