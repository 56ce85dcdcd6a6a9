#include "app/consoleterminal.h"

#include "platform/printable.h"

#include <QTime>

#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace hoister::consoleterminal {

namespace {

QString shown;   // the progress line on screen, "" when none
int holding = 0; // heldoutput objects alive

void clearprogress() {
    if (!shown.isEmpty()) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

void drawprogress() {
    if (!shown.isEmpty()) {
        std::fputs(qUtf8Printable(shown), stderr);
        std::fflush(stderr);
    }
}

void print(std::FILE* stream, const QString& line) {
    clearprogress();
    if (stream != stdout && holding > 0) {
        std::fflush(stdout); // the lines keep their order
    }
    // Names and server replies reach the terminal escaped; the line breaks of a multi-line
    // message stay.
    std::fputs(qUtf8Printable(printablelines(line, u'\n')), stream);
    std::fputc('\n', stream);
    if (stream != stdout || holding == 0) {
        std::fflush(stream);
    }
    drawprogress();
}

} // namespace

bool isterminal() {
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    return terminal;
}

heldoutput::heldoutput() {
    ++holding;
}

heldoutput::~heldoutput() {
    if (--holding == 0) {
        std::fflush(stdout);
    }
}

void out(const QString& line) {
    print(stdout, line);
}

QString stamped(const QString& line) {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + line;
}

void err(const QString& line) {
    print(stderr, line);
}

void progress(const QString& text) {
    if (!isterminal()) {
        return;
    }
    clearprogress();
    // A line wider than the terminal would wrap, and "\r" could not rewrite it any more.
    winsize size{};
    const int columns =
        ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col : 80;
    shown = printable(text).left(columns - 1);
    drawprogress();
}

void endprogress() {
    clearprogress();
    shown.clear();
}

} // namespace hoister::consoleterminal
