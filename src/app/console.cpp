#include "app/console.h"

#include "app/consoleclock.h"
#include "app/consolehost.h"
#include "app/consoleoptions.h"
#include "app/consolepresenter.h"
#include "app/consolesettings.h"
#include "app/consolesignals.h"
#include "app/consoleterminal.h"
#include "components/cipher.h"
#include "components/ftpclient.h"
#include "engine/modhoister.h"
#include "engine/pathhelpers.h"
#include "messages/moderror.h"
#include "platform/programdir.h"
#include "profiles/profilestore.h"
#include "settings/modsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int exitok = 0;
constexpr int exitfailed = 1;
constexpr int exitstopped = 2;
constexpr int exitinterrupted = 130;

// Bad input and refusals before a run: one line, nothing written.
int refuse(const QString& text) {
    consoleterminal::err(u"hoister: "_s + text);
    return exitstopped;
}

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

QString namelist(const QStringList& names) {
    QStringList shown;
    for (const QString& name : names) {
        shown.append(quoted(name));
    }
    return shown.join(u", "_s);
}

// The stored profiles, read without creating hoister.dat when there is none.
struct storedprofiles {
    QList<profilerec> records; // as stored; the name field keeps its padding
    QString error;

    QStringList names() const {
        QStringList list;
        for (const profilerec& rec : records) {
            list.append(rec.profilename.trimmed());
        }
        return list;
    }

    static storedprofiles read() {
        storedprofiles stored;
        profilestore store;
        if (!QFileInfo::exists(programfile(profilestore::datname()))) {
            return stored;
        }
        if (!store.open(programdirectory())) {
            stored.error = store.errortext();
            return stored;
        }
        const qint32 count = profilestore::recordcount(store.length());
        for (qint32 n = 1; n <= count; ++n) {
            profilerec rec;
            if (!store.read(n, rec)) {
                stored.error = store.errortext();
                return stored;
            }
            stored.records.append(rec);
        }
        return stored;
    }
};

// The run's fields and options: the saved settings, then this run's options over them. On
// failure, the text of the line that refuses the run.
struct preparedrun {
    consolehost::values values;
    QString error;
};

preparedrun preparerun(const consoleoptions& options) {
    preparedrun prepared;
    const storedprofiles stored = storedprofiles::read();
    if (!stored.error.isEmpty()) {
        prepared.error = stored.error;
        return prepared;
    }
    const QStringList names = stored.names();
    // An empty store still shows one empty entry in the list.
    const auto listcount = static_cast<int>(std::max<qsizetype>(1, stored.records.size()));
    const consolesettings saved = consolesettings::load(listcount);

    consolehost::values& v = prepared.values;
    v.searchdir = saved.directory;
    v.pattern = saved.pattern;
    v.pause = saved.pause;
    v.pauselength = saved.pauselength;
    v.logging = saved.logging;
    v.lowercase = saved.lowercase;
    v.all = saved.all;

    if (options.dir) {
        v.searchdir = QDir::cleanPath(QDir::current().absoluteFilePath(*options.dir));
    }
    if (options.pattern) {
        v.pattern = *options.pattern;
    }
    if (options.pause) {
        v.pause = 1;
        v.pauselength = options.pause->trimmed();
    }
    if (options.log) {
        v.logging = *options.log ? 1 : 0;
    }
    if (options.all) {
        v.all = 1;
    }
    if (options.lower) {
        v.lowercase = 1;
    }

    qsizetype index = saved.profile;
    if (stored.records.isEmpty()) {
        prepared.error = u"no profiles are saved in "_s + programdirectory() +
                         u"; make one in Hoister's window first"_s;
        return prepared;
    }
    if (options.profile) {
        index = names.indexOf(*options.profile);
        if (index < 0) {
            prepared.error = u"no profile named "_s + quoted(*options.profile) +
                             u"; the saved profiles are "_s + namelist(names);
            return prepared;
        }
    } else if (index < 0 || index >= stored.records.size()) {
        prepared.error = u"no profile is selected; choose one with --profile NAME (saved: "_s +
                         namelist(names) + u')';
        return prepared;
    }
    const profilerec& rec = stored.records.at(index);
    v.profiletext = rec.profilename;
    v.profile = profilestore::unseal(rec, cipher::cipherkey());
    if (!v.profile) {
        prepared.error = u"the password of profile "_s + quoted(rec.profilename.trimmed()) +
                         u" cannot be deciphered"_s;
    }
    return prepared;
}

int exitstatus(const runresult& result) {
    if (consolesignals::interrupted()) {
        return exitinterrupted;
    }
    switch (result.end) {
    case runend::finished:
        return result.failcount > 0 ? exitfailed : exitok;
    case runend::nofiles:
        return exitok;
    case runend::cancelled:
        return exitinterrupted;
    default:
        return exitstopped;
    }
}

int go(consolehost& host) {
    consoleclock clock;
    const auto ftp = makeftpclient();
    modhoister run(host, *ftp, clock);
    const runresult result = run.go();
    if (result.end == runend::cancelled) {
        consoleterminal::err(u"Upload Cancelled"_s);
    }
    return exitstatus(result);
}

// Lists what a run would send and where, without connecting or marking anything.
int dryrun(consolehost& host) {
    consoleclock clock;
    const auto ftp = makeftpclient(); // never connected
    modhoister run(host, *ftp, clock);
    const QString searchdir = host.searchdir().endsWith(u'/') || host.searchdir().isEmpty()
                                  ? host.searchdir()
                                  : host.searchdir() + u'/';
    host.setsearchdir(searchdir);
    const collectionresult collection = run.collectonly();
    switch (collection.end) {
    case runend::badpattern:
        moderror::errbadpattern();
        return exitstopped;
    case runend::baddir:
        moderror::errbaddir();
        return exitstopped;
    case runend::nofiles:
        moderror::errnofiles();
        return exitok;
    default:
        break;
    }

    host.loadprofile();
    const QString remoteroot = host.txtdefaultdir();
    const bool lower = host.chkcase() == 1;
    QSet<QString> remotepaths;
    qsizetype count = 0;
    for (const QString& entry : collection.files) {
        const QString localdir = dirpart(entry);
        const QString name = filepart(entry);
        const QString remotename = lower ? name.toLower() : name;
        const QString relative = slashpath(relativepart(localdir, searchdir)) + remotename;
        // Two names that lower to one: the run sends the first and refuses the second.
        if (remotepaths.contains(relative)) {
            consoleterminal::out(u"FAILED "_s + localdir + remotename +
                                 u" (another file has this name in lower case)"_s);
            continue;
        }
        remotepaths.insert(relative);
        consoleterminal::out(localdir + remotename + u" -> "_s + remoteroot + relative);
        ++count;
    }
    consoleterminal::out(QString::number(count) + u" files would be transferred."_s);
    return exitok;
}

bool writabledirectory(const QString& dir, QString& error) {
    const QFileInfo info(dir);
    if (!info.exists()) {
        error = u"the data directory "_s + dir + u" does not exist"_s;
        return false;
    }
    if (!info.isDir()) {
        error = u"the data directory "_s + dir + u" is not a directory"_s;
        return false;
    }
    if (!info.isWritable()) {
        error = u"the data directory "_s + dir + u" cannot be written"_s;
        return false;
    }
    return true;
}

} // namespace

int runconsole(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const consoleparse parsed = parseconsoleoptions(QCoreApplication::arguments().mid(1));
    if (!parsed.error.isEmpty()) {
        return refuse(parsed.error);
    }
    const consoleoptions& options = parsed.options;
    switch (options.what) {
    case consoleoptions::action::help:
        std::fputs(qUtf8Printable(consoleusage()), stdout);
        return exitok;
    case consoleoptions::action::version:
        consoleterminal::out(u"Hoister "_s + QString::number(modsettings::programversion));
        return exitok;
    default:
        break;
    }

    if (options.datadir) {
        QString error;
        if (!writabledirectory(*options.datadir, error)) {
            return refuse(error);
        }
        setprogramdirectory(*options.datadir);
    }

    const preparedrun prepared = preparerun(options);
    if (!prepared.error.isEmpty()) {
        return refuse(prepared.error);
    }

    consolepresenter presenter;
    consolesignals::install();
    consolehost host(prepared.values);
    return options.what == consoleoptions::action::dryrun ? dryrun(host) : go(host);
}

} // namespace hoister
