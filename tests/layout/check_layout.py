#!/usr/bin/python3
"""The layout the build files state, checked against the files.

  check_layout.py --widgets-dir DIR --src SRC --widgetfree LIST --windows LIST

LIST files hold one absolute path a line: the files of the widget-free libraries and those of the
windows, as src/*/CMakeLists.txt list them. Fails when a widget-free file includes a Qt Widgets
header in any spelling (<QLabel>, <qlabel.h>, <QtWidgets/QLabel>, <QtWidgets>, "QtWidgets"), and
when a source or header below SRC is in neither list, so that nothing escapes the check.

  check_layout.py --widgets-dir DIR --selftest

checks the check: each planted spelling must be caught, ordinary Qt Core includes must not.
"""

import argparse
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def widgetheaders(widgetsdir):
    """The header names the QtWidgets folder holds, without the few compatibility headers that
    only forward to a Qt GUI header of the same name (qaction.h and the like)."""
    names = set(os.listdir(widgetsdir))
    guidir = os.path.join(os.path.dirname(widgetsdir), "QtGui")
    if os.path.isdir(guidir):
        names -= set(os.listdir(guidir))
    return names


def widgetincludes(path, headers):
    """The Qt Widgets includes of one file, as (line number, included name)."""
    with open(path, encoding="utf-8", errors="replace") as handle:
        text = handle.read()
    found = []
    for match in INCLUDE.finditer(text):
        name = match.group(1).strip()
        parts = name.split("/")
        if "QtWidgets" in parts or (len(parts) == 1 and name in headers):
            found.append((text.count("\n", 0, match.start()) + 1, name))
    return found


def readlist(path):
    with open(path, encoding="utf-8") as handle:
        return [line.strip() for line in handle if line.strip()]


def check(widgetsdir, src, widgetfree, windows):
    headers = widgetheaders(widgetsdir)
    problems = []
    for path in widgetfree:
        for line, name in widgetincludes(path, headers):
            problems.append("%s:%d: a widget-free file includes the Qt Widgets header %s"
                            % (path, line, name))
    listed = {os.path.realpath(p) for p in widgetfree + windows}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            path = os.path.realpath(os.path.join(root, name))
            if name.endswith(SOURCE_SUFFIXES) and path not in listed:
                problems.append("%s: in no library's file list (the CMakeLists.txt of its folder)"
                                % path)
    return problems


def selftest(widgetsdir):
    caught = {
        "angle class header": "#include <QLabel>\n",
        "widget base class": "#include <QWidget>\n",
        "module path": "#include <QtWidgets/QLabel>\n",
        "module path, lower-case file": "#include <QtWidgets/qpushbutton.h>\n",
        "lower-case file": "#include <qlabel.h>\n",
        "module header": "#include <QtWidgets>\n",
        "quoted module header": '#include "QtWidgets"\n',
        "blanks round the hash": "  #  include <QApplication>\n",
    }
    clean = (
        "#include <QString>\n#include <QtCore/QObject>\n#include <qaction.h>\n"
        '#include "ui/widgetnames.h"\n// #include <QLabel> in a comment\n'
    )
    failures = []
    with tempfile.TemporaryDirectory() as temp:
        src = os.path.join(temp, "src")
        os.mkdir(src)
        files = {}
        for number, (name, text) in enumerate(sorted(caught.items())):
            path = os.path.join(src, "plant%d.cpp" % number)
            with open(path, "w", encoding="utf-8") as handle:
                handle.write("#include <QString>\n" + text)
            files[path] = name
        cleanpath = os.path.join(src, "clean.h")
        with open(cleanpath, "w", encoding="utf-8") as handle:
            handle.write(clean)
        unlisted = os.path.join(src, "unlisted.cpp")
        open(unlisted, "w").close()

        problems = check(widgetsdir, src, list(files) + [cleanpath], [])
        for path, name in files.items():
            if not any(p.startswith(path + ":2:") for p in problems):
                failures.append("not caught: " + name)
        if any(p.startswith(cleanpath) for p in problems):
            failures.append("a clean header was reported")
        if not any(p.startswith(unlisted + ":") for p in problems):
            failures.append("a file in no list was not reported")
    return failures


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--widgets-dir", required=True, help="the installed Qt's QtWidgets folder")
    parser.add_argument("--src")
    parser.add_argument("--widgetfree", help="file listing the widget-free libraries' files")
    parser.add_argument("--windows", help="file listing the windows' files")
    parser.add_argument("--selftest", action="store_true")
    options = parser.parse_args(argv)
    if not os.path.isdir(options.widgets_dir):
        print("no QtWidgets folder at %s" % options.widgets_dir, file=sys.stderr)
        return 1

    if options.selftest:
        failures = selftest(options.widgets_dir)
        for failure in failures:
            print("FAIL: " + failure, file=sys.stderr)
        print("layout check self-test: %d failures" % len(failures))
        return 1 if failures else 0

    problems = check(options.widgets_dir, options.src, readlist(options.widgetfree),
                     readlist(options.windows))
    for problem in problems:
        print(problem, file=sys.stderr)
    print("layout: %d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
