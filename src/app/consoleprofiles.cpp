#include "app/consoleprofiles.h"

#include "app/consoleterminal.h"
#include "components/cipher.h"
#include "platform/programdir.h"
#include "profiles/keyringstore.h"
#include "profiles/profilecheck.h"
#include "profiles/profilelong.h"
#include "profiles/profilestore.h"

#include <cstdio>
#include <string>

#if defined(Q_OS_UNIX)
#include <termios.h>
#include <unistd.h>
#endif

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int exitok = 0;
constexpr int exitstopped = 2;

const QStringList fieldoptions{u"--server"_s, u"--user"_s,    u"--port"_s,
                               u"--dir"_s,    u"--account"_s, u"--data-dir"_s};
// Options of add and edit that take no value.
const QStringList flagoptions{u"--keyring"_s, u"--no-keyring"_s};

int refuse(const QString& text) {
    consoleterminal::err(u"hoister: "_s + text);
    return exitstopped;
}

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

// One line of standard input, without its line end; on a terminal it is not echoed. nullopt at
// the end of the input.
std::optional<QString> readpasswordline(const QString& prompt) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
#if defined(Q_OS_UNIX)
    termios saved{};
    const bool hide = terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs(qUtf8Printable(prompt), stderr);
        std::fflush(stderr);
    }
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif
    std::string line;
    bool any = false;
    for (int ch = std::getchar(); ch != EOF; ch = std::getchar()) {
        any = true;
        if (ch == '\n') {
            break;
        }
        line.push_back(static_cast<char>(ch));
    }
#if defined(Q_OS_UNIX)
    if (hide) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
#endif
    if (!any) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return QString::fromStdString(line);
}

// The password for add and edit: HOISTER_PASSWORD when set, else a line of standard input.
std::optional<QString> newpassword(const QString& prompt) {
    if (qEnvironmentVariableIsSet("HOISTER_PASSWORD")) {
        return qEnvironmentVariable("HOISTER_PASSWORD");
    }
    return readpasswordline(prompt);
}

// hoister.long of the program's directory; a damaged one is reported once and read as empty.
profilelong loadlong() {
    profilelong longs;
    if (!longs.load(programdirectory())) {
        consoleterminal::err(u"hoister: "_s + longs.errortext().replace(u'\r', u' '));
    }
    return longs;
}

// Brings hoister.long in step with hoister.dat after a change; data is the profile just saved.
int savelong(profilelong longs, const profiledata* data) {
    if (data) {
        longs.put(*data, cipher::cipherkey());
    }
    profilestore store;
    QList<profilerec> records;
    if (!store.readall(programdirectory(), records) || !longs.save(programdirectory(), records)) {
        const QString reason = store.errortext().isEmpty() ? longs.errortext() : store.errortext();
        return refuse(QString(reason).replace(u'\r', u' '));
    }
    return exitok;
}

int list() {
    profilestore store;
    QList<profilerec> records;
    if (!store.readall(programdirectory(), records)) {
        return refuse(store.errortext().replace(u'\r', u' '));
    }
    const profilelong longs = loadlong();
    // Columns two spaces apart at least, aligned as far as the texts allow.
    QList<QStringList> rows{{u"NAME"_s, u"SERVER"_s, u"USER"_s, u"DIRECTORY"_s, u"PORT"_s}};
    for (const profilerec& rec : records) {
        // The password is never shown, so a record whose password cannot be deciphered is
        // listed all the same.
        profilerec shown = rec;
        shown.password.clear();
        std::optional<profiledata> data = profilestore::unseal(shown, cipher::cipherkey());
        if (!data) {
            continue;
        }
        data = longs.whole(shown, *data);
        // A text whose whole is not at hand shows where it was cut.
        const auto listed = [](const QString& text) -> QString {
            return profilerec::iscut(text) ? text.chopped(1) + u'…' : text;
        };
        rows.append({data->profilename, listed(data->server), listed(data->username),
                     listed(data->defaultdir), QString::number(data->port)});
    }
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i + 1 < row.size(); ++i) {
            line += row[i].leftJustified(widths[i] + 2, u' ');
        }
        consoleterminal::out(line + row.last());
    }
    return exitok;
}

// The refusal of add and edit when the password cannot be written to or read from the keyring.
int keyringrefusal(const keyringstore::reply& reply) {
    return refuse(u"the system keyring cannot be reached ("_s + reply.reason +
                  u"); nothing was saved. Keep the password in the profile instead (without "
                  u"--keyring), or give it to each run in the environment variable "
                  u"HOISTER_PASSWORD"_s);
}

// Checks texts as the editor's Save does and writes them as record n of hoister.dat; a refused
// profile leaves the file as it was (or missing). With keyringid the password goes to the system
// keyring under that key (when newsecret; else the keyring keeps the one it has) and the record
// keeps none.
int save(const profilelong& longs, qint32 n, profiletexts texts, const QString& keyringid,
         bool newsecret) {
    texts.defaultdir = profilecheck::fixdefault(texts.defaultdir);
    profiletexts checked = texts;
    if (!keyringid.isEmpty() && !newsecret) {
        // The password the keyring keeps passed these checks when it was stored.
        checked.password = u"*"_s;
    }
    if (!profilecheck::checkinfo(checked) || !profilecheck::checkentries(checked)) {
        return exitstopped;
    }
    profiledata data;
    data.profilename = texts.profilename;
    data.server = texts.server;
    data.username = texts.username;
    data.password = texts.password;
    data.account = texts.account;
    data.defaultdir = texts.defaultdir;
    data.port = profilerec::portfromtext(texts.port).value_or(0);
    data.keyringid = keyringid;
    const std::optional<profilerec> rec = profilestore::seal(data, cipher::cipherkey());
    if (!rec) {
        return refuse(u"the password cannot be stored"_s);
    }
    if (!keyringid.isEmpty() && newsecret) {
        const keyringstore::reply written = keyringstore().write(keyringid, texts.password);
        if (written.what != keyringstore::status::ok) {
            return keyringrefusal(written);
        }
    }
    profilestore store;
    if (!store.open(programdirectory()) || !store.write(n, *rec)) {
        return refuse(store.errortext().replace(u'\r', u' '));
    }
    store.close();
    return savelong(longs, &data);
}

// Removes the keyring entry of a profile that no longer uses it; a keyring that cannot be
// reached leaves the entry behind, which is said but refuses nothing.
void forgetkeyring(const QString& profilename, const QString& keyringid) {
    const keyringstore::reply removed = keyringstore().remove(keyringid);
    if (removed.what != keyringstore::status::ok) {
        consoleterminal::err(u"hoister: the password of profile "_s + quoted(profilename) +
                             u" stays in the system keyring (service hoister, key "_s + keyringid +
                             u"): "_s + removed.reason);
    }
}

void apply(const profilecommand& command, profiletexts& texts) {
    const std::pair<const std::optional<QString>*, QString*> fields[] = {
        {&command.server, &texts.server},
        {&command.user, &texts.username},
        {&command.port, &texts.port},
        {&command.dir, &texts.defaultdir},
        {&command.account, &texts.account}};
    for (const auto& [given, text] : fields) {
        if (*given) {
            *text = **given;
        }
    }
}

int addoredit(const profilecommand& command) {
    profilestore store;
    QList<profilerec> records;
    // Read first without creating the file, so that a refusal leaves no empty hoister.dat behind.
    if (!store.readall(programdirectory(), records)) {
        return refuse(store.errortext().replace(u'\r', u' '));
    }
    const qsizetype index = profilestore::findname(records, command.name);
    const profilelong longs = loadlong();
    profiletexts texts;
    qint32 n = 0;
    if (command.what == profilecommand::verb::add) {
        if (index >= 0) {
            return refuse(u"a profile named "_s + quoted(command.name) +
                          u" already exists; change it with hoister profile edit"_s);
        }
        texts.profilename = command.name;
        texts.port = u"21"_s;
        apply(command, texts);
        texts.password = newpassword(u"Password: "_s).value_or(QString());
        n = static_cast<qint32>(records.size()) + 1;
        const QString keyringid =
            command.keyring.value_or(false) ? keyringstore::newkey() : QString();
        store.close();
        return save(longs, n, texts, keyringid, true);
    }
    if (index < 0) {
        return refuse(u"no profile named "_s + quoted(command.name));
    }
    std::optional<profiledata> old = profilestore::unseal(records.at(index), cipher::cipherkey());
    if (old) {
        old = longs.whole(records.at(index), *old);
    }
    if (!old) {
        return refuse(u"the password of profile "_s + quoted(command.name) +
                      u" cannot be deciphered"_s);
    }
    texts = {old->profilename,
             old->server,
             old->username,
             old->password,
             old->account,
             old->defaultdir,
             QString::number(old->port)};
    apply(command, texts);
    // An empty line (or no input) keeps the stored password.
    const std::optional<QString> typed = newpassword(u"Password (Enter keeps the current one): "_s);
    const bool newsecret = typed && !typed->isEmpty();
    if (newsecret) {
        texts.password = *typed;
    }
    n = static_cast<qint32>(index) + 1;
    store.close();

    const QString& oldkey = old->keyringid;
    const bool tokeyring = command.keyring.value_or(!oldkey.isEmpty());
    if (tokeyring) {
        // A profile moving to the keyring takes a key of its own; one already there keeps its.
        const QString key = oldkey.isEmpty() ? keyringstore::newkey() : oldkey;
        return save(longs, n, texts, key, newsecret || oldkey.isEmpty());
    }
    if (!oldkey.isEmpty() && !newsecret) {
        // Back into the record: the password the keyring keeps.
        const keyringstore::reply kept = keyringstore().read(oldkey);
        if (kept.what == keyringstore::status::notfound) {
            return refuse(keyringstore::notfoundtext(old->profilename) +
                          u" Or type the password to keep it in the profile."_s);
        }
        if (kept.what != keyringstore::status::ok) {
            return refuse(u"the system keyring cannot be reached ("_s + kept.reason +
                          u"); nothing was saved. Type the password to keep it in the profile"_s);
        }
        texts.password = kept.password;
    }
    const int status = save(longs, n, texts, QString(), true);
    if (status == exitok && !oldkey.isEmpty()) {
        forgetkeyring(old->profilename, oldkey);
    }
    return status;
}

int remove(const profilecommand& command) {
    profilestore store;
    QList<profilerec> records;
    if (!store.readall(programdirectory(), records)) {
        return refuse(store.errortext().replace(u'\r', u' '));
    }
    const qsizetype index = profilestore::findname(records, command.name);
    if (index < 0) {
        return refuse(u"no profile named "_s + quoted(command.name));
    }
    const profilelong longs = loadlong();
    // The keyring entry goes with the profile; the password field is not needed to find it.
    profilerec unlocked = records.at(index);
    unlocked.password.clear();
    QString keyringid;
    if (const std::optional<profiledata> data =
            profilestore::unseal(unlocked, cipher::cipherkey())) {
        keyringid = longs.whole(records.at(index), *data).keyringid;
    }
    if (!store.remove(static_cast<qint32>(index) + 1, static_cast<qint32>(records.size()))) {
        return refuse(store.errortext().replace(u'\r', u' '));
    }
    store.close();
    const int status = savelong(longs, nullptr);
    if (!keyringid.isEmpty()) {
        forgetkeyring(command.name, keyringid);
    }
    return status;
}

} // namespace

profileparse parseprofilecommand(const QStringList& arguments) {
    profileparse result;
    profilecommand& c = result.command;
    if (arguments.isEmpty()) {
        result.error = u"profile needs list, add, edit or remove (see --help)"_s;
        return result;
    }
    const QString verb = arguments.first();
    if (verb == u"list"_s) {
        c.what = profilecommand::verb::list;
    } else if (verb == u"add"_s) {
        c.what = profilecommand::verb::add;
    } else if (verb == u"edit"_s) {
        c.what = profilecommand::verb::edit;
    } else if (verb == u"remove"_s) {
        c.what = profilecommand::verb::remove;
    } else {
        result.error = u"unknown profile command "_s + verb + u" (see --help)"_s;
        return result;
    }
    qsizetype i = 1;
    if (c.what != profilecommand::verb::list) {
        if (i >= arguments.size() || arguments.at(i).startsWith(u"--"_s) ||
            arguments.at(i).trimmed().isEmpty()) {
            result.error = u"profile "_s + verb + u" needs a profile name"_s;
            return result;
        }
        c.name = arguments.at(i++).trimmed();
    }
    // Only add and edit take the fields; every command takes --data-dir.
    const bool fields = c.what == profilecommand::verb::add || c.what == profilecommand::verb::edit;
    for (; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        std::optional<QString> value;
        const qsizetype equals = name.startsWith(u"--"_s) ? name.indexOf(u'=') : -1;
        if (equals > 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        }
        if (name == u"--password"_s) {
            result.error = u"the password is never taken from the command line; give it on "
                           u"standard input or in HOISTER_PASSWORD"_s;
            return result;
        }
        if (fields && flagoptions.contains(name) && !value) {
            c.keyring = name == u"--keyring"_s;
            continue;
        }
        if (!fieldoptions.contains(name) || (!fields && name != u"--data-dir"_s)) {
            result.error =
                u"unknown option "_s + name + u" for profile "_s + verb + u" (see --help)"_s;
            return result;
        }
        if (!value && i + 1 < arguments.size() &&
            !fieldoptions.contains(arguments.at(i + 1).section(u'=', 0, 0)) &&
            !flagoptions.contains(arguments.at(i + 1))) {
            value = arguments.at(++i);
        }
        // Only the account and the directory may be emptied.
        if (!value || (value->isEmpty() && name != u"--account"_s && name != u"--dir"_s)) {
            result.error = u"option "_s + name + u" needs a value"_s;
            return result;
        }
        if (name == u"--server"_s) {
            c.server = value;
        } else if (name == u"--user"_s) {
            c.user = value;
        } else if (name == u"--port"_s) {
            c.port = value;
        } else if (name == u"--dir"_s) {
            c.dir = value;
        } else if (name == u"--account"_s) {
            c.account = value;
        } else {
            c.datadir = value;
        }
    }
    return result;
}

int runprofilecommand(const profilecommand& command) {
    switch (command.what) {
    case profilecommand::verb::list:
        return list();
    case profilecommand::verb::remove:
        return remove(command);
    default:
        return addoredit(command);
    }
}

} // namespace hoister
