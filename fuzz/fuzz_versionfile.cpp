// The update check's version file, as the server sends it. A version comes only from ASCII
// digits and dots (never empty, no empty part), compares equal to itself, with trailing ".0"
// parts and against its leading zeros, and its page is one line.

#include "components/updatechecker.h"
#include "fuzzcheck.h"

#include <QByteArray>

using hoister::updatechecker;
using hoister::fuzz::require;

namespace {

bool digitsanddots(const QString& text) {
    if (text.isEmpty() || text.startsWith(u'.') || text.endsWith(u'.') ||
        text.contains(QStringLiteral(".."))) {
        return false;
    }
    for (const QChar ch : text) {
        if (ch != u'.' && (ch < u'0' || ch > u'9')) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = hoister::fuzz::bytesof(data, size).toByteArray();

    // Whatever the text, a version number is digits and dots.
    const QString text = QString::fromUtf8(body);
    if (updatechecker::isversion(text)) {
        require(digitsanddots(text), "a version number is only digits and dots");
    }

    const std::optional<updatechecker::versionfile> file = updatechecker::parseversionfile(body);
    if (!file) {
        return 0;
    }
    const QString& newest = file->newest;
    require(digitsanddots(newest), "the update file yields a version only from digits and dots");
    require(updatechecker::compareversions(newest, newest) == 0 &&
                updatechecker::compareversions(newest, newest + QStringLiteral(".0")) == 0 &&
                updatechecker::compareversions(QStringLiteral("0") + newest, newest) == 0,
            "a version equals itself, with a trailing .0 and with a leading zero");
    require(updatechecker::compareversions(newest, newest + QStringLiteral(".1")) < 0 &&
                updatechecker::compareversions(newest + QStringLiteral(".1"), newest) > 0,
            "a version is below itself with one more part");
    require(!file->page.contains(u'\n') && !file->page.contains(u'\r'), "the page is one line");

    // Two versions of the file order one way, whichever is asked first.
    const QString second = file->page.section(u' ', 0, 0);
    if (updatechecker::isversion(second)) {
        require(updatechecker::compareversions(newest, second) ==
                    -updatechecker::compareversions(second, newest),
                "versions compare the same both ways");
    }
    return 0;
}
