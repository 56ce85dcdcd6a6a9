/*
 * Decides whether a command line belongs to the console and reads it into one consoleoptions
 * value. wantsconsole() is a quick scan of the raw arguments; parseconsoleoptions() does the full
 * reading in two stages. Its loop checks and stores the options one by one and stops at the first
 * bad one; after the loop the flags gathered on the way are weighed against each other to pick the
 * action. A caller has to look at the result's error before its action, because the action starts
 * out as go and an unknown option, for one, leaves it so.
 */
#include "app/consoleoptions.h"

#include <cstring>

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

// Options that take a value, and the windows' own start options.
const QStringList valueoptions{u"--profile"_s,  u"--dir"_s,         u"--pattern"_s, u"--pause"_s,
                               u"--data-dir"_s, u"--connections"_s, u"--exclude"_s};
// A name added here or to valueoptions also needs a branch in parseconsoleoptions(); without one
// it passes as known, counts as a run option and does nothing.
const QStringList flagoptions{u"--go"_s,      u"--dry-run"_s,  u"--help"_s,   u"-h"_s,
                              u"--version"_s, u"--all"_s,      u"--lower"_s,  u"--log"_s,
                              u"--no-log"_s,  u"--in-place"_s, u"--delete"_s, u"--yes"_s,
                              u"--verify"_s,  u"--explain"_s,  u"--watch"_s};

bool isknown(const QString& name) {
    return valueoptions.contains(name) || flagoptions.contains(name);
}

bool validpause(const QString& text) {
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    return ok && seconds >= 0 && seconds <= 32767;
}

} // namespace

consoleparse parseconsoleoptions(const QStringList& arguments) {
    consoleparse result;
    consoleoptions& o = result.options;
    bool go = false;
    bool dryrun = false;
    bool verify = false;
    bool watch = false;
    bool help = false;
    bool version = false;
    // Set by the options that only a run uses. It keeps a later "profile" from being read as the
    // command and picks the message when no action was given.
    bool runoption = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        std::optional<QString> value;
        if (name.startsWith(u"--"_s)) {
            // Splits at the first "=" only: "--pattern=a=b" gives the name "--pattern" and the
            // value "a=b", and "--dir=" gives an empty value, which is refused below.
            const qsizetype equals = name.indexOf(u'=');
            if (equals > 0) {
                value = name.mid(equals + 1);
                name.truncate(equals);
            }
        }
        // "hoister [--data-dir DIR] profile ...": the rest belongs to the profile command.
        if (name == u"profile"_s && !go && !dryrun && !verify && !watch && !help && !version &&
            !runoption) {
            // parseprofilecommand() reads everything that follows, so this loop ends here. A
            // --data-dir after the command wins over one before it: "--data-dir A profile list
            // --data-dir B" uses B.
            const profileparse profiles = parseprofilecommand(arguments.mid(i + 1));
            result.error = profiles.error;
            o.profiles = profiles.command;
            if (o.profiles.datadir) {
                o.datadir = o.profiles.datadir;
            }
            o.what = consoleoptions::action::profile;
            return result;
        }
        if (name == u"--demo"_s) {
            result.error = u"--demo opens the window; leave out the other options"_s;
            return result;
        }
        if (!isknown(name)) {
            result.error = u"unknown option "_s + name + u" (see --help)"_s;
            return result;
        }
        if (valueoptions.contains(name)) {
            // "--dir=x" already has its value; "--dir x" takes the next argument, and ++i steps
            // over it; "--dir --go" takes nothing and is refused below. So is "--dir
            // --pattern=*.htm", because section() compares only the part before the "=".
            if (!value) {
                // A known option in the value's place means the value was left out.
                if (i + 1 < arguments.size() && !isknown(arguments.at(i + 1).section(u'=', 0, 0))) {
                    value = arguments.at(++i);
                }
            }
            if (!value || value->isEmpty()) {
                result.error = u"option "_s + name + u" needs a value"_s;
                return result;
            }
        } else if (value) {
            result.error = u"option "_s + name + u" takes no value"_s;
            return result;
        }

        if (name == u"--go"_s) {
            go = true;
        } else if (name == u"--dry-run"_s) {
            dryrun = true;
        } else if (name == u"--verify"_s) {
            verify = true;
        } else if (name == u"--watch"_s) {
            watch = true;
        } else if (name == u"--help"_s || name == u"-h"_s) {
            help = true;
        } else if (name == u"--version"_s) {
            version = true;
        } else if (name == u"--data-dir"_s) {
            // Not counted as a run option, so a profile command may still follow it.
            o.datadir = value;
        } else {
            // Repeating an option that takes a value overwrites the earlier one, so the last wins;
            // only --exclude collects its values in order.
            runoption = true;
            if (name == u"--profile"_s) {
                o.profile = value;
            } else if (name == u"--dir"_s) {
                o.dir = value;
            } else if (name == u"--pattern"_s) {
                o.pattern = value;
            } else if (name == u"--pause"_s) {
                if (!validpause(*value)) {
                    result.error =
                        u"--pause needs a number of seconds from 0 to 32767, not "_s + *value;
                    return result;
                }
                o.pause = value;
            } else if (name == u"--connections"_s) {
                bool ok = false;
                // toInt() leaves ok false for "2.5" or "two"; "0" and "9" convert but fall outside
                // the range.
                const int count = value->trimmed().toInt(&ok);
                if (!ok || count < 1 || count > 8) {
                    result.error = u"--connections needs a number from 1 to 8, not "_s + *value;
                    return result;
                }
                o.connections = count;
            } else if (name == u"--exclude"_s) {
                o.excludes.append(*value);
            } else if (name == u"--explain"_s) {
                o.explain = true;
            } else if (name == u"--all"_s) {
                o.all = true;
            } else if (name == u"--lower"_s) {
                o.lower = true;
            } else if (name == u"--in-place"_s) {
                o.inplace = true;
            } else if (name == u"--delete"_s) {
                o.deleteremoved = true;
            } else if (name == u"--yes"_s) {
                o.yes = true;
            } else if (name == u"--log"_s) {
                // log stays empty when neither option is given, which tells "not said" from an
                // explicit no; of "--log --no-log" the last counts.
                o.log = true;
            } else if (name == u"--no-log"_s) {
                o.log = false;
            }
        }
    }

    // Help, then version, win over conflicts between the actions: "--go --dry-run --help" shows
    // the help. Arguments the loop refused have returned already, so "--help --foo" is still an
    // error.
    if (help) {
        o.what = consoleoptions::action::help;
    } else if (version) {
        o.what = consoleoptions::action::version;
    } else if (int(go) + int(dryrun) + int(verify) + int(watch) > 1) {
        // "--go --verify" makes the sum 2 with watch and dryrun false, which selects the last
        // message. With --go, --dry-run and --verify together, the message about --go and
        // --dry-run is chosen.
        result.error = watch ? u"--watch cannot be combined with --go, --dry-run or --verify"_s
                       : go && dryrun ? u"--go and --dry-run cannot be combined"_s
                                      : u"--verify cannot be combined with --go or --dry-run"_s;
    } else if (o.explain && !dryrun) {
        // Tested before the single actions below, so "--verify --explain" and "--explain" alone
        // both get this message.
        result.error = u"--explain goes with --dry-run"_s;
    } else if (verify) {
        o.what = consoleoptions::action::verify;
    } else if (watch) {
        o.what = consoleoptions::action::watch;
    } else if (dryrun) {
        o.what = consoleoptions::action::dryrun;
    } else if (go) {
        o.what = consoleoptions::action::go;
    } else if (runoption) {
        // "--dir x" alone ends here: the error keeps the default action, go, from passing for a
        // request to upload.
        result.error = u"nothing to do: add --go to upload or --dry-run to list the files"_s;
    } else {
        // Only --data-dir: that starts the windows, so the console has nothing to do.
        result.error = u"nothing to do (see --help)"_s;
    }
    return result;
}

// Works on the plain C strings, so it can answer before any application object exists. "hoister
// --demo" gives false; "hoister --demo --go" gives true at --go, and the parser then refuses the
// mix. An unknown "--" option also gives true, so that the parser can name it.
bool wantsconsole(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // 11 is the length of "--data-dir=", so the test matches that prefix whatever value
        // follows.
        if (std::strcmp(arg, "--demo") == 0 || std::strncmp(arg, "--data-dir=", 11) == 0) {
            continue;
        }
        if (std::strcmp(arg, "--data-dir") == 0) {
            // Without this step a directory named "profile" would be taken for the command. When
            // --data-dir comes last, i passes argc and the loop ends.
            ++i; // its value
            continue;
        }
        // Single-dash arguments (-style, -platform) belong to Qt and the windows.
        if (std::strncmp(arg, "--", 2) == 0 || std::strcmp(arg, "-h") == 0 ||
            std::strcmp(arg, "profile") == 0) {
            return true;
        }
    }
    return false;
}

// The text prints exactly as it stands, including its line breaks. Quotes and backslashes need no
// escape, but a closing parenthesis directly followed by a double quote would end the literal
// early. What it says about options is enforced elsewhere and has to change together with that
// code: the 1 to 8 of --connections in parseconsoleoptions(), the options of the profile commands
// in parseprofilecommand().
QString consoleusage() {
    return uR"(Usage: hoister [--data-dir DIR] [--demo]
       hoister --go [options]
       hoister --dry-run [options]
       hoister --verify [options]
       hoister --watch [options]
       hoister profile list
       hoister profile add NAME --server HOST --user USER [--port PORT] [--dir DIR]
                                [--account ACCOUNT] [--keyring]
       hoister profile edit NAME [the same options] [--no-keyring]
       hoister profile remove NAME

Without --go, --dry-run, --verify or --watch Hoister opens its window.

  --go               upload the files this destination does not hold as they are now, as
                     "Go" does
  --dry-run          list the files --go would send and where, and what --delete would
                     delete; connect to nothing
  --verify           check the server: list its files, send every file under the pattern
                     that is missing there or of another size, as "Check the server" does
  --watch            publish what changed, then keep watching the directory and publish each
                     batch of changes a second after the last (at most ten seconds after the
                     first), one count line per batch; Ctrl+C ends it
  --profile NAME     use the saved profile NAME instead of the selected one
  --dir DIR          the local directory to publish
  --pattern PATTERN  the file pattern, for example *.htm
  --exclude RULE     leave out what RULE names, after the rules of the directory's
                     .hoisterignore (same syntax; repeatable): --exclude '*.psd'
  --explain          with --dry-run: also print a line EXCLUDED path (rule) for each
                     file or directory a rule left out
  --all              send all files, changed or not (also: a destination's first run
                     when the server may hold older copies of the same size)
  --lower            send file names in lower case
  --in-place         store each file straight under its name, not under a temporary
                     name renamed over it once whole ("Replace files safely" off)
  --delete           delete on the server the files Hoister published there that were
                     removed locally, then the directories they leave empty ("Delete files
                     removed locally" on)
  --yes              with --delete: go ahead when more than half of what was published, or
                     more than 100 files, would be deleted (the window asks first)
  --log, --no-log    write the transfer log, or do not
  --pause SECONDS    wait this long after each file (0: no pause)
  --connections N    send up to N files at once, each over a connection of its own (1 to
                     8); a pause after each file means one connection
  --data-dir DIR     keep hoister.dat and hoister.log in DIR
  --demo             open the window with a sample site and a local test server
  --server HOST      profile add/edit: the server, for example ftp.example.org
  --user USER        profile add/edit: the user name
  --port PORT        profile add/edit: the port (21 when a new profile has none)
  --account ACCOUNT  profile add/edit: the account, if the server asks for one
  --keyring          profile add/edit: keep the password in the system keyring, not in
                     hoister.dat
  --no-keyring       profile edit: keep the password in hoister.dat again
  --help             show this text
  --version          show the version

Profile add and edit read the password from HOISTER_PASSWORD or one line of standard input
(not echoed on a terminal; for edit an empty line keeps it); never from the command line.
Profile --dir is the profile's default remote directory; empty, it is the directory the login
lands in, and the files go below it. A run uses HOISTER_PASSWORD, when set,
instead of the saved password (or the one in the system keyring).

Hoister keeps a record of every file it published, per server, port, user and remote directory
(a destination), in hoister-record.db beside hoister.dat. "Changed" means changed for this
destination: a file goes when the record has no copy of it or one of another size; when only
its time differs, its content hash is compared with that of the bytes last sent there, and the
same bytes are not sent again. A destination the record does not know yet (a new server or
directory, an older record) is listed once first: what is missing there or of another size
goes, and what the file's mark says changed; an older copy of the same size cannot be seen, so
use --all then if that may be. --delete deletes only files in that record: nothing Hoister did
not publish is ever deleted.

Exclude rules: a file .hoisterignore at the top of the local directory lists what is never
published, one rule a line, as in .gitignore: "#" comments, * and ? (not across "/"), [abc],
** across directories, a trailing / for directories only, a leading / (or one inside the rule)
to anchor it at the top, ! to bring back what an earlier rule left out. Directories whose names
begin with "." are left out by a rule that comes first, so "!/.well-known/" publishes that one.
An excluded directory is not read at all; excluded files are neither sent, counted nor deleted
on the server. Editor temporaries (vim swap files and 4913, *~, emacs .#* and #*#) and
.hoisterignore itself are never published. A malformed rule stops the run (exit status 2).
Example .hoisterignore for a hand-edited site:
    node_modules/
    *.psd
    /drafts/
    !/.well-known/

Options change this run only; nothing is saved. Missing options come from the saved settings.
Ctrl+C stops after the current file; pressing it again stops at once.

Exit status: 0 all files sent or nothing to send, 1 some files failed,
2 the run could not start or was stopped, 130 interrupted.
)"_s;
}

} // namespace hoister
