"""A wheel of the package: its metadata, read from the [project] table of
pyproject.toml, and the archive, written with Python's own library."""

from __future__ import annotations

import base64
import dataclasses
import hashlib
import importlib.util
import pathlib
import sysconfig
import zipfile

try:
    import tomllib
except ImportError:  # Python before 3.11
    try:
        import tomli as tomllib
    except ImportError:
        raise RuntimeError("building the tavix package needs Python 3.11 or later, or the tomli package") from None

PACKAGE = "tavix"
# The [project] keys this backend writes into the metadata; any other is refused, not dropped.
KNOWN_KEYS = {"name", "dynamic", "description", "readme", "requires-python", "dependencies",
              "optional-dependencies"}
README_TYPES = {".md": "text/markdown", ".rst": "text/x-rst"}
# Every entry's time stamp, so that one source gives one archive.
ENTRY_TIME = (1980, 1, 1, 0, 0, 0)


def _version_module(directory: pathlib.Path):
    """The package's own tavix/_version.py, which reads the version where
    the libraries' build reads it (the package itself is not imported)."""
    found = importlib.util.spec_from_file_location("tavix_version", directory / PACKAGE / "_version.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@dataclasses.dataclass
class Project:
    directory: pathlib.Path
    table: dict
    with_native_files: bool

    @classmethod
    def read(cls, directory: pathlib.Path, with_native_files: bool) -> Project:
        with open(directory / "pyproject.toml", "rb") as file:
            table = tomllib.load(file)["project"]
        unknown = sorted(set(table) - KNOWN_KEYS)
        if unknown:
            raise RuntimeError(f"pyproject.toml: [project] keys this backend does not write: {', '.join(unknown)}")
        if table.get("dynamic") != ["version"]:
            raise RuntimeError('pyproject.toml: [project] must say dynamic = ["version"]: the version is '
                               "CMake's project version, which this backend reads")
        table["version"] = _version_module(directory).project_version(directory.parent)
        return cls(directory, table, with_native_files)

    @property
    def dist_info(self) -> str:
        return f"{self.table['name']}-{self.table['version']}.dist-info"

    @property
    def tag(self) -> str:
        """Python 3, no extension module (ctypes), and the platform of the native files if any."""
        platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        return f"py3-none-{platform}" if self.with_native_files else "py3-none-any"

    def metadata(self) -> str:
        table = self.table
        lines = ["Metadata-Version: 2.1", f"Name: {table['name']}", f"Version: {table['version']}"]
        if "description" in table:
            lines.append(f"Summary: {table['description']}")
        if "requires-python" in table:
            lines.append(f"Requires-Python: {table['requires-python']}")
        lines += [f"Requires-Dist: {requirement}" for requirement in table.get("dependencies", [])]
        for extra, requirements in table.get("optional-dependencies", {}).items():
            lines.append(f"Provides-Extra: {extra}")
            lines += [f"Requires-Dist: {_for_extra(requirement, extra)}" for requirement in requirements]
        text = "\n".join(lines) + "\n"
        if "readme" in table:
            readme = self.directory / table["readme"]
            content_type = README_TYPES.get(readme.suffix, "text/plain")
            text += f"Description-Content-Type: {content_type}\n\n{readme.read_text(encoding='utf-8')}"
        return text

    def wheel(self) -> str:
        purelib = "false" if self.with_native_files else "true"
        return f"Wheel-Version: 1.0\nGenerator: tavix_backend\nRoot-Is-Purelib: {purelib}\nTag: {self.tag}\n"

    def write_dist_info(self, directory: pathlib.Path) -> str:
        """The .dist-info folder of the wheel, in `directory`; returns its name."""
        folder = directory / self.dist_info
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "METADATA").write_text(self.metadata(), encoding="utf-8")
        (folder / "WHEEL").write_text(self.wheel(), encoding="utf-8")
        return self.dist_info

    def write_wheel(self, directory: pathlib.Path, natives: pathlib.Path) -> str:
        """The wheel, in `directory`: the package's Python files, the native
        files under `natives` (if it exists) inside the package, and the
        .dist-info; returns the wheel's file name."""
        name = f"{self.table['name']}-{self.table['version']}-{self.tag}.whl"
        sources = self.directory / PACKAGE
        with Archive(directory / name) as archive:
            for path in sorted(sources.rglob("*.py")):
                if "__pycache__" not in path.parts:
                    archive.add(f"{PACKAGE}/{path.relative_to(sources).as_posix()}", path)
            for path in sorted(natives.rglob("*")) if natives.is_dir() else []:
                if path.is_file():
                    archive.add(f"{PACKAGE}/{path.relative_to(natives).as_posix()}", path)
            installed = _version_module(self.directory).INSTALLED
            archive.write(f"{PACKAGE}/{installed}", f"{self.table['version']}\n".encode())
            archive.write(f"{self.dist_info}/METADATA", self.metadata().encode())
            archive.write(f"{self.dist_info}/WHEEL", self.wheel().encode())
            archive.close_with_record(f"{self.dist_info}/RECORD")
        return name


def _for_extra(requirement: str, extra: str) -> str:
    """A requirement of an extra, its own marker (if any) kept beside the extra's."""
    requirement, _, marker = requirement.partition(";")
    condition = f'extra == "{extra}"'
    return f"{requirement.strip()}; ({marker.strip()}) and {condition}" if marker else f"{requirement}; {condition}"


class Archive:
    """A wheel's zip archive, each entry recorded with its hash and size for RECORD."""

    def __init__(self, path: pathlib.Path):
        self._zip = zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED)
        self._record = []

    def __enter__(self) -> Archive:
        return self

    def __exit__(self, *exception) -> None:
        self._zip.close()

    def add(self, name: str, path: pathlib.Path) -> None:
        self.write(name, path.read_bytes(), executable=bool(path.stat().st_mode & 0o111))

    def write(self, name: str, data: bytes, executable: bool = False) -> None:
        entry = zipfile.ZipInfo(name, ENTRY_TIME)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = (0o100755 if executable else 0o100644) << 16  # the installer keeps the mode
        self._zip.writestr(entry, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self._record.append(f"{name},sha256={digest},{len(data)}")

    def close_with_record(self, name: str) -> None:
        self.write(name, ("\n".join(self._record + [f"{name},,"]) + "\n").encode())
