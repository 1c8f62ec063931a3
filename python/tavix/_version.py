"""The package's version.  It has one source, the project version in the
checkout's CMakeLists.txt, which the libraries and the tool are built with:
the build backend reads it there for the wheel's metadata and writes it
into the installed package as ``VERSION`` beside this module; a package run
from the checkout reads CMakeLists.txt itself."""

from __future__ import annotations

import pathlib
import re

_PROJECT = re.compile(r"^project\(\s*Tavix_Lib\s+VERSION\s+(\d+(?:\.\d+)*)[\s)]", re.MULTILINE)
INSTALLED = "VERSION"  # the file of the installed package that holds it


def project_version(checkout: pathlib.Path) -> str:
    """The project version of `checkout`'s CMakeLists.txt."""
    listed = pathlib.Path(checkout) / "CMakeLists.txt"
    found = _PROJECT.search(listed.read_text(encoding="utf-8"))
    if found is None:
        raise RuntimeError(f"{listed}: no project(Tavix_Lib VERSION ...) line")
    return found.group(1)


def package_version() -> str:
    """The installed package's version, or that of the checkout it lies in."""
    here = pathlib.Path(__file__).resolve().parent
    installed = here / INSTALLED
    if installed.is_file():
        return installed.read_text(encoding="utf-8").strip()
    return project_version(here.parent.parent)
