#!/usr/bin/python3
"""The layout the build files state, checked against the files.

  check_layout.py --widgets-dir DIR --src SRC --widgetfree LIST --windows LIST

LIST files hold one absolute path a line: the files of the widget-free libraries and those of the
windows, as src/*/CMakeLists.txt list them. Fails when a widget-free file includes a Qt Widgets
header in any spelling (<QLabel>, <qlabel.h>, <QtWidgets/QLabel>, <QtWidgets>, "QtWidgets"), and
when a source or header below SRC is in neither list, so that nothing escapes the check.

  check_layout.py --widgets-dir DIR --src SRC --folders CMAKELISTS

fails when a file of a folder below SRC includes a header of a folder it may not use: the table of
who may use whom that heads CMAKELISTS (lines "#   engine     -> messages, translog, ...", where
"everything below" means every folder of the later lines and a parenthesis names no folder).

  check_layout.py --widgets-dir DIR --connects DIR...

fails on a connect() of a signal to a functor without a context object, in any source or header
below the DIRs: what QT_NO_CONTEXTLESS_CONNECT refuses from Qt 6.7 on, checked here for the Qt
versions that ignore it.

  check_layout.py --widgets-dir DIR --deducedsums DIR...

fails on a lambda or function whose return type is deduced and that returns a sum (a + b at the
top of the returned expression). With QT_USE_QSTRINGBUILDER the sum of two strings is a string
builder that refers to its operands, so the deduced type outlives locals it points into; such a
function states its return type instead (-> QString, -> bool).

  check_layout.py --widgets-dir DIR --selftest

checks the checks: each planted spelling must be caught, ordinary Qt Core includes and connects
with a context must not.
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


def blankliterals(text):
    """text with comments removed and the insides of string and character literals blanked, so
    that neither can pass for code."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            skipped = text[i:len(text) if end < 0 else end + 2]
            out.append("\n" * skipped.count("\n"))
            i += len(skipped)
        elif c in "\"'":
            j = i + 1
            while j < len(text) and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


CONNECT = re.compile(r"(?<![\w.>:])(?:QObject::)?connect\(")


def contextlessconnects(path):
    """The line numbers of connect() calls with three arguments: sender, signal and a functor
    with no context object to end the connection with."""
    with open(path, encoding="utf-8", errors="replace") as handle:
        text = blankliterals(handle.read())
    found = []
    for match in CONNECT.finditer(text):
        depth = 0
        arguments = 1
        for j in range(match.end(), len(text)):
            c = text[j]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                if depth == 0:
                    break
                depth -= 1
            elif c == "," and depth == 0:
                arguments += 1
        if arguments == 3:
            found.append(text.count("\n", 0, match.start()) + 1)
    return found


LAMBDA_START = re.compile(r"\[[^\[\]]*\]\s*(?:\((?:[^()]|\([^()]*\))*\)\s*)?"
                          r"(?:mutable\s*)?(?:constexpr\s*)?(?:noexcept\s*)?(->[^{;]*)?\{")
AUTO_FUNCTION = re.compile(r"(?:^|(?<=[;{}]))\s*(?:(?:static|inline|constexpr)\s+)*"
                           r"(?:decltype\(auto\)|auto)\s+[\w:]+\s*\((?:[^()]|\([^()]*\))*\)"
                           r"\s*(?:const\s*)?(?:noexcept\s*)?(->[^{;]*)?\{", re.MULTILINE)
RETURN = re.compile(r"\breturn\b")


def closingbrace(text, start):
    """The index just past the brace that closes the one before start."""
    depth = 1
    i = start
    while i < len(text) and depth:
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
        i += 1
    return i


def topsum(expression):
    """Whether expression adds at its top level (not inside brackets, not ++ or +=) and is not
    a comparison or a logical one, which would make it a bool whatever its operands."""
    flat, previous = expression, None
    while flat != previous:  # the insides of brackets, innermost first
        flat, previous = re.sub(r"\([^()]*\)", "()", flat), flat
    if re.search(r"\|\||&&|==|!=|<=|>=", flat):
        return False
    depth = 0
    previous = ""
    for i, c in enumerate(expression):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "+" and depth == 0:
            after = expression[i + 1:i + 2]
            if previous not in "+" and after not in ("+", "=") and expression[:i].strip():
                return True
        previous = c
    return False


def deducedsums(path):
    """The line numbers of return statements that give a sum from a body whose return type is
    deduced (a lambda or an auto function without a trailing return type)."""
    with open(path, encoding="utf-8", errors="replace") as handle:
        text = blankliterals(handle.read())
    bodies = []  # (start, end, deduced)
    for pattern in (LAMBDA_START, AUTO_FUNCTION):
        for match in pattern.finditer(text):
            bodies.append((match.end(), closingbrace(text, match.end()), match.group(1) is None))
    found = []
    for match in RETURN.finditer(text):
        enclosing = [b for b in bodies if b[0] <= match.start() < b[1]]
        if not enclosing or not max(enclosing, key=lambda b: b[0])[2]:
            continue
        end = text.find(";", match.end())
        if end >= 0 and topsum(text[match.end():end]):
            found.append(text.count("\n", 0, match.start()) + 1)
    return found


def checkdeducedsums(roots):
    return ["%s:%d: a sum returned with a deduced return type (state it)" % (path, line)
            for root in roots for path in sources(root) for line in deducedsums(path)]


def sources(root):
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def checkconnects(roots):
    return ["%s:%d: connect() without a context object" % (path, line)
            for root in roots for path in sources(root) for line in contextlessconnects(path)]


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
    for path in sources(src):
        if os.path.realpath(path) not in listed:
            problems.append("%s: in no library's file list (the CMakeLists.txt of its folder)"
                            % path)
    return problems


FOLDERROW = re.compile(r"^#\s+(\w+)\s+->\s+(.*)$")


def foldertable(path):
    """The table heading a CMakeLists.txt: {folder: the folders it may use}."""
    rows = []
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            match = FOLDERROW.match(line.rstrip())
            if match:
                rows.append((match.group(1), match.group(2)))
    folders = [name for name, _ in rows]
    table = {}
    for index, (name, uses) in enumerate(rows):
        allowed = set(folders[index + 1:]) if "everything below" in uses else set()
        allowed |= {word for word in re.findall(r"\w+", re.sub(r"\(.*?\)", "", uses))
                    if word in folders}
        table[name] = allowed
    return table


def checkfolders(src, table):
    """Includes of "folder/..." headers from a folder the table does not let use it."""
    problems = ["%s: a folder the table of src/CMakeLists.txt does not name" % os.path.join(src, name)
                for name in sorted(os.listdir(src))
                if os.path.isdir(os.path.join(src, name)) and name not in table]
    for folder, allowed in sorted(table.items()):
        root = os.path.join(src, folder)
        if not os.path.isdir(root):
            problems.append("%s: the folder table names a folder that does not exist" % root)
            continue
        for path in sources(root):
            with open(path, encoding="utf-8", errors="replace") as handle:
                text = handle.read()
            for match in INCLUDE.finditer(text):
                used = match.group(1).split("/")[0]
                if used in table and used != folder and used not in allowed:
                    problems.append("%s:%d: %s may not use %s (the table of src/CMakeLists.txt)"
                                    % (path, text.count("\n", 0, match.start()) + 1, folder,
                                       used))
    return problems


def plantedlines(temp, name, text, marker, check, missed, extra):
    """Writes text as NAME/NAME.cpp below temp, runs check on that folder and compares the lines
    it reports with the lines that carry marker."""
    folder = os.path.join(temp, name)
    os.mkdir(folder)
    with open(os.path.join(folder, name + ".cpp"), "w", encoding="utf-8") as handle:
        handle.write(text)
    reported = {int(p.split(":")[1]) for p in check([folder])}
    wanted = {n + 1 for n, line in enumerate(text.splitlines()) if marker in line}
    return (["%s on line %d" % (missed, line) for line in sorted(wanted - reported)] +
            ["%s on line %d" % (extra, line) for line in sorted(reported - wanted)])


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

        tree = os.path.join(temp, "tree")
        for folder in ("app", "engine", "platform", "stray"):
            os.makedirs(os.path.join(tree, folder))
        table = os.path.join(tree, "CMakeLists.txt")
        with open(table, "w", encoding="utf-8") as handle:
            handle.write("# Dependencies point one way:\n"
                         "#   app        -> everything below\n"
                         "#   engine     -> platform (and Qt Core)\n"
                         "#   platform   -> (Qt Core only)\n")
        planted = {
            "engine/run.cpp": '#include "engine/run.h"\n#include "platform/dir.h"\n'
                              '#include "app/console.h"\n',
            "platform/dir.cpp": '#include <QString>\n#include "engine/run.h"\n',
            "app/main.cpp": '#include "engine/run.h"\n#include "platform/dir.h"\n',
        }
        for name, text in planted.items():
            with open(os.path.join(tree, name), "w", encoding="utf-8") as handle:
                handle.write(text)
        reported = {":".join(p.split(":")[:2]) for p in checkfolders(tree, foldertable(table))}
        wanted = {os.path.join(tree, "engine/run.cpp") + ":3",
                  os.path.join(tree, "platform/dir.cpp") + ":2",
                  os.path.join(tree, "stray") + ": a folder the table of src/CMakeLists.txt does "
                  "not name"}
        for where in sorted(wanted - reported):
            failures.append("a forbidden folder include not caught at " + where)
        for where in sorted(reported - wanted):
            failures.append("an allowed folder include reported at " + where)

        failures += plantedlines(temp, "connects", CONNECTS, "// contextless", checkconnects,
                                 "contextless connect not caught",
                                 "connect with a context reported")
        failures += plantedlines(temp, "sums", SUMS, "// deduced sum", checkdeducedsums,
                                 "deduced sum not caught", "a stated or summless return reported")
    return failures


CONNECTS = """\
void wire(QTimer& timer, QObject& owner, ftpclient& client) {
    QObject::connect(&timer, &QTimer::timeout, [] { tick(); }); // contextless
    connect(&timer, &QTimer::timeout, // contextless
            [&](int a, int b) { add(a, b); });
    connect(&timer, &QTimer::timeout, &freefunction); // contextless
    QObject::connect(&timer, &QTimer::timeout, &owner, [] { tick(); });
    connect(&timer, &QTimer::timeout, this, &owner::slot);
    connect(&timer, &QTimer::timeout, &owner, [x = pair(1, 2)] { use(x, ","); });
    connect(&timer, SIGNAL(timeout()), &owner, SLOT(tick()));
    client.connect(server, user, password);
    client->connect(server, user, password);
    disconnect(&timer, &QTimer::timeout, nullptr);
    // connect(&timer, &QTimer::timeout, [] {}); in a comment
    log("connect(a, b, c)");
}
"""

SUMS = """\
const QString& settingsfile() {
    static const QString path = [] {
        const QString dir = make();
        return dir + QStringLiteral("/a.ini"); // deduced sum
    }();
    const auto named = [&](const QString& a) { return a + u'/' + name; }; // deduced sum
    const auto stated = [](const QString& a) -> QString { return a + u'/'; };
    const auto inside = [](const QString& a) { return a.startsWith(a + u' '); };
    const auto nested = [] {
        const auto inner = [](int a) -> int { return a + 1; };
        return inner(2);
    };
    const auto counted = [](int& a) { a += 1; ++a; return a; };
    const auto changed = [&] { return !done.empty() || ready + gone != before; };
    log("return a + b;");
}
auto joined(const QString& a, const QString& b) {
    return a + b; // deduced sum
}
QString plain(const QString& a) {
    return a + u'x';
}
auto trailing(const QString& a) -> QString {
    return a + u'x';
}
"""


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--widgets-dir", required=True, help="the installed Qt's QtWidgets folder")
    parser.add_argument("--src")
    parser.add_argument("--widgetfree", help="file listing the widget-free libraries' files")
    parser.add_argument("--windows", help="file listing the windows' files")
    parser.add_argument("--folders", metavar="CMAKELISTS",
                        help="the CMakeLists.txt whose heading table says who may use whom")
    parser.add_argument("--connects", nargs="+", metavar="DIR")
    parser.add_argument("--deducedsums", nargs="+", metavar="DIR")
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

    if options.connects:
        problems = checkconnects(options.connects)
    elif options.folders:
        problems = checkfolders(options.src, foldertable(options.folders))
    elif options.deducedsums:
        problems = checkdeducedsums(options.deducedsums)
    else:
        problems = check(options.widgets_dir, options.src, readlist(options.widgetfree),
                         readlist(options.windows))
    for problem in problems:
        print(problem, file=sys.stderr)
    print("layout: %d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
