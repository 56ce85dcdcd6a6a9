#pragma once

// The entry points of the keyring module (hoister-keyring.so), which alone links qtkeychain and
// through it Qt D-Bus, libdbus and the rest: keyringstore opens it with QLibrary at its first
// keyring call, so that a run that never touches the keyring never loads any of them. The module
// and the programs come from one build with one compiler, so Qt types pass by pointer.

#include "profiles/keyringstore.h"

#include <QString>

namespace hoister::keyringmodule {

// Raised whenever a signature below changes: a module of another build is refused, not called.
inline constexpr int abiversion = 1;

// Each call runs one qtkeychain job under service and key, waits at most timeoutms for it and
// fills *out.
using abifn = int (*)();
using readfn = void (*)(const QString* service, const QString* key, long long timeoutms,
                        keyringstore::reply* out);
using writefn = void (*)(const QString* service, const QString* key, const QString* password,
                         long long timeoutms, keyringstore::reply* out);
using removefn = readfn;

// The exported names.
inline constexpr const char* abisymbol = "hoister_keyring_abi";
inline constexpr const char* readsymbol = "hoister_keyring_read";
inline constexpr const char* writesymbol = "hoister_keyring_write";
inline constexpr const char* removesymbol = "hoister_keyring_remove";

} // namespace hoister::keyringmodule
