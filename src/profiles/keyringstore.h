#pragma once

#include <QString>

#include <chrono>

namespace hoister {

// Passwords in the desktop's keyring (the Secret Service on Linux, through qtkeychain), filed
// under the service "hoister" and a key of the profile's own: a random id made when the profile
// first keeps its password there and stored in hoister.long, so that renaming the profile leaves
// the entry where it is and two data directories never share one. qtkeychain reports through
// signals; each call here starts one job and waits for it in a local event loop, at most the
// time-out, so that a keyring that never answers (a dead D-Bus session) costs a message and
// never hangs the program. qtkeychain itself sits in the keyring module (keyringmodule.h), opened
// at the first call: when it cannot be loaded, every call answers unreachable with the loader's
// reason. Widget-free: the front end without windows uses it too.
class keyringstore {
public:
    enum class status {
        ok,          // done; for read, password holds the secret
        notfound,    // the keyring answered and holds no entry of that key
        unreachable, // no keyring answered: no D-Bus session, no Secret Service, a time-out
    };
    struct reply {
        status what = status::unreachable;
        QString password;
        QString reason; // qtkeychain's or the loader's words when it failed; never the secret
    };

    static QString service(); // "hoister"
    // A new key for a profile's entry.
    static QString newkey();

    // Long enough for a person to type the keyring's unlock password when the desktop asks.
    static constexpr std::chrono::milliseconds defaulttimeout{60000};

    explicit keyringstore(std::chrono::milliseconds timeout = defaulttimeout);

    reply read(const QString& key) const;
    reply write(const QString& key, const QString& password) const;
    // A key that is not there counts as removed (ok).
    reply remove(const QString& key) const;

    // The message when the password of a profile cannot be had from the keyring: why, and the
    // ways around it (HOISTER_PASSWORD, or the password kept in the profile).
    static QString unreachabletext(const QString& profilename, const QString& reason);
    static QString notfoundtext(const QString& profilename);

private:
    std::chrono::milliseconds timeout_;
};

} // namespace hoister
