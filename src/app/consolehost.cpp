/*
 * Answers a run's questions from stored settings and turns its reports into console output:
 * results go to consoleterminal::out, the run's own notes to consoleterminal::err. The progress
 * setters store numbers and texts, and drawprogress() rebuilds the whole progress line from them.
 * That line is drawn from showstatus() until hidestatus(), runfinished() or the summary's count
 * line, whichever comes first.
 */
#include "app/consolehost.h"

#include "app/consolesignals.h"
#include "app/consoleterminal.h"
#include "engine/progresstext.h"
#include "platform/printable.h"

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

} // namespace

consolehost::consolehost(runsettings settings, QString profiletext,
                         std::optional<profiledata> profile)
    : settings_(std::move(settings)), profiletext_(std::move(profiletext)),
      profile_(std::move(profile)) {}

bool consolehost::loadprofile() {
    // Until this succeeds, the server, user, password, port and directory getters answer from a
    // default loaded_.
    if (!profile_) {
        return false;
    }
    loaded_ = *profile_;
    return true;
}

void consolehost::setstatusline(int index, const QString& text) {
    if (index >= 0 && index < 3) {
        lines_[index] = text;
    }
    if (index == 0) {
        if (value_ == 0) {
            elapsed_.start(); // the rate counts from the first file, not the wait before it
        }
        drawprogress();
    }
}

void consolehost::setstatuslinevisible(int index, bool visible) {
    // The summary shows the count line once it holds the counts.
    if (index == 2 && visible) {
        countline_ = lines_[2];
        // Cleared so that a later drawprogress() cannot put a progress line after the summary.
        statusshown_ = false;
        consoleterminal::endprogress();
        consoleterminal::out(stamped_ ? consoleterminal::stamped(countline_) : countline_);
    }
}

void consolehost::setprogressvalue(long long value) {
    value_ = value;
    drawprogress();
}

QString consolehost::statustag() const {
    return consolesignals::interrupted() ? u"cancel"_s : statustag_;
}

void consolehost::showstatus() {
    statusshown_ = true;
    drawprogress();
}

void consolehost::hidestatus() {
    statusshown_ = false;
    consoleterminal::endprogress();
}

void consolehost::runfinished() {
    statusshown_ = false;
    consoleterminal::endprogress();
}

void consolehost::fileprogress(long long sent, long long total) {
    // A report of 0 bytes marks the start of a file; without it the file would be timed from an
    // earlier one's start.
    if (sent == 0) {
        fileelapsed_.start();
    }
    filesent_ = sent;
    filetotal_ = total;
    drawprogress();
}

void consolehost::filehandled(const QString& pathtext, bool sent, long long bytes,
                              const QString& reason) {
    // For a sent file of 1000 bytes filesent_ drops from 1000 to 0 while bytes_ grows by 1000, so
    // the rate's total counts it once; a failed file adds nothing.
    filesent_ = 0;
    filetotal_ = 0;
    // A line break in a name is shown escaped: one file, one line.
    if (sent) {
        bytes_ += bytes;
        if (!stamped_) {
            consoleterminal::out(printable(pathtext));
        }
    } else {
        consoleterminal::out(u"FAILED "_s + printable(pathtext) +
                             (reason.isEmpty() ? QString() : u": "_s + printable(reason)));
    }
    drawprogress();
}

void consolehost::runnote(const QString& text) {
    // Standard output lists the files; what the run says about itself goes beside it.
    consoleterminal::endprogress();
    consoleterminal::err(printable(text));
}

void consolehost::filedeleted(const QString& remotepath, bool deleted, const QString& reason) {
    if (deleted && stamped_) {
        drawprogress();
        return;
    }
    consoleterminal::out((deleted ? u"DELETED "_s : u"DELETE FAILED "_s) + printable(remotepath) +
                         (reason.isEmpty() ? QString() : u": "_s + printable(reason)));
    drawprogress();
}

void consolehost::drawprogress() {
    if (!statusshown_ || !consoleterminal::isterminal()) {
        return;
    }
    const double seconds = elapsed_.isValid() ? elapsed_.elapsed() / 1000.0 : 0;
    QString text = QString::number(value_) + u" of "_s + QString::number(maximum_) + u" files"_s;
    if (seconds > 0.2) {
        text += u", "_s + ratetext(double(bytes_ + filesent_) / seconds);
    }
    // Before the file line, which the terminal's width may cut.
    if (filetotal_ > 0) {
        text += u" ("_s + fileprogresstext(filesent_, filetotal_, fileelapsed_.elapsed() / 1000.0) +
                u')';
    }
    if (!lines_[0].isEmpty()) {
        text += u"  "_s + lines_[0];
    }
    consoleterminal::progress(text);
}

} // namespace hoister
