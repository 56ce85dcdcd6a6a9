#include "components/clientlibraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace hoister {

namespace {

struct opened {
    const char* file;
    std::once_flag once;
    void* handle = nullptr;
};

opened& of(clientlibrary library) {
    static opened curl{"libcurl.so.4", {}, nullptr};
    static opened ssh{"libssh.so.4", {}, nullptr};
    return library == clientlibrary::curl ? curl : ssh;
}

[[noreturn]] void broken(const char* what, const char* why) {
    std::fprintf(stderr, "hoister: %s: %s\n", what, why != nullptr ? why : "unknown error");
    std::_Exit(2);
}

void* handleof(clientlibrary library) {
    opened& lib = of(library);
    std::call_once(lib.once, [&lib] {
        // RTLD_LOCAL: its names stay its own, so that the forwarders never stand in for them.
        // RTLD_LAZY, as at a program's start: a function is bound when first called.
        lib.handle = dlopen(lib.file, RTLD_LAZY | RTLD_LOCAL);
        if (lib.handle == nullptr) {
            broken(lib.file, dlerror());
        }
    });
    return lib.handle;
}

} // namespace

void preloadclientlibraries() {
    // Joined when the program ends: it never ends in the middle of opening a library.
    static std::jthread opener([] {
        handleof(clientlibrary::curl);
        handleof(clientlibrary::ssh);
    });
}

void* clientfunction(clientlibrary library, const char* name) {
    void* const function = dlsym(handleof(library), name);
    if (function == nullptr) {
        broken(name, dlerror());
    }
    return function;
}

} // namespace hoister
