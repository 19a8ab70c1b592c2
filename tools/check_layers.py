#!/usr/bin/env python3
"""Checks that includes follow the layers of the source tree.

1. Nothing outside app/ (tests and benchmarks aside) includes a header of app/.
2. state/ and toolkit/ include no subsystem (link/, script/, readers/, journal/, runner/,
   records/, app/),
   and sim/ includes neither a subsystem nor state/.
3. No logic file includes a header of Qt's Widgets module. Logic files are the sources
   CMake compiles into the logic libraries and the simulated printer (read from CMake's
   file API, so a source added anywhere is seen), every file under sim/, and every
   project header those files include, directly or through other headers.

Usage: tools/check_layers.py [BUILD_DIR]   (default: $TARVIK_BUILD or build/)
The build folder is configured first when it has no CMake cache yet. Prints each broken
rule with the include chain that leads to it and exits with 1; exits with 0 when all hold.
"""

import glob
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hh", ".hpp")
# Include roots of the project besides each file's own folder.
INCLUDE_ROOTS = [ROOT, os.path.join(ROOT, "tests")]

SUBSYSTEMS = {"app", "link", "script", "readers", "journal", "runner", "records"}
# Folders that may include app/ headers: the application itself, its tests and benchmarks.
APP_USERS = {"app", "tests", "bench"}
FORBIDDEN = {
    "state": SUBSYSTEMS,
    "toolkit": SUBSYSTEMS,
    "sim": SUBSYSTEMS | {"state"},
}
# Targets whose sources are logic: no widgets there.
LOGIC_TARGETS = {"tarvik_base", "tarvik_core", "tarvik_records", "tarvik_runner", "tarvik-run", "fpsim_lib", "fpsim"}
LOGIC_FOLDERS = {"sim"}

INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]', re.MULTILINE)


def is_build_dir(name):
    return name == "build" or name.startswith("build-") or name.startswith("cmake-build")


def project_files():
    files = []
    for dirpath, dirnames, filenames in os.walk(ROOT):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and not is_build_dir(d))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                files.append(os.path.relpath(os.path.join(dirpath, name), ROOT))
    return files


def strip_comments(text):
    """Blanks comments (keeping line breaks) so that commented-out includes do not count."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            # A literal, up to its closing quote; escapes skipped.
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i : j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Include:
    def __init__(self, name, line, target):
        self.name = name  # as written
        self.line = line
        self.target = target  # repository path of a project header, else None


_parsed = {}


def includes_of(path):
    if path in _parsed:
        return _parsed[path]
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        text = strip_comments(f.read())
    result = []
    for m in INCLUDE_RE.finditer(text):
        delimiter, name = m.group(1), m.group(2).strip()
        line = text.count("\n", 0, m.start()) + 1
        roots = ([os.path.dirname(os.path.join(ROOT, path))] if delimiter == '"' else []) + INCLUDE_ROOTS
        target = None
        for base in roots:
            candidate = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(candidate):
                rel = os.path.relpath(candidate, ROOT)
                if not rel.startswith("..") and not is_build_dir(rel.split(os.sep)[0]):
                    target = rel
                break
        result.append(Include(name, line, target))
    _parsed[path] = result
    return result


def folder_of(path):
    parts = path.split(os.sep)
    return parts[0] if len(parts) > 1 else ""


# --- CMake file API -------------------------------------------------------------------

def codemodel(build):
    query = os.path.join(build, ".cmake", "api", "v1", "query", "codemodel-v2")
    os.makedirs(os.path.dirname(query), exist_ok=True)
    if not os.path.exists(query):
        open(query, "w").close()
    # Configure (again) so that the reply matches the current CMakeLists.
    subprocess.run(["cmake", "-S", ROOT, "-B", build], check=True, stdout=subprocess.DEVNULL)
    replies = sorted(glob.glob(os.path.join(build, ".cmake", "api", "v1", "reply", "index-*.json")))
    if not replies:
        sys.exit("check_layers: CMake wrote no file API reply in " + build)
    reply_dir = os.path.dirname(replies[-1])
    with open(replies[-1]) as f:
        index = json.load(f)
    model_file = index["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply_dir, model_file)) as f:
        model = json.load(f)
    targets = {}
    for entry in model["configurations"][0]["targets"]:
        with open(os.path.join(reply_dir, entry["jsonFile"])) as f:
            targets[entry["name"]] = json.load(f)
    return targets


def target_sources(target):
    sources = []
    for source in target.get("sources", []):
        path = source["path"]
        full = path if os.path.isabs(path) else os.path.join(ROOT, path)
        rel = os.path.relpath(full, ROOT)
        if rel.startswith("..") or is_build_dir(rel.split(os.sep)[0]):
            continue  # generated (moc) files
        sources.append(rel)
    return sources


def widget_headers(targets):
    """Header names of Qt's Widgets module, from the include folders CMake uses."""
    folders = set()
    for target in targets.values():
        for group in target.get("compileGroups", []):
            for inc in group.get("includes", []):
                if os.path.basename(inc["path"].rstrip("/")) == "QtWidgets":
                    folders.add(inc["path"])
    if not folders:
        folders.update(glob.glob("/usr/include/*/qt6/QtWidgets") + glob.glob("/usr/include/qt6/QtWidgets"))
    names = {"QtWidgets"}
    for folder in folders:
        names.update(os.listdir(folder))
    if len(names) < 50:
        sys.exit("check_layers: cannot find the headers of Qt's Widgets module")
    return names


def is_widget_header(name, widget_names):
    if name == "QtWidgets" or name.startswith("QtWidgets/"):
        return True
    return "/" not in name and name in widget_names


# --- rules ----------------------------------------------------------------------------

def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("TARVIK_BUILD", os.path.join(ROOT, "build"))
    build = os.path.abspath(build)
    problems = []
    files = project_files()

    for path in files:
        folder = folder_of(path)
        for inc in includes_of(path):
            if inc.target is None:
                continue
            to = folder_of(inc.target)
            if to == "app" and folder not in APP_USERS:
                problems.append(f"{path}:{inc.line}: includes {inc.name}: only app/, tests and benchmarks may include app/")
            elif to in FORBIDDEN.get(folder, ()):
                problems.append(f"{path}:{inc.line}: includes {inc.name}: {folder}/ lies below {to}/")

    targets = codemodel(build)
    missing = sorted(LOGIC_TARGETS - set(targets))
    if missing:
        problems.append("CMake has no target " + ", ".join(missing) + ": update LOGIC_TARGETS in tools/check_layers.py")
    widget_names = widget_headers(targets)

    roots = set(path for path in files if folder_of(path) in LOGIC_FOLDERS)
    for name in LOGIC_TARGETS & set(targets):
        roots.update(target_sources(targets[name]))
    if not roots:
        problems.append("no logic sources found")

    # Every project file reachable from the logic sources, with the chain that reaches it.
    chain = {path: [path] for path in roots}
    pending = sorted(roots)
    while pending:
        path = pending.pop()
        for inc in includes_of(path):
            if inc.target is not None and inc.target not in chain:
                chain[inc.target] = chain[path] + [inc.target]
                pending.append(inc.target)

    for path in sorted(chain):
        for inc in includes_of(path):
            if inc.target is None and is_widget_header(inc.name, widget_names):
                via = " <- ".join(reversed(chain[path][:-1]))
                reached = f" (included by {via})" if via else ""
                problems.append(f"{path}:{inc.line}: includes widget header <{inc.name}>{reached}")

    if problems:
        print("Layer check failed:")
        for p in problems:
            print("  " + p)
        return 1
    print(f"Layer check: {len(files)} files, {len(chain)} logic files, includes follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
