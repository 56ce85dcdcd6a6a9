#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hoister {

// Where files were published: the server, port, user and remote root, never the local
// directory, so that a copy of the tree elsewhere meets the same record.
struct publishdestination {
    std::string server;
    int port = 0;
    std::string user;
    std::string root;
};

// One file as the server confirmed it.
struct publishedfile {
    std::string localpath;  // relative to the local directory, "/" as separator
    std::string remotepath; // absolute on the server
    std::int64_t size = 0;
    std::int64_t mtimens = 0; // the local modification time when it was read for the upload
    // The content hash of the bytes the server confirmed; none when they are not known (the file
    // changed while it was sent, or the row was made from the server's listing).
    std::optional<std::uint64_t> hash = std::nullopt;
};

// The record of what Hoister published, one SQLite database (WAL) for every destination. A run
// holds one transaction, committed at least every two seconds and at close(), so that a kill
// loses at most the last files' rows and never leaves a wrong one. The database is held by one
// process at a time through a lock file beside it; a second process waits briefly, then goes
// without. Only a database SQLite finds damaged is renamed aside and a new one made; one that
// cannot be written now (a full disk, a read-only file, another program's write lock, an I/O
// error) is kept as it is.
class publishrecord {
public:
    enum class openresult {
        ready,      // opened (created when missing)
        rebuilt,    // the old file was damaged: set aside, a new empty record is open
        locked,     // another process holds the record: not open
        unwritable, // sound, or not known damaged, but it cannot be written now: kept, not open
        unavailable // cannot be created at all: not open
    };

    publishrecord();
    ~publishrecord();
    publishrecord(const publishrecord&) = delete;
    publishrecord& operator=(const publishrecord&) = delete;

    // Opens the database at path for dest. message says what happened when the result is not
    // ready (for rebuilt: where the damaged file went). readonly: a missing file stays missing
    // (unavailable, no message) and nothing is written.
    openresult open(const std::string& path, const publishdestination& dest, std::string& message,
                    std::chrono::milliseconds lockwait = std::chrono::seconds(3),
                    bool readonly = false);
    bool isopen() const;

    // Whether the destination's rows say what the server holds: a run compared it with the
    // server's listing, or sent it every file. A destination new to the record, one recorded
    // before the record kept this, or one of a record begun anew is not settled.
    bool settled() const;
    // Says that the destination's rows now say what the server holds; false when not written.
    bool settle();

    std::optional<publishedfile> find(const std::string& localpath) const;
    // Every file of the destination, in the order of their local paths.
    std::vector<publishedfile> files() const;
    // The same rows handed to each one at a time, none of them kept: one pass over a large
    // destination instead of a look-up per file. Ends early when each returns false. each must
    // not write to the record.
    void eachfile(const std::function<bool(publishedfile&& file)>& each) const;

    // Adds or replaces the row of file.localpath; false when it could not be written.
    bool put(const publishedfile& file);
    bool forget(const std::string& localpath);

    // Commits what is written so far and starts the next transaction.
    bool commit();
    // Why a write since open() failed (put, forget or commit); empty when none did. The rows
    // written since the last commit that held may be lost.
    std::string writeerror() const;
    // Commits and closes; safe when not open.
    void close();

    // The name the damaged file is given, beside it.
    static std::string asidepath(const std::string& path);
    static std::string lockpath(const std::string& path);

private:
    bool step(const char* sql, const std::vector<std::string>& texts = {},
              const std::vector<std::int64_t>& numbers = {});
    // false with why when the file could not be made ready; damaged then says whether SQLite
    // found it damaged (the only case in which it may be set aside).
    bool prepare(const std::string& path, const publishdestination& dest, bool readonly,
                 std::string& why, bool& damaged);
    void writefailed(const char* what);
    void maybecommit();

    struct state;
    std::unique_ptr<state> s_;
};

} // namespace hoister
