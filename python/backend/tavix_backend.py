"""The package's build backend (PEP 517), which needs nothing beyond Python's
own library, so that pip's isolated build runs offline.

On Linux, ``pip install ./python`` builds with CMake, in a temporary folder,
the numeric library, the binding's native library and the ``tavix`` tool from
the checkout around this folder (``python/package.cmake`` lists them), and
writes a wheel that holds the Python package with those files inside it, laid
out as an installed prefix: ``tavix/bin/tavix`` and ``tavix/lib/`` (each
library under its soname), the tool finding the libraries by its
``$ORIGIN/../lib`` rpath.  Elsewhere the wheel holds the Python files alone,
and the package finds the library as ``tavix._library`` describes.  Nothing is
written into the checkout.
"""

import contextlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

# The installer imports this module from the source tree: leave no bytecode
# there.  This module's own was written before it ran, so it goes here.
sys.dont_write_bytecode = True
with contextlib.suppress(NameError, OSError):
    pathlib.Path(__cached__).unlink()
    pathlib.Path(__cached__).parent.rmdir()  # only when nothing else is in it

import wheel_file  # noqa: E402

# python/backend/ -> python/ (the project) -> the checkout.
PROJECT = pathlib.Path(__file__).resolve().parent.parent
CHECKOUT = PROJECT.parent
# The folders of the native files inside the package; the tool's rpath is
# $ORIGIN/../ the library folder, and tavix._library looks in these.
NATIVE_FOLDERS = {"CMAKE_INSTALL_BINDIR": "bin", "CMAKE_INSTALL_LIBDIR": "lib"}
NATIVE_BUILD_TYPE = "RelWithDebInfo"  # the flags of the tested Linux build; the copies lose the debug information


def _with_native_files() -> bool:
    return sys.platform.startswith("linux")


def _project() -> wheel_file.Project:
    return wheel_file.Project.read(PROJECT, with_native_files=_with_native_files())


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _project().write_dist_info(pathlib.Path(metadata_directory))


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    project = _project()
    with tempfile.TemporaryDirectory(prefix="tavix-wheel-") as work:
        natives = pathlib.Path(work, "package")
        if project.with_native_files:
            _build_native_files(pathlib.Path(work, "build"), natives)
        return project.write_wheel(pathlib.Path(wheel_directory), natives)


def build_sdist(sdist_directory, config_settings=None):
    raise RuntimeError("the tavix package builds the library from the checkout around python/, which a source "
                       "archive of python/ would not hold: install from a checkout (pip install ./python)")


def _build_native_files(build: pathlib.Path, natives: pathlib.Path) -> None:
    """Build the package's native files into `natives` (its bin/ and lib/)."""
    if not (CHECKOUT / "CMakeLists.txt").is_file() or not (CHECKOUT / "python" / "package.cmake").is_file():
        raise RuntimeError(f"{PROJECT} is not in a checkout of Tavix_Lib ({CHECKOUT} has no CMakeLists.txt or "
                           "python/package.cmake): the package is built from a checkout (pip install ./python)")
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("cmake not found: the package builds the library with CMake and a C++ compiler "
                           "(on Debian: apt-get install cmake g++)")
    configure = [cmake, "-S", str(CHECKOUT), "-B", str(build), f"-DCMAKE_BUILD_TYPE={NATIVE_BUILD_TYPE}",
                 "-DTAVIX_BUILD_TESTS=OFF", "-DTAVIX_BUILD_BENCH=OFF", "-DTAVIX_BUILD_TOOLS=ON",
                 f"-DTAVIX_PYTHON_PACKAGE_DIR={natives}"]
    configure += [f"-D{name}={folder}" for name, folder in NATIVE_FOLDERS.items()]
    compile_ = [cmake, "--build", str(build), "--target", "tavix_python_package"]
    # CMake reads CMAKE_BUILD_PARALLEL_LEVEL itself; without it, one job a core.
    if not os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL"):
        compile_ += ["--parallel", str(os.cpu_count() or 1)]
    for command in (configure, compile_):
        print("tavix build:", " ".join(command), flush=True)
        subprocess.run(command, check=True)
