"""The package's modules: glue over the host library, in layers that import
each other without a circle; its version, CMake's project version."""

import ast
import importlib
import pathlib
import re
import shutil
import subprocess
import zipfile

import tavix

PACKAGE = pathlib.Path(tavix.__file__).resolve().parent


def imports_of(path):
    """The package's modules a module imports (``from . import a, b`` and ``from .a import b``)."""
    found = set()
    for node in ast.walk(ast.parse(path.read_text())):
        if isinstance(node, ast.ImportFrom) and node.level == 1:
            found |= {node.module} if node.module else {alias.name for alias in node.names}
    return found


def test_no_module_imports_one_that_imports_it_back():
    graph = {path.stem: imports_of(path) for path in PACKAGE.glob("*.py")}

    def reaches(start, goal, seen=()):
        return any(m == goal or (m not in seen and reaches(m, goal, (*seen, m))) for m in graph.get(start, ()))

    circles = sorted(m for m in graph if reaches(m, m))
    assert circles == [], f"modules on an import circle: {circles}"


CHECKOUT = pathlib.Path(__file__).resolve().parents[2]


def test_the_package_its_wheel_and_the_tool_carry_cmakes_project_version(tmp_path, monkeypatch):
    version = re.search(r"^project\(Tavix_Lib VERSION ([\d.]+) ", (CHECKOUT / "CMakeLists.txt").read_text(),
                        re.MULTILINE).group(1)
    assert tavix.__version__ == version
    tool = subprocess.run([tavix.locate_tool(), "--version"], capture_output=True, text=True, check=True)
    assert tool.stdout == f"tavix {version}\n"
    # A checkout whose CMakeLists.txt says another version gives a wheel of
    # that version, in its metadata and in the package.
    other = tmp_path / "checkout"
    shutil.copytree(CHECKOUT / "python", other / "python", ignore=shutil.ignore_patterns("__pycache__"))
    (other / "CMakeLists.txt").write_text("project(Tavix_Lib VERSION 7.8.9 LANGUAGES C CXX)\n")
    monkeypatch.syspath_prepend(str(CHECKOUT / "python" / "backend"))
    wheel_file = importlib.import_module("wheel_file")
    project = wheel_file.Project.read(other / "python", with_native_files=False)
    name = project.write_wheel(tmp_path, tmp_path / "no-natives")
    with zipfile.ZipFile(tmp_path / name) as wheel:
        assert name.startswith("tavix-7.8.9-")
        assert wheel.read("tavix/VERSION") == b"7.8.9\n"
        assert "\nVersion: 7.8.9\n" in wheel.read("tavix-7.8.9.dist-info/METADATA").decode()
