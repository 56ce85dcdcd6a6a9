/*
 * Turns a command line into one run of Hoister and an exit status for the shell. The options are
 * parsed first; help, version and the profile commands are answered without a run. For the rest,
 * preparerun lays the options over the saved settings, opens the chosen profile and hands back
 * either a usable set or an error text, which ends the program before a host exists. The host
 * built from that set feeds a modhoister, which sends, verifies, plans or is made afresh by the
 * watch. The program directory is process-wide state: --datadir has to set it before the store,
 * the settings or the long texts are read.
 */
#include "app/console.h"

#include "app/consoleclock.h"
#include "app/consolehost.h"
#include "app/consoleoptions.h"
#include "app/consolepresenter.h"
#include "app/consoleprofiles.h"
#include "app/consolesignals.h"
#include "app/consoleterminal.h"
#include "app/consolewatch.h"
#include "components/cipher.h"
#include "components/ftpclient.h"
#include "engine/filecollection.h"
#include "engine/modhoister.h"
#include "engine/runplan.h"
#include "hoisterversion.h"
#include "messages/moderror.h"
#include "platform/printable.h"
#include "platform/programdir.h"
#include "profiles/keyringstore.h"
#include "profiles/profilelong.h"
#include "profiles/profilestore.h"
#include "settings/modsettings.h"
#include "settings/runsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

// 0 also covers a run that found no files; 1 is a run that finished but left something failed,
// held back or unrecorded; 2 is a refusal or a run that stopped early; 130 follows the shell
// convention of 128 plus the signal number, 2 for SIGINT.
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

// Joins the names for an error line: Home and Work come out as "Home", "Work" with their quotes.
// An empty list gives an empty text.
QString namelist(const QStringList& names) {
    QStringList shown;
    for (const QString& name : names) {
        shown.append(quoted(name));
    }
    return shown.join(u", "_s);
}

// The run's fields and options: the saved settings, then this run's options over them; and the
// profile to use. On failure, the text of the line that refuses the run.
struct preparedrun {
    runsettings settings;
    QString profiletext;
    std::optional<profiledata> profile;
    // Empty is the one sign of success, and profile then holds a value; callers must test this
    // before using the rest.
    QString error;
};

preparedrun preparerun(const consoleoptions& options) {
    preparedrun prepared;
    profilestore store;
    QList<profilerec> records;
    if (!store.readall(programdirectory(), records)) {
        prepared.error = store.errortext();
        return prepared;
    }
    const QStringList names = profilestore::names(records);
    // An empty store still shows one empty entry in the list.
    const auto listcount = static_cast<int>(std::max<qsizetype>(1, records.size()));
    runsettings& settings = prepared.settings;
    // The result is not looked at: a missing or damaged file must not stop a run, and the options
    // below can still replace what was loaded. The changes stay in this copy, since nothing here
    // saves it.
    settings.load(listcount);

    // A relative folder counts from the directory the command was started in: ../site given in
    // /home/ann becomes /home/site.
    if (options.dir) {
        settings.directory = QDir::cleanPath(QDir::current().absoluteFilePath(*options.dir));
    }
    if (options.pattern) {
        settings.pattern = *options.pattern;
    }
    // Giving a length also switches the pause on, whatever the saved check state was.
    if (options.pause) {
        settings.pause = 1;
        settings.pauselength = options.pause->trimmed();
    }
    // Logging can be forced either way, so a given "off" must differ from an option not given. The
    // switches below work in one direction and otherwise leave the saved value.
    if (options.log) {
        settings.logging = *options.log ? 1 : 0;
    }
    if (options.all) {
        settings.allfiles = 1;
    }
    if (options.lower) {
        settings.lowercase = 1;
    }
    if (options.inplace) {
        settings.safereplace = 0;
    }
    if (options.deleteremoved) {
        settings.deleteremoved = 1;
    }
    if (options.connections) {
        settings.connections = *options.connections;
    }

    qsizetype index = settings.profile;
    // With no records listcount was still 1, so index may be 0 here with nothing behind it. Asking
    // this first gives a message that tells the user to make a profile, not to choose one from an
    // empty list.
    if (records.isEmpty()) {
        prepared.error = u"no profiles are saved in "_s + programdirectory() +
                         u"; make one in Hoister's window first"_s;
        return prepared;
    }
    // A name on the command line wins over the saved selection, which is then not checked at all;
    // a saved -1 does no harm.
    if (options.profile) {
        index = profilestore::findname(records, *options.profile);
        if (index < 0) {
            prepared.error = u"no profile named "_s + quoted(*options.profile) +
                             u"; the saved profiles are "_s + namelist(names);
            return prepared;
        }
    } else if (index < 0 || index >= records.size()) {
        prepared.error = u"no profile is selected; choose one with --profile NAME (saved: "_s +
                         namelist(names) + u')';
        return prepared;
    }
    const profilerec& rec = records.at(index);
    prepared.profiletext = rec.profilename;
    // A password kept outside hoister.dat (a CI secret) stands in for the stored one.
    const bool envpassword = qEnvironmentVariableIsSet("HOISTER_PASSWORD");
    profilerec readable = rec;
    // The stored password is blanked in a copy, so unseal does not have to decipher it. A variable
    // that is set but empty counts too, and gives an empty password.
    if (envpassword) {
        readable.password.clear();
    }
    prepared.profile = profilestore::unseal(readable, cipher::cipherkey());
    if (prepared.profile) {
        profilelong longs;
        // A failed load is a warning, not a refusal: a profile whose texts all fit its record can
        // still run, and the check for cut fields below stops one that needs the file. Carriage
        // returns become spaces to keep the message on one line.
        if (!longs.load(programdirectory())) {
            consoleterminal::err(u"hoister: "_s + longs.errortext().replace(u'\r', u' '));
        }
        prepared.profile = longs.whole(rec, *prepared.profile);
    }
    // When unseal failed there is no profile to check, so the list stays empty and control falls
    // through to the message about deciphering.
    if (const QStringList cut =
            prepared.profile ? profilelong::cutfields(*prepared.profile) : QStringList();
        !cut.isEmpty()) {
        // The cut text would name another place (a directory's parent, say): never used.
        prepared.error = u"profile "_s + quoted(names.at(index)) + u": its "_s + cut.join(u", "_s) +
                         u" is longer than hoister.dat holds, and "_s +
                         QDir(programdirectory()).filePath(profilelong::longname()) +
                         u" does not hold it whole (missing or damaged); enter it again with "
                         u"\"hoister profile edit\""_s;
        return prepared;
    }
    if (prepared.profile && envpassword) {
        // Put in after unseal and whole have built the profile, so neither of them can replace it.
        prepared.profile->password = qEnvironmentVariable("HOISTER_PASSWORD");
    }
    if (!prepared.profile) {
        prepared.error =
            u"the password of profile "_s + quoted(names.at(index)) + u" cannot be deciphered"_s;
        return prepared;
    }
    // A password kept in the system keyring is read for a run that logs in; a dry run needs none.
    if (!envpassword && !prepared.profile->keyringid.isEmpty() &&
        (options.what == consoleoptions::action::go ||
         options.what == consoleoptions::action::verify ||
         options.what == consoleoptions::action::watch)) {
        const keyringstore::reply kept = keyringstore().read(prepared.profile->keyringid);
        if (kept.what == keyringstore::status::ok) {
            prepared.profile->password = kept.password;
        } else if (kept.what == keyringstore::status::notfound) {
            prepared.error = keyringstore::notfoundtext(names.at(index));
        } else {
            // Every status other than ok and notfound ends here, with the keyring's own reason in
            // the text.
            prepared.error = keyringstore::unreachabletext(names.at(index), kept.reason);
        }
    }
    return prepared;
}

int exitstatus(const runresult& result) {
    // Asked before the run's own result: a run that reached its end although a signal came in
    // still reports 130.
    if (consolesignals::interrupted()) {
        return exitinterrupted;
    }
    switch (result.end) {
    case runend::finished:
        // Deletions the guard held back are work left undone, which a script must notice.
        return result.failcount > 0 || result.deletionsskipped || result.recordfailed ? exitfailed
                                                                                      : exitok;
    case runend::nofiles:
        return exitok;
    case runend::cancelled:
        return exitinterrupted;
    // Ends such as a bad pattern, a bad directory or bad rules, where the run stopped before doing
    // its work.
    default:
        return exitstopped;
    }
}

int go(consolehost& host, bool verify) {
    consoleclock clock;
    const auto ftp = makeftpclient();
    // The run gets one ready client and also the function that makes more. It is declared last, so
    // it is destroyed before the clock and the client it was given.
    modhoister run(host, *ftp, makeftpclient, clock);
    const runresult result = verify ? run.check() : run.go();
    if (result.end == runend::cancelled) {
        consoleterminal::err(u"Upload Cancelled"_s);
    }
    return exitstatus(result);
}

void printexcluded(const runplan& plan) {
    for (const excludedentry& entry : plan.excluded) {
        consoleterminal::out(u"EXCLUDED "_s + printable(entry.shownpath) + u" ("_s +
                             printable(entry.rule) + u')');
    }
}

// Prints what a run would send and where, and what it would delete, without connecting or
// marking anything: the run's own plan.
int dryrun(consolehost& host, bool explain) {
    consoleclock clock;
    const auto ftp = makeftpclient(); // never connected
    modhoister run(host, *ftp, clock);
    const modhoister::dryplan dry = run.planonly();
    switch (dry.end) {
    // The plan reports a bad pattern or directory just by its end, so the reason is worked out
    // again from the host's fields; for bad rules the plan brings the text along.
    case runend::badpattern:
        moderror::errbadpattern(whynotpattern(host.searchpattern()));
        return exitstopped;
    case runend::baddir:
        moderror::errbaddir(whynotsourcedir(host.searchdir()));
        return exitstopped;
    case runend::badrules:
        moderror::errbadrules(dry.problem);
        return exitstopped;
    case runend::nofiles:
        // Exclusions may be the very reason that no file is left, so they are listed here as well.
        if (explain) {
            printexcluded(dry.plan);
        }
        moderror::errnofiles(); // as the run says it
        return exitok;
    default:
        break;
    }

    const runplan& plan = dry.plan;
    if (!plan.note.isEmpty()) {
        consoleterminal::err(plan.note); // standard output lists the files alone
    }
    // Has to be a named object: a temporary would be gone at the end of this statement, before the
    // listing is written.
    const consoleterminal::heldoutput listing;
    if (explain) {
        printexcluded(plan);
    }
    // What a run would report as failed before it sends anything.
    for (const unsendable& entry : plan.unsendables) {
        consoleterminal::out(u"FAILED "_s + entry.shownpath + u" ("_s + entry.reason + u')');
    }
    for (const uploaditem& item : plan.uploads.items()) {
        // The run refuses a collision and sends the first file of that name.
        if (item.collision) {
            consoleterminal::out(u"FAILED "_s + item.shownpath() +
                                 u" (another file has this name in lower case)"_s);
        } else {
            // Without a default directory the files go below the directory the login lands
            // in, which only a connection names.
            const QString remote = item.remotepath();
            // A remote path of /www/a.html is shown as it is; a.html is shown as (login
            // directory)/a.html.
            consoleterminal::out(
                item.shownpath() + u" -> "_s +
                (remote.startsWith(u'/') ? remote : u"(login directory)/"_s + remote));
        }
    }
    QString counts = QString::number(plan.uploads.sendcount()) + u" files would be transferred."_s;
    if (plan.deleteremoved) {
        for (const publishedfile& row : plan.deletions) {
            consoleterminal::out(u"DELETE "_s + printable(QString::fromStdString(row.remotepath)));
        }
        for (const publishedfile& row : plan.outsideroot) {
            consoleterminal::out(u"REFUSED "_s + printable(QString::fromStdString(row.remotepath)) +
                                 u" (not below the remote directory)"_s);
        }
        if (plan.deletionsneedconsent()) {
            consoleterminal::out(
                u"These %1 deletions are more than half of the %2 files published there under "
                u"this pattern before the run, or more than %3: the run deletes them only with "
                u"--yes."_s.arg(plan.deletions.size())
                    .arg(plan.heldbefore)
                    .arg(deletionsaskabove));
        }
        // Takes off the full stop to go on with the sentence: "3 files would be transferred."
        // becomes "3 files would be transferred, 2 deleted."
        counts.chop(1);
        counts += u", "_s + QString::number(plan.deletions.size()) + u" deleted."_s;
    }
    consoleterminal::out(counts);
    return exitok;
}

// Goes from missing to wrong kind to not writable, so the user reads the most basic reason. The
// error text is left alone on success.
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
    // Must exist before arguments() is asked; mid(1) then drops the program's own name.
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
        consoleterminal::out(u"Hoister "_s + QString::fromLatin1(programversion));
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

    // Handled ahead of preparerun, which refuses an empty store: the first profile could not be
    // made otherwise.
    if (options.what == consoleoptions::action::profile) {
        consolepresenter presenter; // the checks' messages go to standard error
        return runprofilecommand(options.profiles);
    }

    const preparedrun prepared = preparerun(options);
    if (!prepared.error.isEmpty()) {
        return refuse(prepared.error);
    }

    consolepresenter presenter;
    consolesignals::install();
    consolehost host(prepared.settings, prepared.profiletext, prepared.profile);
    host.setconfirmdeletions(options.yes);
    host.setrunexcludes(options.excludes);
    if (options.what == consoleoptions::action::watch) {
        presenter.setstamped(true);
        // Each call builds a new clock, client and run, so no connection is carried from one
        // publish to the next; the host with its settings and profile is shared by them all.
        return watchandpublish(host, [&host] {
            consoleclock clock;
            const auto ftp = makeftpclient();
            modhoister run(host, *ftp, makeftpclient, clock);
            return run.go();
        });
    }
    return options.what == consoleoptions::action::dryrun
               ? dryrun(host, options.explain)
               : go(host, options.what == consoleoptions::action::verify);
}

} // namespace hoister
