// The command line: the input is the arguments after the program's name, separated by zero
// bytes. A command line the console accepts is sound (a known action, every value given, the
// pause a number in range), reads the same once written back in "--name=value" form, and is
// never one that main() hands to the windows instead of the console.

#include "app/consoleoptions.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QList>

#include <vector>

using hoister::consoleoptions;
using hoister::fuzz::require;

namespace {

using namespace Qt::Literals::StringLiterals;

// Bounds the work for one input; pieces beyond the sixteenth are dropped.
constexpr qsizetype maxarguments = 16;

// Turns parsed options back into arguments that should parse to the same options. Whatever is
// unset is left out, so that it reads back as unset.
QStringList written(const consoleoptions& o) {
    QStringList arguments;
    switch (o.what) {
    case consoleoptions::action::go:
        arguments << u"--go"_s;
        break;
    case consoleoptions::action::dryrun:
        arguments << u"--dry-run"_s;
        break;
    case consoleoptions::action::verify:
        arguments << u"--verify"_s;
        break;
    case consoleoptions::action::watch:
        arguments << u"--watch"_s;
        break;
    case consoleoptions::action::help:
        arguments << u"--help"_s;
        break;
    case consoleoptions::action::version:
        arguments << u"--version"_s;
        break;
    case consoleoptions::action::profile:
        break; // a profile command is not written back; see below
    }
    const auto value = [&arguments](const char* name, const std::optional<QString>& text) {
        // Tests whether the option was given, not whether its text is empty. A dir of "site"
        // becomes the single argument "--dir=site".
        if (text) {
            arguments << QString::fromLatin1(name) + u'=' + *text;
        }
    };
    value("--profile", o.profile);
    value("--dir", o.dir);
    value("--pattern", o.pattern);
    value("--pause", o.pause);
    value("--data-dir", o.datadir);
    if (o.connections) {
        arguments << u"--connections="_s + QString::number(*o.connections);
    }
    if (o.all) {
        arguments << u"--all"_s;
    }
    if (o.lower) {
        arguments << u"--lower"_s;
    }
    if (o.inplace) {
        arguments << u"--in-place"_s;
    }
    if (o.deleteremoved) {
        arguments << u"--delete"_s;
    }
    if (o.yes) {
        arguments << u"--yes"_s;
    }
    if (o.log) {
        // The log choice has three states: unset writes nothing, true writes --log and false
        // writes --no-log.
        arguments << (*o.log ? u"--log"_s : u"--no-log"_s);
    }
    // One argument per rule, in the stored order, because same() compares the lists element by
    // element.
    for (const QString& rule : o.excludes) {
        arguments << u"--exclude="_s + rule;
    }
    if (o.explain) {
        arguments << u"--explain"_s;
    }
    return arguments;
}

// Compares every field that written() puts out. A new option has to be added to both functions, or
// the round trip will not notice when it gets lost.
bool same(const consoleoptions& a, const consoleoptions& b) {
    return a.what == b.what && a.profile == b.profile && a.dir == b.dir && a.pattern == b.pattern &&
           a.pause == b.pause && a.datadir == b.datadir && a.all == b.all && a.lower == b.lower &&
           a.log == b.log && a.inplace == b.inplace && a.deleteremoved == b.deleteremoved &&
           a.yes == b.yes && a.connections == b.connections && a.excludes == b.excludes &&
           a.explain == b.explain;
}

// An option that was not given passes; only one that is present with an empty text fails.
bool nonempty(const std::optional<QString>& value) {
    return !value || !value->isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Splitting keeps empty pieces, so two zero bytes in a row give an empty argument, and an
    // empty input gives one empty argument rather than none.
    QList<QByteArray> pieces = hoister::fuzz::bytesof(data, size).toByteArray().split('\0');
    if (pieces.size() > maxarguments) {
        pieces.resize(maxarguments);
    }
    QStringList arguments;
    // The same arguments are kept in two forms: decoded strings for the parser, and a raw argv
    // with the program's name first, as main() receives it.
    std::vector<char*> argv{const_cast<char*>("hoister")};
    bool linebreak = false;
    for (QByteArray& piece : pieces) {
        arguments << QString::fromUtf8(piece);
        // Points into the list's own element, which is why the loop takes pieces by reference. The
        // list must not change until argv has been used.
        argv.push_back(piece.data());
        // Remembered because an error may quote an argument, and a line break in it would then
        // come from the input rather than from the message.
        linebreak = linebreak || piece.contains('\n');
    }
    argv.push_back(nullptr);

    const hoister::consoleparse parsed = hoister::parseconsoleoptions(arguments);
    if (!parsed.error.isEmpty()) {
        require(linebreak || !parsed.error.contains(u'\n'), "an error is one line");
        return 0;
    }
    const consoleoptions& o = parsed.options;
    require(nonempty(o.profile) && nonempty(o.dir) && nonempty(o.pattern) && nonempty(o.pause) &&
                nonempty(o.datadir),
            "an accepted option has its value");
    if (o.pause) {
        bool number = false;
        // A text such as "nan" may convert to a number, but it fails the range check because
        // comparisons with NaN are false.
        const double seconds = o.pause->trimmed().toDouble(&number);
        require(number && seconds >= 0 && seconds <= 32767, "an accepted pause is in range");
    }
    // The closing null pointer is in the vector but not in the count, as with main()'s argc and
    // argv.
    require(hoister::wantsconsole(static_cast<int>(argv.size() - 1), argv.data()),
            "a command line the console accepts is never handed to the windows");
    if (o.what == consoleoptions::action::profile) {
        return 0; // its own grammar: "profile add NAME --server ...", not "--name=value"
    }

    // Compares options, not argument texts, since the input may have spelled or ordered them
    // differently from what written() produces.
    const hoister::consoleparse again = hoister::parseconsoleoptions(written(o));
    require(again.error.isEmpty() && same(again.options, o),
            "accepted options read the same once written back");
    return 0;
}
