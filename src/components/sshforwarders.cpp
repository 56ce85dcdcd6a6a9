// libssh's functions as the program calls them, each forwarding to the library opened at the
// first call (clientlibraries.h). A declaration here that differs from libssh.h's does not
// compile.
#include "components/clientlibraries.h"

#include <libssh/libssh.h>

// Supplies the libssh functions that sshsession and sshhostkey call under their usual names.
// HOISTER_SSH fills in hoister::clientlibrary::ssh as the library and hands the rest of an entry
// to HOISTER_FORWARD. The entries follow the life of a connection: the session and its options,
// the server's key and the known hosts, the login methods, then the channel that carries the data.
// Types, enumerators and return codes come straight from libssh.h and need no entry, since nothing
// is called to use them.
#define HOISTER_SSH(result, name, parameters, arguments)                                           \
    HOISTER_FORWARD(hoister::clientlibrary::ssh, result, name, parameters, arguments)

// An entry gives the result type, the function's name, its parameter list and its argument list.
// The two lists stand in parentheses of their own, so that the preprocessor takes each as one
// macro argument in spite of the commas inside. The second list repeats the names of the first in
// the same order: swapping two of one type, such as user and password in ssh_userauth_password,
// would still compile and pass them the wrong way round. A function that takes nothing has (void)
// and (), as ssh_new does.
HOISTER_SSH(ssh_session, ssh_new, (void), ())
HOISTER_SSH(void, ssh_free, (ssh_session session), (session))
HOISTER_SSH(int, ssh_options_set, (ssh_session session, enum ssh_options_e type, const void* value),
            (session, type, value))
HOISTER_SSH(void, ssh_set_blocking, (ssh_session session, int blocking), (session, blocking))
HOISTER_SSH(int, ssh_connect, (ssh_session session), (session))
HOISTER_SSH(void, ssh_disconnect, (ssh_session session), (session))
HOISTER_SSH(int, ssh_is_connected, (ssh_session session), (session))
HOISTER_SSH(int, ssh_get_status, (ssh_session session), (session))
HOISTER_SSH(socket_t, ssh_get_fd, (ssh_session session), (session))
HOISTER_SSH(int, ssh_get_poll_flags, (ssh_session session), (session))
HOISTER_SSH(const char*, ssh_get_error, (void* error), (error))
HOISTER_SSH(int, ssh_get_server_publickey, (ssh_session session, ssh_key* key), (session, key))
HOISTER_SSH(int, ssh_get_publickey_hash,
            (const ssh_key key, enum ssh_publickey_hash_type type, unsigned char** hash,
             size_t* length),
            (key, type, hash, length))
HOISTER_SSH(void, ssh_clean_pubkey_hash, (unsigned char** hash), (hash))
HOISTER_SSH(enum ssh_known_hosts_e, ssh_session_is_known_server, (ssh_session session), (session))
HOISTER_SSH(void, ssh_key_free, (ssh_key key), (key))
HOISTER_SSH(enum ssh_keytypes_e, ssh_key_type, (const ssh_key key), (key))
HOISTER_SSH(int, ssh_pki_import_privkey_file,
            (const char* filename, const char* passphrase, ssh_auth_callback callback, void* data,
             ssh_key* key),
            (filename, passphrase, callback, data, key))
HOISTER_SSH(int, ssh_userauth_none, (ssh_session session, const char* user), (session, user))
HOISTER_SSH(int, ssh_userauth_list, (ssh_session session, const char* user), (session, user))
HOISTER_SSH(int, ssh_userauth_agent, (ssh_session session, const char* user), (session, user))
HOISTER_SSH(int, ssh_userauth_publickey, (ssh_session session, const char* user, const ssh_key key),
            (session, user, key))
HOISTER_SSH(int, ssh_userauth_password,
            (ssh_session session, const char* user, const char* password),
            (session, user, password))
HOISTER_SSH(int, ssh_userauth_kbdint,
            (ssh_session session, const char* user, const char* submethods),
            (session, user, submethods))
HOISTER_SSH(int, ssh_userauth_kbdint_getnprompts, (ssh_session session), (session))
HOISTER_SSH(const char*, ssh_userauth_kbdint_getprompt,
            (ssh_session session, unsigned int i, char* echo), (session, i, echo))
HOISTER_SSH(int, ssh_userauth_kbdint_setanswer,
            (ssh_session session, unsigned int i, const char* answer), (session, i, answer))
HOISTER_SSH(ssh_channel, ssh_channel_new, (ssh_session session), (session))
HOISTER_SSH(void, ssh_channel_free, (ssh_channel channel), (channel))
HOISTER_SSH(int, ssh_channel_open_session, (ssh_channel channel), (channel))
HOISTER_SSH(int, ssh_channel_request_subsystem, (ssh_channel channel, const char* name),
            (channel, name))
HOISTER_SSH(int, ssh_channel_is_closed, (ssh_channel channel), (channel))
HOISTER_SSH(int, ssh_channel_write, (ssh_channel channel, const void* data, uint32_t length),
            (channel, data, length))
HOISTER_SSH(int, ssh_channel_read_nonblocking,
            (ssh_channel channel, void* into, uint32_t count, int fromstderr),
            (channel, into, count, fromstderr))
