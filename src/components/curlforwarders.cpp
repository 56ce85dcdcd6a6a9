// libcurl's functions as the program calls them, each forwarding to the library opened at the
// first call (clientlibraries.h). A declaration here that differs from curl.h's does not compile.
#define CURL_DISABLE_TYPECHECK
#include "components/clientlibraries.h"

#include <curl/curl.h>

#include <cstdarg>

// Fixes the library argument, so each entry below gives just result, name, parameters and
// arguments. The last two come in their own parentheses, which keep the commas inside them from
// splitting the macro's arguments.
#define HOISTER_CURL(result, name, parameters, arguments)                                          \
    HOISTER_FORWARD(hoister::clientlibrary::curl, result, name, parameters, arguments)

HOISTER_CURL(CURLcode, curl_global_init, (long flags), (flags))
HOISTER_CURL(CURL*, curl_easy_init, (void), ())
HOISTER_CURL(void, curl_easy_cleanup, (CURL * curl), (curl))
HOISTER_CURL(const char*, curl_easy_strerror, (CURLcode code), (code))
HOISTER_CURL(CURLM*, curl_multi_init, (void), ())
HOISTER_CURL(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
HOISTER_CURL(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* easy), (multi, easy))
HOISTER_CURL(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* easy), (multi, easy))
HOISTER_CURL(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
HOISTER_CURL(CURLMcode, curl_multi_timeout, (CURLM * multi, long* milliseconds),
             (multi, milliseconds))
HOISTER_CURL(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* queued), (multi, queued))
HOISTER_CURL(CURLMcode, curl_multi_fdset,
             (CURLM * multi, fd_set* readset, fd_set* writeset, fd_set* errorset, int* highest),
             (multi, readset, writeset, errorset, highest))
HOISTER_CURL(CURLMcode, curl_multi_poll,
             (CURLM * multi, struct curl_waitfd extra[], unsigned int extras, int milliseconds,
              int* ready),
             (multi, extra, extras, milliseconds, ready))
HOISTER_CURL(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* text),
             (list, text))
HOISTER_CURL(void, curl_slist_free_all, (struct curl_slist * list), (list))

// The two with a variable argument: its type follows from the option's number, as libcurl reads
// it.
extern "C" CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    // Looked up at the first call and kept in the static for later ones. The parentheses around
    // the function's name in the definition keep a function-like macro of that name in curl.h from
    // expanding there.
    static const auto real = hoister::clientfunctionas<decltype(&curl_easy_setopt)>(
        hoister::clientlibrary::curl, "curl_easy_setopt");
    va_list arguments;
    va_start(arguments, option);
    CURLcode result = CURLE_OK;
    // The ranges ascend, so the first bound above the number decides: CURLOPT_NOBODY (44) is read
    // as a long, CURLOPT_URL (10002) as an object pointer, CURLOPT_READFUNCTION (20012) as a
    // function pointer, CURLOPT_INFILESIZE_LARGE (30115) as a curl_off_t.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        // The caller must really pass a long, hence 1L and long(...) at the calls: a plain int
        // read as a long is undefined where their sizes differ.
        result = real(curl, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = real(curl, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = real(curl, option, va_arg(arguments, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        // A type of its own because a long may have 32 bits, too few for the size of a large file.
        result = real(curl, option, va_arg(arguments, curl_off_t));
    } else {
        result = real(curl, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

extern "C" CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    static const auto real = hoister::clientfunctionas<decltype(&curl_easy_getinfo)>(
        hoister::clientlibrary::curl, "curl_easy_getinfo");
    va_list arguments;
    va_start(arguments, info);
    void* const into = va_arg(arguments, void*); // every kind of information comes by pointer
    va_end(arguments);
    // The pointer is already copied out, so ending the list first is fine; the library writes its
    // answer straight into the caller's variable, such as entry in entrypath().
    return real(curl, info, into);
}
