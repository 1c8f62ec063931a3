#!/usr/bin/env python3
"""Holds every hand-kept list of the exports to the export table.

    check_export_lists.py SOURCE_DIR [--nm NM LIBRARY | --objdump OBJDUMP DLL]

The table is src/export_table.h.  Against it: the declarations of
include/Tavix_Lib.h; the Python binding's PROTOTYPES (each with the
table's number of arguments) and its public functions (every routine
reached from a name in __all__, or from a public name that would shadow a
builtin and is left out of __all__ on purpose); the fuzz targets, their
seed directories and fuzz/run.sh's default list; the routines the vector
generator builds cases of and those of the committed vectors; the use of
every routine in the command-line host.  With --nm or --objdump, the built
library's dynamic symbols (ELF: exactly the table's names and the Linux
extensions) or export table (DLL: exactly name@bytes at each row's
ordinal), and its imports: none that reads the environment (the library
reads no settings).  Prints every mismatch and exits 1 if there was one.
"""

import ast
import builtins
import pathlib
import re
import subprocess
import sys

ROW = re.compile(r"^TAVIX_EXPORT\((\w+), *(\d+), *(\d+),", re.MULTILINE)
EXTENSION = re.compile(r"^TAVIX_EXTENSION\((\w+), *(\w+),", re.MULTILINE)

ENVIRONMENT_READ = re.compile(r"getenv|environ|GetEnvironment", re.IGNORECASE)

failures = []


def same(what, expected, actual):
    expected, actual = set(expected), set(actual)
    if expected != actual:
        missing = ", ".join(sorted(expected - actual)) or "nothing"
        extra = ", ".join(sorted(actual - expected)) or "nothing"
        failures.append(f"{what}: lacks {missing}; has besides {extra}")


def python_lists(root, rows, extensions):
    package = root / "python" / "tavix"
    library = ast.parse((package / "_library.py").read_text())
    prototypes = next(node.value for node in library.body if isinstance(node, ast.Assign)
                      and any(getattr(t, "id", None) == "PROTOTYPES" for t in node.targets))
    names = [key.value for key in prototypes.keys]
    # Linux extensions may have prototypes too; every routine must.
    same("python/tavix/_library.py PROTOTYPES", rows, [n for n in names if n not in extensions])
    for key, value in zip(prototypes.keys, prototypes.values):
        if key.value in rows and len(value.elts[1].elts) * 4 != rows[key.value][1]:
            failures.append(f"PROTOTYPES[{key.value!r}] has {len(value.elts[1].elts)} arguments, "
                            f"the table {rows[key.value][1] // 4}")

    init = ast.parse((package / "__init__.py").read_text())
    imported = {alias.asname or alias.name for node in init.body if isinstance(node, ast.ImportFrom)
                for alias in node.names}
    exported = next(ast.literal_eval(node.value) for node in init.body if isinstance(node, ast.Assign)
                    and any(getattr(t, "id", None) == "__all__" for t in node.targets))
    same("python/tavix/__init__.py: __all__ names that are imported", exported, set(exported) & imported)
    # A top-level function or class uses a routine when it names it (an
    # attribute or a string), docstrings aside.
    reached = set()
    for module in package.glob("_*.py"):
        for node in ast.parse(module.read_text()).body:
            if not isinstance(node, (ast.FunctionDef, ast.ClassDef)) or node.name not in imported:
                continue
            if node.name not in exported and not hasattr(builtins, node.name):
                failures.append(f"python/tavix: {node.name} is public but not in __all__")
            docstrings = {id(n.body[0].value) for n in ast.walk(node)
                          if isinstance(n, (ast.FunctionDef, ast.ClassDef)) and ast.get_docstring(n)}
            for n in ast.walk(node):
                if isinstance(n, ast.Attribute):
                    reached.add(n.attr)
                elif isinstance(n, ast.Constant) and isinstance(n.value, str) and id(n) not in docstrings:
                    reached.add(n.value)
    # The fits and the velocity are made by the host library for the binding.
    for function, routines in HOST_CALLS.items():
        if function in reached:
            reached |= set(routines)
    same("routines called by the public functions of python/tavix (themselves or through the host library)", rows,
         reached & set(rows))


# The functions of the host library's C API (as python/tavix/_host.py names
# them) that call routines for the binding, and the routines they call.
HOST_CALLS = {
    "fit_series": ("FitToSineCycle", "FitToSine2CosCycle"),
    "study_series": ("FitToSineCycle", "FitToSine2CosCycle"),
    "study_file": ("FitToSineCycle", "FitToSine2CosCycle"),
    "velocity": ("CalcVelocity_Lib",),
    "filter": ("Filter_Lib",),
    "cross_correlation": ("CrossCorrelate",),
}


def source_lists(root, rows, extensions):
    header = (root / "include" / "Tavix_Lib.h").read_text()
    declared = re.findall(r"^TAVIX_API\(\w+\)\s+(\w+)\(", header, re.MULTILINE)
    same("include/Tavix_Lib.h declarations", list(rows) + list(extensions), declared)
    fuzz = root / "fuzz"
    same("fuzz targets fuzz/fuzz_*.cpp", rows, [p.stem[len("fuzz_"):] for p in fuzz.glob("fuzz_*.cpp")])
    same("seed directories fuzz/seeds/*", rows, [p.name for p in (fuzz / "seeds").iterdir() if p.is_dir()])
    run = re.search(r"routines=\(([^)]*)\)\n\s*fi", (fuzz / "run.sh").read_text())
    same("fuzz/run.sh default routines", rows, run.group(1).split() if run else [])
    generator = (root / "tests" / "vectors" / "generate_vectors.cpp").read_text()
    same("routines tests/vectors/generate_vectors.cpp builds cases of", rows,
         re.findall(r'Builder b\("(\w+)"', generator) + re.findall(r'fits\(out, rng, "(\w+)"\)', generator))
    vectors = (root / "tests" / "vectors" / "tavix_vectors.txt").read_text()
    same("routines of tests/vectors/tavix_vectors.txt", rows, re.findall(r"^case (\w+) ", vectors, re.MULTILINE))
    # tavix calls the routines itself and through the host library.
    host = [p for p in (root / "host").rglob("*.cpp") if "tests" not in p.relative_to(root / "host").parts]
    sources = [*(root / "tools" / "tavix" / "src").rglob("*.cpp"), *host]
    tool = "".join(p.read_text() for p in sources)
    for literal in (r'R"\((.*?)\)"', r'"(?:\\.|[^"\\\n])*"', r"//[^\n]*"):  # code only: no text, no comments
        tool = re.sub(literal, " ", tool, flags=re.DOTALL)
    same("routines the command-line host calls (tools/tavix/src, host)", rows,
         [name for name in rows if re.search(rf"\b{name}\b", tool)])


def binary_lists(tool, path, library, rows, extensions):
    if tool == "--nm":
        listing = subprocess.run([library, "-D", "--defined-only", path], check=True, capture_output=True, text=True)
        defined = re.findall(r"^\w+ [TtWi] (\S+)$", listing.stdout, re.MULTILINE)
        same(f"dynamic symbols of {path}", list(rows) + list(extensions), defined)
        listing = subprocess.run([library, "-D", "--undefined-only", path], check=True, capture_output=True, text=True)
        imported = [line.split()[-1].split("@")[0] for line in listing.stdout.splitlines() if line.strip()]
    else:
        listing = subprocess.run([library, "-p", path], check=True, capture_output=True, text=True).stdout
        base = int(re.search(r"Ordinal Base\s+(\d+)", listing).group(1))
        table = listing.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
        exported = [f"{name} @{base + int(index)}" for index, name in re.findall(r"\[\s*(\d+)\] (\S+)", table)]
        same(f"export table of {path}", [f"{n}@{b} @{o}" for n, (o, b) in rows.items()], exported)
        imports = listing.split("The Import Tables", 1)[1].split("The Export Tables", 1)[0]
        imported = re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", imports, re.MULTILINE)
    same(f"imports of {path} that read the environment", [], filter(ENVIRONMENT_READ.search, imported))


def main():
    root = pathlib.Path(sys.argv[1])
    table = (root / "src" / "export_table.h").read_text()
    rows = {name: (int(ordinal), int(size)) for name, ordinal, size in ROW.findall(table)}
    extensions = [name for name, platform in EXTENSION.findall(table) if platform == "linux"]
    if not rows:
        failures.append("src/export_table.h: no rows")
    source_lists(root, rows, extensions)
    python_lists(root, rows, extensions)
    if len(sys.argv) == 5:
        binary_lists(sys.argv[2], sys.argv[4], sys.argv[3], rows, extensions)
    for failure in failures:
        print(f"FAILED: {failure}")
    print(f"{len(rows)} routines and {len(extensions)} Linux extensions in src/export_table.h; "
          f"{len(failures)} lists disagree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
