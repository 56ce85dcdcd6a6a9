// Built into the test programs of a ThreadSanitizer build only (HOISTER_TSAN).
//
// QProcess (the tests' servers) starts its child with clone(CLONE_VM | CLONE_VFORK): the child
// runs in the parent's memory until it execs. gcc 12's ThreadSanitizer does not intercept clone,
// so the child's calls into intercepted functions (close, dup2, execve) go through the runtime
// on the starting thread's own state, and the parent wakes with that state spoiled: the locks it
// takes afterwards go unseen, and std::mutex-guarded accesses it shares with other threads are
// reported as races. Starting those children with fork(), which ThreadSanitizer handles, keeps
// the parent's state its own; the child has a copy of the memory instead of a share, which is
// all a child that only sets itself up and execs needs.

#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list rest;
    va_start(rest, arg);
    pid_t* parenttid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childtid = va_arg(rest, pid_t*);
    va_end(rest);

    constexpr int vfork = CLONE_VM | CLONE_VFORK;
    constexpr int handled = vfork | CLONE_PIDFD | CSIGNAL;
    if ((flags & vfork) == vfork && (flags & ~handled) == 0 && (flags & CSIGNAL) == SIGCHLD) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(fn(arg));
        }
        if (pid > 0 && (flags & CLONE_PIDFD) != 0) {
            // clone hands the pidfd back through the parent's tid pointer.
            const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (pidfd < 0) {
                return -1; // errno set; the child execs and is reaped as any orphan
            }
            *reinterpret_cast<int*>(parenttid) = pidfd;
        }
        return pid;
    }

    using clonefunction = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<clonefunction>(dlsym(RTLD_NEXT, "clone"));
    return next(fn, stack, flags, arg, parenttid, tls, childtid);
}
