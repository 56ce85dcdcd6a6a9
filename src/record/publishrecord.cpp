#include "record/publishrecord.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace hoister {

namespace {

// Commits at least this often during a run: what a kill can lose.
constexpr auto commitevery = std::chrono::seconds(2);

// The log's size, in pages, past which close() folds it into the database.
constexpr int foldpages = 100;

// Waits SQLite allows for a lock of its own (a reader of another process, say).
constexpr int busymilliseconds = 2000;

const char* const schema = R"(
CREATE TABLE IF NOT EXISTS destinations (
    id INTEGER PRIMARY KEY,
    server TEXT NOT NULL, port INTEGER NOT NULL, user TEXT NOT NULL, root TEXT NOT NULL,
    UNIQUE (server, port, user, root));
CREATE TABLE IF NOT EXISTS files (
    destination INTEGER NOT NULL REFERENCES destinations (id),
    localpath TEXT NOT NULL, remotepath TEXT NOT NULL,
    size INTEGER NOT NULL, mtimens INTEGER NOT NULL,
    PRIMARY KEY (destination, localpath));
)";

// The steps from each older layout to the next, by user_version; a record of any older version
// is brought up to the last one when it is opened for writing.
const char* const upgrades[] = {
    // 1: a content hash per file, and whether a destination's rows have been compared with its
    // server (no destination recorded before that has been).
    "ALTER TABLE files ADD COLUMN hash INTEGER;"
    "ALTER TABLE destinations ADD COLUMN settled INTEGER NOT NULL DEFAULT 0;"
    "PRAGMA user_version = 1;",
};
constexpr int schemaversion = int(std::size(upgrades));

// The columns a row is read from: a record of the oldest layout, read without writing, has no
// hash.
const char* const findsql = "SELECT localpath, remotepath, size, mtimens, hash FROM files WHERE "
                            "destination = ? AND localpath = ?";
const char* const findsqlold = "SELECT localpath, remotepath, size, mtimens, NULL FROM files "
                               "WHERE destination = ? AND localpath = ?";
const char* const filessql = "SELECT localpath, remotepath, size, mtimens, hash FROM files WHERE "
                             "destination = ? ORDER BY localpath";
const char* const filessqlold = "SELECT localpath, remotepath, size, mtimens, NULL FROM files "
                                "WHERE destination = ? ORDER BY localpath";

// One prepared statement, finalized when it goes.
class statement {
public:
    statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~statement() { sqlite3_finalize(stmt_); }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    void bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, std::int64_t number) { sqlite3_bind_int64(stmt_, index, number); }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(stmt_, column);
        return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes),
                                              std::size_t(sqlite3_column_bytes(stmt_, column)))
                                : std::string();
    }
    std::int64_t number(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A statement prepared once per open database and reused: a run asks the same few questions for
// every file, and parsing them anew each time cost more than the answers.
class cachedquery {
public:
    cachedquery(sqlite3* db, std::unordered_map<const char*, sqlite3_stmt*>& cache,
                const char* sql) {
        if (db == nullptr) {
            return;
        }
        sqlite3_stmt*& slot = cache[sql];
        if (slot == nullptr) {
            sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
        }
        stmt_ = slot;
    }
    ~cachedquery() {
        if (stmt_ != nullptr) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    cachedquery(const cachedquery&) = delete;
    cachedquery& operator=(const cachedquery&) = delete;

    void bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, std::int64_t number) { sqlite3_bind_int64(stmt_, index, number); }
    int step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    publishedfile row() const {
        const auto text = [this](int column) {
            const auto* bytes = sqlite3_column_text(stmt_, column);
            return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes),
                                                  std::size_t(sqlite3_column_bytes(stmt_, column)))
                                    : std::string();
        };
        publishedfile file{text(0), text(1), sqlite3_column_int64(stmt_, 2),
                           sqlite3_column_int64(stmt_, 3), std::nullopt};
        if (sqlite3_column_type(stmt_, 4) != SQLITE_NULL) {
            file.hash = std::uint64_t(sqlite3_column_int64(stmt_, 4));
        }
        return file;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// What SQLite says of a file it cannot use: only these mean the file itself is damaged; any
// other failure (full, read-only, busy, I/O, cannot open) is about now, not about the file.
bool isdamage(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

struct publishrecord::state {
    sqlite3* db = nullptr;
    int lockfd = -1;
    std::int64_t destination = 0;
    bool readonly = false;
    int version = 0;
    bool settled = false;
    std::chrono::steady_clock::time_point lastcommit;
    std::unordered_map<const char*, sqlite3_stmt*> cache;
    int logpages = 0;         // in the log after the last commit
    int lastcode = SQLITE_OK; // of the last step() that failed
    std::string writeerror;

    static int loggrew(void* self, sqlite3*, const char*, int pages) {
        static_cast<state*>(self)->logpages = pages;
        return SQLITE_OK;
    }

    void closedb() {
        for (auto& [sql, stmt] : cache) {
            sqlite3_finalize(stmt);
        }
        cache.clear();
        // _v2: a failure found while a statement of the caller's is still open must not keep
        // the connection alive (plain close refuses then); it goes with that statement.
        sqlite3_close_v2(db);
        db = nullptr;
    }
    void unlock() {
        if (lockfd >= 0) {
            ::close(lockfd); // releases the flock
            lockfd = -1;
        }
    }
};

publishrecord::publishrecord() : s_(std::make_unique<state>()) {}

publishrecord::~publishrecord() {
    close();
}

std::string publishrecord::asidepath(const std::string& path) {
    return path + ".damaged";
}

std::string publishrecord::lockpath(const std::string& path) {
    return path + ".lock";
}

bool publishrecord::isopen() const {
    return s_->db != nullptr;
}

bool publishrecord::step(const char* sql, const std::vector<std::string>& texts,
                         const std::vector<std::int64_t>& numbers) {
    cachedquery query(s_->db, s_->cache, sql);
    int index = 1;
    for (const std::string& text : texts) {
        query.bind(index++, text);
    }
    for (const std::int64_t number : numbers) {
        query.bind(index++, number);
    }
    const int rc = query.step();
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        return true;
    }
    s_->lastcode = rc;
    return false;
}

// Opens the file and checks that it is a sound record; why says what failed.
bool publishrecord::prepare(const std::string& path, const publishdestination& dest, bool readonly,
                            std::string& why, bool& damaged) {
    damaged = false;
    s_->lastcode = SQLITE_OK;
    const int flags = readonly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    std::error_code unknown;
    const bool creating = !readonly && (!std::filesystem::exists(path, unknown) ||
                                        std::filesystem::file_size(path, unknown) == 0);
    if (const int rc = sqlite3_open_v2(path.c_str(), &s_->db, flags, nullptr); rc != SQLITE_OK) {
        why = s_->db != nullptr ? sqlite3_errmsg(s_->db) : "out of memory";
        damaged = isdamage(rc);
        s_->closedb();
        return false;
    }
    sqlite3_busy_timeout(s_->db, busymilliseconds);
    sqlite3_extended_result_codes(s_->db, 1);
    const auto failed = [&] {
        // The connection's own code first: a statement that could not even be prepared leaves
        // only a generic one behind in step().
        const int own = sqlite3_extended_errcode(s_->db);
        const int code = own != SQLITE_OK ? own : s_->lastcode;
        why = sqlite3_errmsg(s_->db);
        if (why.empty() || why == "not an error") {
            why = sqlite3_errstr(code);
        }
        damaged = isdamage(code) || isdamage(s_->lastcode);
        s_->closedb();
        return false;
    };
    // Every commit waits for nothing but the write: a crash of the machine may cost the latest
    // rows, never the database, and a lost row only means a file sent again. A new record holds
    // nothing to lose, so it is made without waiting for the disk at all, which would otherwise
    // wait for every file the server has just written to the same disk.
    if (!readonly && (!step(creating ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=NORMAL") ||
                      !step("PRAGMA journal_mode=WAL"))) {
        return failed();
    }
    // The log is not folded into the database at every close, which waits for the disk twice:
    // the next run goes on appending to it. close() folds it in once it has grown (see there).
    if (!readonly) {
        sqlite3_db_config(s_->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_wal_hook(s_->db, &state::loggrew, s_.get());
    }
    {
        statement check(s_->db, "PRAGMA quick_check");
        if (const int rc = check.step(); rc != SQLITE_ROW) {
            s_->lastcode = rc;
            return failed();
        }
        if (check.text(0) != "ok") {
            why = check.text(0);
            damaged = true;
            s_->closedb();
            return false;
        }
    }
    if (!readonly) {
        if (const int rc = sqlite3_exec(s_->db, schema, nullptr, nullptr, nullptr);
            rc != SQLITE_OK) {
            s_->lastcode = rc;
            return failed();
        }
    }
    {
        statement version(s_->db, "PRAGMA user_version");
        if (const int rc = version.step(); rc != SQLITE_ROW) {
            s_->lastcode = rc;
            return failed();
        }
        s_->version = int(version.number(0));
    }
    if (!readonly && s_->version < schemaversion) {
        // One transaction: a record is either of the old layout or of the new one.
        std::string steps = "BEGIN;";
        for (int step = s_->version; step < schemaversion; ++step) {
            steps += upgrades[step];
        }
        steps += "COMMIT;";
        if (const int rc = sqlite3_exec(s_->db, steps.c_str(), nullptr, nullptr, nullptr);
            rc != SQLITE_OK) {
            s_->lastcode = rc;
            sqlite3_exec(s_->db, "ROLLBACK", nullptr, nullptr, nullptr);
            return failed();
        }
        s_->version = schemaversion;
    }
    if (!readonly) {
        if (!step("INSERT OR IGNORE INTO destinations (server, user, root, port) VALUES (?, ?, ?, "
                  "?)",
                  {dest.server, dest.user, dest.root}, {dest.port})) {
            return failed();
        }
    }
    statement find(s_->db,
                   "SELECT id FROM destinations WHERE server = ? AND user = ? AND root = ? AND "
                   "port = ?");
    find.bind(1, dest.server);
    find.bind(2, dest.user);
    find.bind(3, dest.root);
    find.bind(4, std::int64_t(dest.port));
    const int found = find.step();
    s_->settled = false;
    if (found == SQLITE_ROW) {
        s_->destination = find.number(0);
        if (s_->version >= 1) {
            statement settled(s_->db, "SELECT settled FROM destinations WHERE id = ?");
            settled.bind(1, s_->destination);
            s_->settled = settled.step() == SQLITE_ROW && settled.number(0) != 0;
        }
    } else if (found == SQLITE_DONE && readonly) {
        s_->destination = -1; // nothing published there yet
    } else {
        return failed();
    }
    if (creating && !step("PRAGMA synchronous=NORMAL")) {
        return failed();
    }
    // A record that cannot take a write now is found here, before the run sends anything: the
    // run's write lock is taken at once (another program writing waits, or this open fails), and
    // one committed write (the header's user version, written back as it is) shows that the
    // disk takes it.
    if (!readonly) {
        std::int64_t version = 0;
        {
            statement read(s_->db, "PRAGMA user_version");
            if (const int rc = read.step(); rc != SQLITE_ROW) {
                s_->lastcode = rc;
                return failed();
            }
            version = read.number(0);
        }
        const std::string probe =
            "BEGIN IMMEDIATE; PRAGMA user_version = " + std::to_string(version) +
            "; COMMIT; BEGIN IMMEDIATE;";
        if (const int rc = sqlite3_exec(s_->db, probe.c_str(), nullptr, nullptr, nullptr);
            rc != SQLITE_OK) {
            s_->lastcode = rc;
            return failed();
        }
    }
    s_->lastcommit = std::chrono::steady_clock::now();
    return true;
}

publishrecord::openresult publishrecord::open(const std::string& path,
                                              const publishdestination& dest, std::string& message,
                                              std::chrono::milliseconds lockwait, bool readonly) {
    close();
    message.clear();
    s_->writeerror.clear();
    s_->readonly = readonly;
    std::error_code ignored;
    if (readonly && !std::filesystem::exists(path, ignored)) {
        return openresult::unavailable;
    }
    if (!readonly) {
        // Held until close(): the kernel lets it go with the process, however it ends.
        s_->lockfd = ::open(lockpath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (s_->lockfd < 0) {
            message = "The record " + path + " cannot be locked: " + std::strerror(errno) + '.';
            return openresult::unavailable;
        }
        const auto deadline = std::chrono::steady_clock::now() + lockwait;
        while (::flock(s_->lockfd, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                s_->unlock();
                message = "Another Hoister is using the record " + path + '.';
                return openresult::locked;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::string why;
    bool damaged = false;
    if (prepare(path, dest, readonly, why, damaged)) {
        return openresult::ready;
    }
    if (readonly) {
        message = "The record " + path + " cannot be read: " + why + '.';
        return openresult::unavailable;
    }
    if (!damaged && std::filesystem::exists(path, ignored)) {
        // Sound as far as SQLite can tell: whatever stops it now (space, permissions, another
        // writer) passes, and the rows it holds are what later deletions depend on.
        s_->unlock();
        message = "The record " + path + " cannot be written now: " + why + '.';
        return openresult::unwritable;
    }
    // Damaged or no database at all: set aside for whoever wants to look, and begun anew.
    const std::string aside = asidepath(path);
    std::filesystem::remove(aside, ignored);
    std::filesystem::rename(path, aside, ignored);
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::remove(path + suffix, ignored);
    }
    std::string again;
    if (!prepare(path, dest, false, again, damaged)) {
        s_->unlock();
        message = "The record " + path + " cannot be opened (" + why + "; " + again + ").";
        return openresult::unavailable;
    }
    message = "The record " + path + " could not be read (" + why + "). It was set aside as " +
              aside + " and a new record was begun.";
    return openresult::rebuilt;
}

std::optional<publishedfile> publishrecord::find(const std::string& localpath) const {
    if (s_->db == nullptr) {
        return std::nullopt;
    }
    cachedquery query(s_->db, s_->cache, s_->version >= 1 ? findsql : findsqlold);
    query.bind(1, s_->destination);
    query.bind(2, localpath);
    if (query.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return query.row();
}

std::vector<publishedfile> publishrecord::files() const {
    std::vector<publishedfile> rows;
    eachfile([&rows](publishedfile&& file) {
        rows.push_back(std::move(file));
        return true;
    });
    return rows;
}

void publishrecord::eachfile(const std::function<bool(publishedfile&& file)>& each) const {
    if (s_->db == nullptr) {
        return;
    }
    cachedquery query(s_->db, s_->cache, s_->version >= 1 ? filessql : filessqlold);
    query.bind(1, s_->destination);
    while (query.step() == SQLITE_ROW) {
        if (!each(query.row())) {
            break;
        }
    }
}

bool publishrecord::put(const publishedfile& file) {
    if (s_->db == nullptr || s_->readonly) {
        return false;
    }
    // A known file's row is changed where it stands: a replacement would delete it and add it
    // anew at the table's end, three pages in the log for every file instead of one.
    cachedquery query(s_->db, s_->cache,
                      "INSERT INTO files (destination, localpath, remotepath, size, mtimens, hash) "
                      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (destination, localpath) DO UPDATE "
                      "SET remotepath = excluded.remotepath, size = excluded.size, "
                      "mtimens = excluded.mtimens, hash = excluded.hash");
    query.bind(1, s_->destination);
    query.bind(2, file.localpath);
    query.bind(3, file.remotepath);
    query.bind(4, file.size);
    query.bind(5, file.mtimens);
    if (file.hash) {
        query.bind(6, std::int64_t(*file.hash));
    }
    const bool done = query.step() == SQLITE_DONE;
    if (!done) {
        writefailed("a row could not be written");
    }
    maybecommit();
    return done;
}

bool publishrecord::settled() const {
    return s_->db != nullptr && s_->settled;
}

bool publishrecord::settle() {
    if (s_->db == nullptr || s_->readonly) {
        return false;
    }
    if (s_->settled) {
        return true;
    }
    s_->settled = step("UPDATE destinations SET settled = 1 WHERE id = ?", {}, {s_->destination});
    return s_->settled;
}

bool publishrecord::forget(const std::string& localpath) {
    if (s_->db == nullptr || s_->readonly) {
        return false;
    }
    cachedquery query(s_->db, s_->cache,
                      "DELETE FROM files WHERE destination = ? AND localpath = ?");
    query.bind(1, s_->destination);
    query.bind(2, localpath);
    const bool done = query.step() == SQLITE_DONE;
    if (!done) {
        writefailed("a row could not be removed");
    }
    maybecommit();
    return done;
}

void publishrecord::maybecommit() {
    if (std::chrono::steady_clock::now() - s_->lastcommit >= commitevery) {
        commit();
    }
}

bool publishrecord::commit() {
    if (s_->db == nullptr || s_->readonly) {
        return false;
    }
    s_->lastcommit = std::chrono::steady_clock::now();
    if (!step("COMMIT")) {
        writefailed("the rows could not be committed");
        // A transaction SQLite ended itself is begun anew; one still open goes on collecting.
        if (sqlite3_get_autocommit(s_->db) != 0) {
            step("BEGIN IMMEDIATE");
        }
        return false;
    }
    if (!step("BEGIN IMMEDIATE")) {
        writefailed("the next transaction could not begin");
        return false;
    }
    return true;
}

void publishrecord::writefailed(const char* what) {
    if (s_->writeerror.empty()) {
        s_->writeerror = std::string(what) + ": " + sqlite3_errmsg(s_->db);
    }
}

std::string publishrecord::writeerror() const {
    return s_->writeerror;
}

void publishrecord::close() {
    if (s_->db != nullptr) {
        if (!s_->readonly) {
            if (!step("COMMIT")) {
                writefailed("the last rows could not be committed");
            }
            // Every process that opens the record reads the whole log first, and a process's
            // own checkpoints never let it start over: past a hundred pages it is folded into
            // the database and emptied, which waits for the disk once in many runs.
            if (s_->logpages >= foldpages) {
                sqlite3_wal_checkpoint_v2(s_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                          nullptr);
            }
        }
        s_->closedb();
    }
    s_->unlock();
}

} // namespace hoister
