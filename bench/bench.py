#!/usr/bin/python3
"""Hoister against the FTP clients users would pick instead.

Started by bench/run.sh, which installs the packages and builds Hoister first. Everything runs on
this machine: a one-off vsftpd on a free loopback port (and a second one inside a private network
namespace whose packets a delay program holds 5 ms each way, and one with TLS switched on there for
the latency-tls workload), a throwaway system user for it,
generated source trees under a temporary directory. Everything it starts or creates is stopped and
removed again, also on failure.

Each client uploads each workload several times; a run counts only when the client exited 0 and
the remote tree equals the source byte for byte. Tables print the median wall time and the rest.
"""

import argparse
import datetime
import errno
import json
import os
import platform
import pwd
import random
import re
import secrets
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

FTP_USER = "hoisterbench"          # the throwaway system user vsftpd logs in
NETNS = "hoisterbench"             # the namespace of the latency workloads
NFQUEUE_NUM = 47                   # the queue the namespace's loopback output goes through
PASV_MIN, PASV_MAX = 20000, 20999  # below the ephemeral range 32768-60999
XATTR_MARK = "user.hoister.sent"   # Hoister's "sent" mark on a source file
STATE_FILE = "/run/hoisterbench.state"  # the working directory and the ids of what it started
EDIT_BYTES = b"<!-- edited for the benchmark -->"[:32]
assert len(EDIT_BYTES) == 32


def log(msg):
    print(msg, flush=True)


def die(msg):
    raise SystemExit("bench: " + msg)


# --------------------------------------------------------------------------------------------
# Running a command and measuring it


class Result:
    def __init__(self, wall, maxrss_kib, rc, out_path):
        self.wall = wall
        self.maxrss_kib = maxrss_kib
        self.rc = rc
        self.out_path = out_path

    def tail(self, n=8):
        try:
            with open(self.out_path, "rb") as f:
                lines = f.read().decode("utf-8", "replace").splitlines()
            return "\n".join("      | " + l for l in lines[-n:])
        except OSError:
            return ""


def run_measured(argv, out_path, env=None, cwd=None, timeout=600, prefix=()):
    """Runs prefix + argv with stdout+stderr to out_path: wall time, peak RSS and exit code.
    Killed after timeout seconds.

    The peak RSS comes from GNU time, which forks argv itself: a child forked straight from this
    Python process would count Python's own pages as its high-water mark until exec."""
    rss_path = out_path + ".rss"
    full = list(prefix) + ["/usr/bin/time", "-q", "-o", rss_path, "-f", "%M %x"] + list(argv)
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(full, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                env=env, cwd=cwd, start_new_session=True)
        timer = threading.Timer(timeout, lambda: _killpg(proc.pid))
        timer.start()
        try:
            while True:
                try:
                    _, status, rusage = os.wait4(proc.pid, 0)
                    break
                except InterruptedError:
                    continue
        finally:
            timer.cancel()
        wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    maxrss = rusage.ru_maxrss
    try:
        with open(rss_path) as f:
            fields = f.read().split()
        maxrss = int(fields[0])
        rc = int(fields[1])
    except (OSError, ValueError, IndexError):
        rc = proc.returncode if proc.returncode else -1
    return Result(wall, maxrss, rc, out_path)


def _killpg(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except OSError:
        pass


def sh(argv, check=True, **kw):
    return subprocess.run(argv, check=check, stdin=subprocess.DEVNULL, **kw)


def quiet(argv):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode


# --------------------------------------------------------------------------------------------
# Source trees


class Tree:
    """A generated source tree: its root, the relative paths of its files and directories."""

    def __init__(self, root, files, dirs):
        self.root = root
        self.files = files      # relative paths
        self.dirs = dirs        # relative paths, parents first
        self.nbytes = sum(os.path.getsize(os.path.join(root, f)) for f in files)


def make_tree(root, dirs, files_per_dir, size, seed, top_files=0):
    """Creates dirs (relative paths, parents first) with files_per_dir files of size bytes each,
    contents pseudo-random from seed."""
    rng = random.Random(seed)
    os.makedirs(root)
    files = []
    for d in dirs:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    targets = [""] * top_files + [d for d in dirs for _ in range(files_per_dir)]
    for i, d in enumerate(targets):
        rel = os.path.join(d, "page%05d.html" % i) if d else "page%05d.html" % i
        with open(os.path.join(root, rel), "wb") as f:
            f.write(rng.randbytes(size) if size else b"")
        files.append(rel)
    return Tree(root, files, list(dirs))


def layered_dirs(top, mid, low):
    """top directories at depth 1, each with mid subdirectories, low of which (in total, spread
    round the mid ones) get one more level: a tree 2-3 levels deep."""
    dirs = []
    mids = []
    for t in range(top):
        dirs.append("d%02d" % t)
        for m in range(mid):
            p = "d%02d/s%02d" % (t, m)
            dirs.append(p)
            mids.append(p)
    for i in range(low):
        dirs.append(mids[i % len(mids)] + "/t%02d" % (i // len(mids)))
    return dirs


def many_small_tree(root, nfiles, ndirs, size=4096, seed=1):
    # ndirs = top + top*2 + low with top = ndirs/5: 40 -> 8 + 16 + 16.
    top = max(1, ndirs // 5)
    mid = 2
    low = ndirs - top - top * mid
    dirs = layered_dirs(top, mid, low)
    assert len(dirs) == ndirs, (len(dirs), ndirs)
    assert nfiles % ndirs == 0
    return make_tree(root, dirs, nfiles // ndirs, size, seed)


def deep_tree(root, nfiles, depth, size=4096):
    dirs = []
    p = ""
    for i in range(depth):
        p = (p + "/" if p else "") + "level%02d" % (i + 1)
        dirs.append(p)
    return make_tree(root, dirs, nfiles // depth, size, seed=3)


def big_tree(root, nbytes):
    os.makedirs(root)
    chunk = 8 << 20
    rng = random.Random(5)
    block = rng.randbytes(chunk)
    with open(os.path.join(root, "big.bin"), "wb") as f:
        written = 0
        n = 0
        while written < nbytes:
            # Vary each chunk a little so no two are alike.
            part = n.to_bytes(8, "little") + block[8:]
            part = part[: nbytes - written]
            f.write(part)
            written += len(part)
            n += 1
    return Tree(root, ["big.bin"], [])


def collection_tree(root, nfiles, ndirs, keep=False):
    """keep: a tree left complete at root by an earlier run (a generated million files take
    minutes) is used as it is; a new one is marked complete beside its root once written."""
    top = 10 if ndirs >= 20 else 1
    sub = ndirs // top - 1
    dirs = []
    for t in range(top):
        dirs.append("c%02d" % t)
        for s in range(sub):
            dirs.append("c%02d/sub%03d" % (t, s))
    assert len(dirs) == ndirs, (len(dirs), ndirs)
    done = root + ".complete"
    if keep and os.path.exists(done) and open(done).read().strip() == "%d %d" % (nfiles, ndirs):
        per = nfiles // ndirs
        tree = Tree.__new__(Tree)
        tree.root, tree.dirs = root, dirs
        tree.files = [os.path.join(d, "page%05d.html" % (i * per + j)) for i, d in enumerate(dirs)
                      for j in range(per)]
        tree.nbytes = 64 * len(tree.files)
        return tree
    if os.path.exists(root):
        shutil.rmtree(root)
    tree = make_tree(root, dirs, nfiles // ndirs, 64, seed=7)
    if keep:
        with open(done, "w") as f:
            f.write("%d %d\n" % (nfiles, ndirs))
    return tree


def fill_record(path, tree, server, port, user, root):
    """A record (Hoister's hoister-record.db, layout version 1) that holds every file of tree as
    published to the destination, settled: what a complete first publish leaves."""
    import sqlite3
    con = sqlite3.connect(path)
    con.executescript("""
        CREATE TABLE destinations (id INTEGER PRIMARY KEY, server TEXT NOT NULL,
            port INTEGER NOT NULL, user TEXT NOT NULL, root TEXT NOT NULL,
            settled INTEGER NOT NULL DEFAULT 0, UNIQUE (server, port, user, root));
        CREATE TABLE files (destination INTEGER NOT NULL REFERENCES destinations (id),
            localpath TEXT NOT NULL, remotepath TEXT NOT NULL, size INTEGER NOT NULL,
            mtimens INTEGER NOT NULL, hash INTEGER, PRIMARY KEY (destination, localpath));
        PRAGMA user_version = 1;
        PRAGMA journal_mode = WAL;
    """)
    dest = con.execute("INSERT INTO destinations (server, port, user, root, settled) "
                       "VALUES (?, ?, ?, ?, 1)", (server, port, user, root)).lastrowid

    def rows():
        for f in tree.files:
            st = os.stat(os.path.join(tree.root, f))
            yield dest, f, root + f, st.st_size, st.st_mtime_ns

    con.executemany("INSERT INTO files (destination, localpath, remotepath, size, mtimens) "
                    "VALUES (?, ?, ?, ?, ?)", rows())
    con.commit()
    con.close()


def copy_tree(tree, dest):
    """A private copy of a tree: same contents and modification times, no extended attributes."""
    os.makedirs(dest)
    for d in tree.dirs:
        os.mkdir(os.path.join(dest, d))
    for f in tree.files:
        s = os.path.join(tree.root, f)
        t = os.path.join(dest, f)
        with open(s, "rb") as a, open(t, "wb") as b:
            b.write(a.read())
        st = os.stat(s)
        os.utime(t, ns=(st.st_atime_ns, st.st_mtime_ns))
    c = Tree.__new__(Tree)
    c.root, c.files, c.dirs, c.nbytes = dest, tree.files, tree.dirs, tree.nbytes
    return c


def strip_marks(tree):
    for f in tree.files:
        try:
            os.removexattr(os.path.join(tree.root, f), XATTR_MARK)
        except OSError as e:
            if e.errno not in (errno.ENODATA, errno.ENOTSUP):
                raise


def edit_files(tree, nfiles, ndirs):
    """Appends 32 bytes to nfiles files spread over ndirs directories (mtime now)."""
    by_dir = {}
    for f in tree.files:
        by_dir.setdefault(os.path.dirname(f), []).append(f)
    dirs = sorted(by_dir)
    step = max(1, len(dirs) // ndirs)
    chosen_dirs = dirs[::step][:ndirs]
    per = nfiles // len(chosen_dirs)
    edited = []
    for d in chosen_dirs:
        for f in by_dir[d][:per]:
            p = os.path.join(tree.root, f)
            with open(p, "ab") as fh:
                fh.write(EDIT_BYTES)
            os.utime(p, None)
            edited.append(f)
    tree.nbytes += len(EDIT_BYTES) * len(edited)
    return edited


def touch_all(tree):
    """Gives every file a new modification time and leaves its bytes: a site generator's rebuild."""
    for f in tree.files:
        os.utime(os.path.join(tree.root, f), None)


def verify(tree, remote_root):
    """None when remote_root holds exactly the tree's directories and files, byte for byte;
    otherwise a short reason."""
    want_files = set(tree.files)
    want_dirs = set()
    for f in tree.files:
        d = os.path.dirname(f)
        while d:
            want_dirs.add(d)
            d = os.path.dirname(d)
    want_dirs.update(tree.dirs)
    got_files, got_dirs = set(), set()
    if not os.path.isdir(remote_root):
        return "remote directory %s missing" % remote_root
    for dirpath, dirnames, filenames in os.walk(remote_root):
        rel = os.path.relpath(dirpath, remote_root)
        rel = "" if rel == "." else rel
        for d in dirnames:
            got_dirs.add(os.path.join(rel, d))
        for f in filenames:
            got_files.add(os.path.join(rel, f))
    if got_files != want_files:
        missing = sorted(want_files - got_files)
        extra = sorted(got_files - want_files)
        return "files differ: %d missing %s, %d extra %s" % (len(missing), missing[:3], len(extra), extra[:3])
    if got_dirs != want_dirs:
        return "directories differ: missing %s, extra %s" % (sorted(want_dirs - got_dirs)[:3],
                                                            sorted(got_dirs - want_dirs)[:3])
    for f in tree.files:
        a, b = os.path.join(tree.root, f), os.path.join(remote_root, f)
        if os.path.getsize(a) != os.path.getsize(b):
            return "size differs: %s" % f
        with open(a, "rb") as fa, open(b, "rb") as fb:
            while True:
                x = fa.read(8 << 20)
                y = fb.read(8 << 20)
                if x != y:
                    return "content differs: %s" % f
                if not x:
                    break
    return None


# --------------------------------------------------------------------------------------------
# The FTP server


class Vsftpd:
    """A one-off vsftpd in the foreground, on 127.0.0.1:port, optionally inside a namespace."""

    def __init__(self, work, name, port, user_home, netns=None, tls=None):
        """tls: (certificate file, key file) to switch TLS on as an administrator would (the
        login and every data connection protected, vsftpd's own session rules: a data connection
        must resume its control connection's TLS session); None: plain FTP."""
        self.work = work
        self.name = name
        self.port = port
        self.netns = netns
        self.tls = tls
        self.conf = os.path.join(work, name + ".conf")
        self.logfile = os.path.join(work, name + ".log")
        self.outfile = os.path.join(work, name + ".out")
        self.proc = None
        with open(self.conf, "w") as f:
            f.write("\n".join([
                "listen=YES", "listen_ipv6=NO", "background=NO",
                "listen_address=127.0.0.1", "listen_port=%d" % port,
                "anonymous_enable=NO", "local_enable=YES", "write_enable=YES", "local_umask=022",
                "chroot_local_user=YES", "allow_writeable_chroot=YES",
                "pasv_enable=YES", "pasv_min_port=%d" % PASV_MIN, "pasv_max_port=%d" % PASV_MAX,
                "pasv_address=127.0.0.1", "port_enable=YES",
                # No sandbox namespaces per session: creating them costs more than the session.
                "seccomp_sandbox=NO", "isolate=NO", "isolate_network=NO",
                "log_ftp_protocol=YES", "xferlog_enable=YES", "xferlog_std_format=NO",
                "vsftpd_log_file=%s" % self.logfile, "dual_log_enable=NO", "syslog_enable=NO",
                "pam_service_name=vsftpd", "use_localtime=NO",
                "max_clients=0", "max_per_ip=0", "idle_session_timeout=120",
                "data_connection_timeout=120", "ftpd_banner=bench server",
                "local_root=%s" % user_home,
                ] + (["ssl_enable=YES", "rsa_cert_file=%s" % tls[0],
                      "rsa_private_key_file=%s" % tls[1]] if tls else []) + [""]))
        open(self.logfile, "w").close()

    def prefix(self):
        return ["ip", "netns", "exec", self.netns] if self.netns else []

    def start(self):
        out = open(self.outfile, "wb")
        self.proc = subprocess.Popen(self.prefix() + ["/usr/sbin/vsftpd", self.conf], stdout=out,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        out.close()
        note_state(pid=self.proc.pid)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                die("vsftpd exited at once: " + open(self.outfile).read())
            if self.banner_ok():
                return
            time.sleep(0.2)
        die("vsftpd did not answer on port %d" % self.port)

    def banner_ok(self):
        if self.netns:
            return quiet(self.prefix() + [sys.executable, os.path.abspath(__file__), "--probe-banner",
                                          str(self.port)]) == 0
        return probe_banner(self.port)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.proc = None

    def mark(self):
        return os.path.getsize(self.logfile)

    def commands_since(self, mark):
        """The FTP commands logged since mark, in order (vsftpd writes each before it answers,
        so a client that has exited has all its commands in the log)."""
        with open(self.logfile, "rb") as f:
            f.seek(mark)
            data = f.read().decode("utf-8", "replace")
        return re.findall(r'FTP command: Client "[^"]*", "([^"\n]*)"', data)

    @staticmethod
    def sent(cmds):
        return sum(1 for c in cmds if c.upper().startswith("STOR ") or c.upper().startswith("APPE "))


class Sshd:
    """A one-off OpenSSH server in the foreground on 127.0.0.1:port (optionally inside a
    namespace) for the SFTP workloads: the throwaway user logs in with a throwaway key, and the
    server's own SFTP (internal-sftp) logs every request, so that the requests of each run can be
    counted."""
    ssh = True
    tls = None

    def __init__(self, work, name, port, keys, netns=None):
        self.work = work
        self.name = name
        self.port = port
        self.netns = netns
        self.keys = keys   # (host key, authorized_keys file)
        self.conf = os.path.join(work, name + ".conf")
        self.logfile = os.path.join(work, name + ".log")
        self.sftplog = os.path.join(work, name + "-sftp.log")
        self.wrapper = os.path.join(work, name + "-sftp-server")
        self.proc = None
        # Debian's own sftp-server, as the stock configuration runs it, logging each open, close,
        # mkdir and rename with its path (VERBOSE) where the throwaway user can append.
        with open(self.wrapper, "w") as f:
            f.write("#!/bin/sh\nexec /usr/lib/openssh/sftp-server -e -l VERBOSE 2>>'%s'\n" % self.sftplog)
        os.chmod(self.wrapper, 0o755)
        open(self.sftplog, "w").close()
        os.chmod(self.sftplog, 0o666)
        with open(self.conf, "w") as f:
            f.write("\n".join([
                "ListenAddress 127.0.0.1", "Port %d" % port, "HostKey %s" % keys[0],
                "PidFile none", "UsePAM no", "PasswordAuthentication no",
                "KbdInteractiveAuthentication no", "PubkeyAuthentication yes",
                "AuthorizedKeysFile %s" % keys[1], "StrictModes no", "PrintMotd no",
                "UseDNS no", "MaxSessions 64", "MaxStartups 64:30:128", "LogLevel VERBOSE",
                "Subsystem sftp %s" % self.wrapper, ""]))
        open(self.logfile, "w").close()

    def prefix(self):
        return ["ip", "netns", "exec", self.netns] if self.netns else []

    def start(self):
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)   # its privilege separation directory
        self.proc = subprocess.Popen(self.prefix() + ["/usr/sbin/sshd", "-D", "-f", self.conf, "-E",
                                                      self.logfile],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL)
        note_state(pid=self.proc.pid)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                die("sshd exited at once: " + open(self.logfile).read())
            if quiet(self.prefix() + [sys.executable, os.path.abspath(__file__), "--probe-banner",
                                      str(self.port), "--banner", "SSH-"]) == 0:
                return
            time.sleep(0.2)
        die("sshd did not answer on port %d" % self.port)

    def stop(self):
        Vsftpd.stop(self)

    def mark(self):
        return os.path.getsize(self.sftplog)

    def commands_since(self, mark):
        """The file requests logged since mark (open, close, mkdir, rename, remove...), in order.
        The log is written as each is handled, so a client that has exited has all of them
        there; writes are not logged one by one."""
        with open(self.sftplog, "rb") as f:
            f.seek(mark)
            data = f.read().decode("utf-8", "replace")
        return re.findall(r'^(?:.*?: )?((?:open|close|mkdir|rename|posix-rename|remove|rmdir|opendir|'
                          r'set|sent status|stat|lstat) [^\n]*)', data, re.M)

    @staticmethod
    def sent(cmds):
        # A file opened for writing is one sent.
        return sum(1 for c in cmds if c.startswith("open ") and "WRITE" in c)


def probe_banner(port, banner=b"220"):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.settimeout(3)
            return s.recv(200).startswith(banner)
    except OSError:
        return False


def probe_rtt(port, count):
    """Medians of the TCP connect time and of an FTP NOOP's round trip (logged in as the user and
    password in BENCH_FTP_LOGIN, user:password), in milliseconds."""
    user, password = os.environ["BENCH_FTP_LOGIN"].split(":", 1)

    def reply(f):
        line = f.readline()
        while len(line) > 3 and line[3:4] == b"-":   # multi-line reply
            code = line[:3]
            line = f.readline()
            while line and not (line[:3] == code and line[3:4] == b" "):
                line = f.readline()
        return line

    connects, noops = [], []
    for _ in range(count):
        t0 = time.perf_counter()
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        connects.append((time.perf_counter() - t0) * 1000)
        s.settimeout(10)
        f = s.makefile("rb")
        if not reply(f).startswith(b"220"):
            raise SystemExit("no banner")
        s.sendall(b"USER %s\r\n" % user.encode())
        if not reply(f).startswith(b"331"):
            raise SystemExit("USER refused")
        s.sendall(b"PASS %s\r\n" % password.encode())
        if not reply(f).startswith(b"230"):
            raise SystemExit("PASS refused")
        for _ in range(3):
            t0 = time.perf_counter()
            s.sendall(b"NOOP\r\n")
            line = reply(f)
            noops.append((time.perf_counter() - t0) * 1000)
            if not line.startswith(b"200"):
                raise SystemExit("NOOP answered " + line.decode(errors="replace"))
        s.sendall(b"QUIT\r\n")
        reply(f)
        s.close()
    return {"connect_ms": statistics.median(connects), "noop_ms": statistics.median(noops),
            "connect_all": connects, "noop_all": noops}


def probe_connect(port, count):
    """Median TCP connect time to port, in milliseconds: the round trip where no server-side
    protocol answers (the SFTP workloads' RTT)."""
    connects = []
    for _ in range(count):
        t0 = time.perf_counter()
        with socket.create_connection(("127.0.0.1", port), timeout=10):
            connects.append((time.perf_counter() - t0) * 1000)
        time.sleep(0.05)
    return {"connect_ms": statistics.median(connects), "connect_all": connects}


def probe_tls(port, cafile, count):
    """Medians of the TLS handshake after AUTH TLS, in milliseconds: a full one, and one that
    resumes the session of the connection before (TLS 1.2 at most, as Hoister offers), with
    whether the server resumed it. What a second connection could save by resuming the first
    one's session instead of a full handshake."""
    import ssl
    context = ssl.create_default_context(cafile=cafile)
    context.maximum_version = ssl.TLSVersion.TLSv1_2

    def handshake(session):
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        f = s.makefile("rb")
        if not f.readline().startswith(b"220"):
            raise SystemExit("no banner")
        s.sendall(b"AUTH TLS\r\n")
        if not f.readline().startswith(b"234"):
            raise SystemExit("AUTH TLS refused")
        t0 = time.perf_counter()
        t = context.wrap_socket(s, server_hostname="127.0.0.1", session=session)
        took = (time.perf_counter() - t0) * 1000
        reused, session = t.session_reused, t.session
        t.close()
        return took, reused, session

    full, resumed, reuses = [], [], []
    for _ in range(count):
        took, _, session = handshake(None)
        full.append(took)
        took, reused, _ = handshake(session)
        resumed.append(took)
        reuses.append(reused)
    return {"full_ms": statistics.median(full), "resumed_ms": statistics.median(resumed),
            "resumed_count": sum(reuses), "count": count}


def free_port(lo=21000, hi=21999):
    ports = list(range(lo, hi))
    random.shuffle(ports)
    for p in ports[:200]:
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", p))
                return p
            except OSError:
                continue
    die("no free port in %d-%d" % (lo, hi))


# --------------------------------------------------------------------------------------------
# The clients


class Site:
    """What one run of one client needs: the source copy, the remote directory (as the server's
    user sees it and on disk), a private HOME and a place for files of its own."""

    def __init__(self, bench, tree, slot, server):
        self.bench = bench
        self.tree = tree
        self.server = server
        self.dir = os.path.join(bench.work, "runs", slot)
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.remote = "/" + slot            # as the FTP user sees it (chroot)
        self.remote_disk = os.path.join(bench.ftp_home, slot)
        os.mkdir(self.remote_disk)
        os.chown(self.remote_disk, bench.ftp_uid, bench.ftp_gid)
        self.second_disk = None

    def second_remote(self):
        """A second, empty remote directory beside the first: another destination of the same
        tree. (its remote path, its directory on disk)"""
        self.second_disk = self.remote_disk + "-second"
        os.mkdir(self.second_disk)
        os.chown(self.second_disk, self.bench.ftp_uid, self.bench.ftp_gid)
        return self.remote + "-second", self.second_disk

    def env(self):
        e = dict(os.environ)
        e["HOME"] = self.home
        e["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        e["XDG_DATA_HOME"] = os.path.join(self.home, ".local", "share")
        e["QT_QPA_PLATFORM"] = "offscreen"
        e["LC_ALL"] = "C.UTF-8"
        return e

    def cleanup(self):
        shutil.rmtree(self.remote_disk, ignore_errors=True)
        if self.second_disk:
            shutil.rmtree(self.second_disk, ignore_errors=True)
        shutil.rmtree(self.dir, ignore_errors=True)


class Client:
    name = "?"
    incremental = False   # has a run that sends only what changed
    landed_sub = ""       # where the tree lands below the remote directory
    workloads = None      # the workloads it takes part in; None: all
    skips = ()            # workloads it sits out
    protocols = ("ftp",)  # the sftp-* workloads go to the clients that speak SFTP

    def takes_part(self, workload):
        protocol = "sftp" if workload.startswith("sftp") else "ftp"
        return ((self.workloads is None or workload in self.workloads)
                and workload not in self.skips and protocol in self.protocols)

    def available(self):
        return True

    def prepare(self, site):
        """Untimed set-up of a fresh site (configuration files, local state)."""

    def publish(self, site):
        """argv of the first upload into the empty remote directory."""
        raise NotImplementedError

    def update(self, site):
        """argv of the ordinary run that sends what changed."""
        raise NotImplementedError


class Hoister(Client):
    name = "hoister"
    incremental = True
    protocols = ("ftp", "sftp")

    def __init__(self, exe, profile_tool, connections=None, workloads=None):
        """connections None: Hoister as a user runs it, with its default number of connections
        (named "hoister", the one every ratio compares); a number: that many (named "hoisterN")."""
        self.exe = exe
        self.profile_tool = profile_tool
        self.connections = connections
        self.workloads = workloads
        self.has_connections = False
        if connections is not None:
            self.name = "hoister%d" % connections

    def available(self):
        if not (self.exe and os.access(self.exe, os.X_OK) and self.profile_tool
                and os.access(self.profile_tool, os.X_OK)):
            return False
        # It must run without windows: "--version" goes through the same front end as "--go".
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        try:
            out = subprocess.run([self.exe, "--version"], capture_output=True, stdin=subprocess.DEVNULL,
                                 env=env, timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            return False
        if out.returncode != 0 or b"Hoister" not in out.stdout:
            return False
        # A build with parallel connections is told the number where one is asked for; an older
        # one runs as hoister (one connection) only.
        try:
            out = subprocess.run([self.exe, "--help"], capture_output=True, stdin=subprocess.DEVNULL,
                                 env=env, timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            return False
        self.has_connections = b"--connections" in out.stdout
        return self.connections is None or self.has_connections

    def prepare(self, site):
        self.data = os.path.join(site.dir, "data")
        os.makedirs(self.data)
        os.makedirs(site.env()["XDG_CONFIG_HOME"], exist_ok=True)
        strip_marks(site.tree)
        b = site.bench
        host = "127.0.0.1"
        self.ssh = getattr(site.server, "ssh", False)
        if self.ssh:
            # The server's host key and the throwaway login key, in the settings file Hoister
            # reads from XDG_CONFIG_HOME; the directory through a short link to the user's home
            # (a profile's directory holds 50 characters).
            host = "sftp://127.0.0.1"
            with open(os.path.join(site.env()["XDG_CONFIG_HOME"], "TALLOWMERE Software.ini"), "w") as f:
                f.write("[Config]\nknownhosts=%s\nsshkey=%s\n" % (b.ssh_files["known_hosts"],
                                                                    b.ssh_files["key"]))
        elif site.server.tls:
            # Explicit TLS, the server's certificate checked against the benchmark's authority,
            # named in the settings file Hoister reads from XDG_CONFIG_HOME.
            host = "ftpes://127.0.0.1"
            with open(os.path.join(site.env()["XDG_CONFIG_HOME"], "TALLOWMERE Software.ini"), "w") as f:
                f.write("[Config]\ncafile=%s\n" % b.tls_files[2])
        self.host = host
        self.add_profile(site, "bench", site.remote)

    def add_profile(self, site, name, remote):
        """Writes profile name for the server of site and the remote directory remote (as the
        server's user sees it)."""
        b = site.bench
        remote = (b.short_home + remote if self.ssh else remote) + "/"
        sh([self.profile_tool, self.data, name, self.host, str(site.server.port), FTP_USER,
            b.ftp_password, remote], env=site.env(), stdout=subprocess.DEVNULL)

    def argv(self, site, action="--go", profile="bench"):
        # --in-place: every peer stores straight under the file's name; Hoister's safe replace
        # (a temporary name, then RNFR/RNTO) would cost it two round trips per file they skip.
        # Over SFTP Hoister runs as a user has it, with safe replace: one rename per file.
        argv = [self.exe, action, "--data-dir", self.data, "--profile", profile, "--dir",
                site.tree.root, "--pattern", "*.*", "--pause", "0", "--no-log"]
        if not getattr(self, "ssh", False):
            argv.append("--in-place")
        if self.connections is not None and self.has_connections:
            argv += ["--connections", str(self.connections)]
        return argv

    def publish(self, site):
        return self.argv(site)

    def update(self, site):
        return self.argv(site)


class Sitecopy(Client):
    name = "sitecopy"
    incremental = True

    def prepare(self, site):
        self.rc = os.path.join(site.home, ".sitecopyrc")
        self.store = os.path.join(site.home, ".sitecopy")
        os.mkdir(self.store, 0o700)
        with open(self.rc, "w") as f:
            f.write("site bench\n  server 127.0.0.1\n  port %d\n  protocol ftp\n  username %s\n"
                    "  password %s\n  local %s\n  remote %s\n" % (
                        site.server.port, FTP_USER, site.bench.ftp_password, site.tree.root, site.remote))
        os.chmod(self.rc, 0o600)
        # The state "remote is empty"; the timed run is the --update that follows.
        sh(["sitecopy", "--rcfile=" + self.rc, "--storepath=" + self.store, "--init", "bench"],
           env=site.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def publish(self, site):
        return ["sitecopy", "--rcfile=" + self.rc, "--storepath=" + self.store, "--update", "bench"]

    update = publish


class Weex(Client):
    name = "weex"
    incremental = True

    def prepare(self, site):
        d = os.path.join(site.home, ".weex")
        os.mkdir(d, 0o700)
        rc = os.path.join(d, "weexrc")
        with open(rc, "w") as f:
            f.write("[default]\n\n[bench]\nHostName = 127.0.0.1:%d\nLoginName = %s\nPassword = %s\nSrcDir = %s\n"
                    "DestDir = %s\nSilent = true\nMonochrome = true\nRecordLog = false\n" % (
                        site.server.port, FTP_USER, site.bench.ftp_password, site.tree.root, site.remote))
        os.chmod(rc, 0o600)

    def publish(self, site):
        return ["weex", "bench"]

    update = publish


class Lftp(Client):
    name = "lftp"
    incremental = True
    parallel = ""

    def script(self, site, extra):
        return ("set cmd:fail-exit yes; set cmd:interactive no; set ftp:ssl-allow no; "
                "set net:max-retries 2; set net:timeout 30; set net:reconnect-interval-base 1; "
                "open -u %s,%s -p %d 127.0.0.1; mirror -R %s %s %s %s" % (
                    FTP_USER, site.bench.ftp_password, site.server.port, self.parallel, extra,
                    site.tree.root, site.remote))

    def publish(self, site):
        return ["lftp", "-c", self.script(site, "")]

    def update(self, site):
        return ["lftp", "-c", self.script(site, "--only-newer")]


class Lftp4(Lftp):
    name = "lftp4"
    parallel = "--parallel=4"


class Rclone4(Client):
    """rclone copy with four transfers at once, to an on-the-fly FTP remote set up through its
    environment variables (the password as rclone obscures it)."""
    name = "rclone4"
    incremental = True   # a second copy sends what differs in size (no modification times on FTP)
    obscured = None

    def available(self):
        return shutil.which("rclone") is not None

    def prepare(self, site):
        if Rclone4.obscured is None:
            out = subprocess.run(["rclone", "obscure", site.bench.ftp_password], capture_output=True,
                                 text=True, stdin=subprocess.DEVNULL, check=True)
            Rclone4.obscured = out.stdout.strip()
        self.env = {"RCLONE_CONFIG": os.path.join(site.home, "rclone.conf"),
                    "RCLONE_FTP_HOST": "127.0.0.1", "RCLONE_FTP_PORT": str(site.server.port),
                    "RCLONE_FTP_USER": FTP_USER, "RCLONE_FTP_PASS": Rclone4.obscured}

    def publish(self, site):
        return ["env"] + ["%s=%s" % kv for kv in self.env.items()] + [
            "rclone", "copy", "--transfers", "4", "--retries", "1", "-q", site.tree.root,
            ":ftp:" + site.remote]

    update = publish


class Curl(Client):
    name = "curl"
    # The curl tool waits a whole second now and then before a data connection (see README):
    # with many files that wait, not the protocol, decides its time, so it sits those out.
    skips = ("many-small", "latency", "latency50")

    def prepare(self, site):
        # One process for all files (multiple upload-file/url pairs), so the connection is reused.
        self.cfg = os.path.join(site.dir, "curl.cfg")
        with open(self.cfg, "w") as f:
            f.write('user = "%s:%s"\nftp-create-dirs\nsilent\nshow-error\n' % (FTP_USER, site.bench.ftp_password))
            for rel in site.tree.files:
                f.write('upload-file = "%s"\nurl = "ftp://127.0.0.1:%d%s/%s"\n' % (
                    os.path.join(site.tree.root, rel), site.server.port, site.remote, rel))

    def publish(self, site):
        return ["curl", "--disable", "--config", self.cfg]


class Ncftpput(Client):
    name = "ncftpput"
    landed_sub = "site"   # ncftpput -R puts the directory itself below the remote directory

    def publish(self, site):
        assert os.path.basename(site.tree.root) == "site"
        return ["ncftpput", "-R", "-V", "-P", str(site.server.port), "-u", FTP_USER, "-p",
                site.bench.ftp_password, "127.0.0.1", site.remote, site.tree.root]


# The SFTP peers. Each logs in as the throwaway user with the throwaway key and checks the
# server's host key against the benchmark's known_hosts file.


def ssh_options(bench):
    return ["-o", "BatchMode=yes", "-o", "UserKnownHostsFile=" + bench.ssh_files["known_hosts"],
            "-o", "StrictHostKeyChecking=yes", "-o", "IdentitiesOnly=yes",
            "-i", bench.ssh_files["key"]]


class SftpBatch(Client):
    """OpenSSH's own sftp, one connection, a batch file with put -r."""
    name = "sftp-b"
    protocols = ("sftp",)
    landed_sub = "site"   # put -r into an existing directory puts the directory below it

    def prepare(self, site):
        self.batch = os.path.join(site.dir, "batch")
        with open(self.batch, "w") as f:
            f.write('put -r "%s" "%s"\n' % (site.tree.root, site.remote_disk))

    def publish(self, site):
        return ["sftp", "-q", "-b", self.batch, "-P", str(site.server.port)] + ssh_options(site.bench) + [
            "%s@127.0.0.1" % FTP_USER]


class Scp(Client):
    name = "scp"
    protocols = ("sftp",)
    workloads = ("sftp-big",)
    landed_sub = "site"

    def publish(self, site):
        return ["scp", "-q", "-r", "-P", str(site.server.port)] + ssh_options(site.bench) + [
            site.tree.root, "%s@127.0.0.1:%s" % (FTP_USER, site.remote_disk)]


class LftpSftp4(Client):
    """lftp mirror -R with four files at once over sftp://, through ssh."""
    name = "lftp4-sftp"
    protocols = ("sftp",)

    def publish(self, site):
        program = "ssh -a -x " + " ".join(ssh_options(site.bench))
        return ["lftp", "-c",
                "set cmd:fail-exit yes; set cmd:interactive no; set net:max-retries 2; "
                "set net:timeout 30; set sftp:connect-program '%s'; open -u %s, -p %d sftp://127.0.0.1; "
                "mirror -R --parallel=4 %s %s" % (program, FTP_USER, site.server.port, site.tree.root,
                                                   site.remote_disk)]


class RcloneSftp4(Client):
    """rclone copy with four transfers at once to an on-the-fly sftp remote, as it comes (it
    runs a checksum command on the server after each file when the server lets it)."""
    name = "rclone4-sftp"
    protocols = ("sftp",)

    def available(self):
        return shutil.which("rclone") is not None

    def publish(self, site):
        b = site.bench
        env = {"RCLONE_CONFIG": os.path.join(site.home, "rclone.conf"), "RCLONE_SFTP_HOST": "127.0.0.1",
               "RCLONE_SFTP_PORT": str(site.server.port), "RCLONE_SFTP_USER": FTP_USER,
               "RCLONE_SFTP_KEY_FILE": b.ssh_files["key"],
               "RCLONE_SFTP_KNOWN_HOSTS_FILE": b.ssh_files["known_hosts"]}
        return ["env"] + ["%s=%s" % kv for kv in env.items()] + [
            "rclone", "copy", "--transfers", "4", "--retries", "1", "-q", site.tree.root,
            ":sftp:" + site.remote_disk]


# --------------------------------------------------------------------------------------------
# Measurements and tables


class Sample:
    def __init__(self, res, commands, sent):
        self.wall = res.wall
        self.maxrss_kib = res.maxrss_kib
        self.commands = commands
        self.sent = sent


class Cell:
    """All runs of one client on one workload."""

    def __init__(self):
        self.samples = []
        self.failures = []

    def ok(self):
        return bool(self.samples)

    def median_wall(self):
        return statistics.median(s.wall for s in self.samples)

    def median_sample(self):
        # The sample whose time is the (lower) median, for its command and file counts.
        ordered = sorted(self.samples, key=lambda s: s.wall)
        return ordered[(len(ordered) - 1) // 2]

    def peak_mib(self):
        return max(s.maxrss_kib for s in self.samples) / 1024.0


def fmt(x, digits=2):
    if x is None:
        return "-"
    if x >= 1000:
        return "%.0f" % x
    if x >= 100:
        return "%.1f" % x
    return ("%." + str(digits) + "f") % x


def print_table(title, cells, nfiles, nbytes, order, note="", rtt_ms=None, sent_label=False):
    log("")
    log("== " + title)
    if note:
        log("   " + note)
    head = ["client", "runs", "median s", "files/s", "MB/s", "cmds/file", "files sent", "peak MiB",
            "hoister/client"]
    if rtt_ms:
        head.insert(6, "RTTs/file")
    rows = [head]
    h = cells.get("hoister")
    hw = h.median_wall() if h and h.ok() else None
    for name in order:
        c = cells.get(name)
        if c is None:
            continue
        if not c.ok():
            reason = c.failures[0] if c.failures else "not run"
            rows.append([name, "0/%d" % len(c.failures), "FAILED: " + reason[:90]])
            continue
        m = c.median_wall()
        s = c.median_sample()
        sent = s.sent
        per = (len(s.commands) / sent) if sent else None
        row = [name, "%d/%d" % (len(c.samples), len(c.samples) + len(c.failures)), "%.3f" % m,
               fmt(sent / m if sent else None, 0) if sent else "-",
               fmt(nbytes / m / 1e6 if sent else None),
               fmt(per) if per is not None else "%d cmds" % len(s.commands),
               str(sent), fmt(c.peak_mib(), 1),
               fmt(hw / m) if hw is not None else "-"]
        if rtt_ms:
            row.insert(6, fmt(m * 1000 / max(sent, 1) / rtt_ms, 1) if sent else "-")
        rows.append(row)
    widths = [max(len(r[i]) for r in rows if i < len(r)) for i in range(len(head))]
    for r in rows:
        if len(r) == 3:
            log("   " + r[0].ljust(widths[0]) + "  " + r[1].ljust(widths[1]) + "  " + r[2])
        else:
            log("   " + "  ".join(v.rjust(widths[i]) if i else v.ljust(widths[i]) for i, v in enumerate(r)))


# --------------------------------------------------------------------------------------------
# The benchmark


class Bench:
    def __init__(self, args):
        self.args = args
        self.quick = args.quick
        self.runs = args.runs or (1 if args.quick else 5)
        self.work = None
        self.servers = []
        self.user_made = False
        self.netns_made = False
        self.delay_proc = None
        self.results = {}
        self.rtt = {}   # per latency workload
        self.seq = 0

    # ---- set-up and tear-down

    def setup(self):
        self.work = tempfile.mkdtemp(prefix="hoister-bench.", dir=self.args.tmpdir)
        os.chmod(self.work, 0o755)
        log("bench: working in %s; load average %.2f %.2f %.2f" % ((self.work,) + os.getloadavg()))
        self.ftp_home = os.path.join(self.work, "ftp")
        remove_stale()
        note_state(work=self.work)
        self.ftp_password = secrets.token_hex(8)
        sh(["useradd", "--system", "--no-create-home", "--home-dir", self.ftp_home, "--shell", "/bin/sh",
            "--comment", "Hoister benchmark (temporary)", FTP_USER])
        self.user_made = True
        # A SHA-512 hash: the default (yescrypt) makes every login cost a noticeable CPU time.
        subprocess.run(["chpasswd", "-c", "SHA512"], input=("%s:%s\n" % (FTP_USER, self.ftp_password)).encode(), check=True)
        pw = pwd.getpwnam(FTP_USER)
        self.ftp_uid, self.ftp_gid = pw.pw_uid, pw.pw_gid
        os.mkdir(self.ftp_home)
        os.chown(self.ftp_home, self.ftp_uid, self.ftp_gid)
        os.makedirs(os.path.join(self.work, "runs"))
        os.makedirs(os.path.join(self.work, "data"))
        self.server = Vsftpd(self.work, "vsftpd", free_port(), self.ftp_home)
        self.servers.append(self.server)
        self.server.start()
        log("bench: vsftpd on 127.0.0.1:%d, passive ports %d-%d" % (self.server.port, PASV_MIN, PASV_MAX))

    def teardown(self):
        for s in self.servers:
            try:
                s.stop()
            except Exception as e:  # keep tearing down
                log("bench: stopping vsftpd: %s" % e)
        self.stop_netns()
        if getattr(self, "short_home", None) and os.path.islink(self.short_home):
            os.unlink(self.short_home)
        if self.user_made:
            quiet(["userdel", FTP_USER])
            self.user_made = False
        if self.work and not self.args.keep:
            shutil.rmtree(self.work, ignore_errors=True)
        try:
            os.unlink(STATE_FILE)
        except OSError:
            pass

    def start_netns(self, delay_ms):
        quiet(["ip", "netns", "del", NETNS])
        sh(["ip", "netns", "add", NETNS])
        self.netns_made = True
        ns = ["ip", "netns", "exec", NETNS]
        sh(ns + ["ip", "link", "set", "lo", "up"])
        # Back-to-back runs leave many sockets in TIME_WAIT: let the namespace (only) keep them.
        sh(ns + ["sysctl", "-q", "-w", "net.ipv4.tcp_max_tw_buckets=1048576"])
        sh(ns + ["iptables", "-A", "OUTPUT", "-o", "lo", "-j", "NFQUEUE", "--queue-num", str(NFQUEUE_NUM)])
        errpath = os.path.join(self.work, "nfqdelay.err")
        self.delay_err = open(errpath, "wb")
        # Real-time priority: the held packets must go out on time even while the machine is busy.
        self.delay_proc = subprocess.Popen(
            ns + ["chrt", "--fifo", "10", self.args.nfqdelay, str(NFQUEUE_NUM), str(delay_ms), "3600"],
            stdout=subprocess.PIPE, stderr=self.delay_err, stdin=subprocess.DEVNULL)
        note_state(pid=self.delay_proc.pid)
        line = self.delay_proc.stdout.readline()
        if line.strip() != b"ready":
            die("the delay program did not start: " + open(errpath).read())

    def stop_netns(self):
        if self.delay_proc and self.delay_proc.poll() is None:
            self.delay_proc.terminate()
            try:
                self.delay_proc.wait(10)
            except subprocess.TimeoutExpired:
                self.delay_proc.kill()
                self.delay_proc.wait()
        if self.delay_proc:
            self.delay_err.close()
            txt = open(os.path.join(self.work, "nfqdelay.err")).read().strip()
            if txt:
                log("bench: " + txt)
        self.delay_proc = None
        if self.netns_made:
            quiet(["ip", "netns", "del", NETNS])
            self.netns_made = False

    def probe_env(self):
        e = dict(os.environ)
        e["BENCH_FTP_LOGIN"] = "%s:%s" % (FTP_USER, self.ftp_password)
        return e

    # ---- clients

    def clients(self):
        all_clients = [
            Hoister(self.args.hoister, self.args.profile_tool),
            Hoister(self.args.hoister, self.args.profile_tool, 1),
            Hoister(self.args.hoister, self.args.profile_tool, 4),
            # Eight connections only where round trips are what counts.
            Hoister(self.args.hoister, self.args.profile_tool, 8,
                    workloads=("latency", "latency50", "latency-tls", "sftp-latency")),
            Sitecopy(), Weex(), Lftp(), Lftp4(), Rclone4(), Curl(), Ncftpput(),
            SftpBatch(), LftpSftp4(), RcloneSftp4(), Scp(),
        ]
        out = []
        for c in all_clients:
            if self.args.clients and c.name not in self.args.clients:
                continue
            if not c.available():
                log("bench: %s is not available: it is left out" % c.name)
                continue
            out.append(c)
        return out

    # ---- one measured step

    def measured(self, client, site, argv, server, prefix, timeout, label, remote_disk=None):
        mark = server.mark()
        out = os.path.join(site.dir, "%s.out" % label)
        # Untimed: what the previous run left for the disk is written now, so that no client
        # pays for the write-back of the one before it (hundreds of MiB after a big file).
        os.sync()
        res = run_measured(argv, out, env=site.env(), cwd=site.dir, timeout=timeout, prefix=prefix)
        cmds = server.commands_since(mark)
        sent = server.sent(cmds)
        if res.rc != 0:
            return None, "exit %d" % res.rc, res
        why = verify(site.tree, os.path.join(remote_disk or site.remote_disk, client.landed_sub))
        if why:
            return None, why, res
        return Sample(res, cmds, sent), None, res

    def record(self, workload, client, sample, why, res):
        cell = self.results.setdefault(workload, {}).setdefault(client.name, Cell())
        if sample:
            cell.samples.append(sample)
            log("   %-10s %-22s %8.3f s  %5d cmds  %5d sent  %7.1f MiB" % (
                client.name, workload, sample.wall, len(sample.commands), sample.sent,
                sample.maxrss_kib / 1024.0))
        else:
            cell.failures.append(why)
            log("   %-10s %-22s FAILED (%s) after %.3f s" % (client.name, workload, why, res.wall))
            log(res.tail())

    def new_site(self, client, tree, workload, i, server):
        self.seq += 1
        slot = "%s-%s-%d-%d" % (client.name, workload, i, self.seq)
        src = os.path.join(self.work, "runs", slot + "-src", "site")
        copy = copy_tree(tree, src) if tree.copy_per_run else tree
        site = Site(self, copy, slot, server)
        site.src_parent = os.path.dirname(src) if tree.copy_per_run else None
        client.prepare(site)
        return site

    def drop_site(self, site):
        site.cleanup()
        if site.src_parent:
            shutil.rmtree(site.src_parent, ignore_errors=True)

    def publish_and_update(self, clients, tree, prefix_name, server, ns_prefix, timeout, edits,
                           rebuild=False):
        """For each run and client: publish the tree into an empty directory (timed); for clients
        with an incremental mode, then edit files, run again (timed) and run once more with
        nothing edited (timed); with rebuild, then touch every file (same bytes), edit as many
        again and run once more (timed): a site generator's rebuild; and for Hoister, then
        publish the same tree to a second, empty directory (timed): another destination, which
        gets every file whatever the first one got."""
        clients = [c for c in clients if c.takes_part(prefix_name)]
        for i in range(self.runs):
            # Each round starts with another client, so that none always runs first (cold caches)
            # or right after the same neighbour.
            shift = i % len(clients) if clients else 0
            for client in clients[shift:] + clients[:shift]:
                site = self.new_site(client, tree, prefix_name, i, server)
                try:
                    sample, why, res = self.measured(client, site, client.publish(site), server, ns_prefix,
                                                     timeout, "publish")
                    self.record(prefix_name, client, sample, why, res)
                    if sample is None or not client.incremental or edits is None:
                        continue
                    # A user edits later than the last publish: let the clock move past its second.
                    time.sleep(1.1)
                    edit_files(site.tree, *edits)
                    sample, why, res = self.measured(client, site, client.update(site), server, ns_prefix,
                                                     timeout, "update")
                    self.record(prefix_name + "/incremental", client, sample, why, res)
                    if sample is None:
                        continue
                    sample, why, res = self.measured(client, site, client.update(site), server, ns_prefix,
                                                     timeout, "nochange")
                    self.record(prefix_name + "/no-change", client, sample, why, res)
                    if sample is None or not rebuild:
                        continue
                    time.sleep(1.1)
                    touch_all(site.tree)
                    edit_files(site.tree, *edits)
                    sample, why, res = self.measured(client, site, client.update(site), server, ns_prefix,
                                                     timeout, "rebuild")
                    self.record(prefix_name + "/rebuild", client, sample, why, res)
                    if sample is None or not isinstance(client, Hoister):
                        continue
                    remote, disk = site.second_remote()
                    client.add_profile(site, "second", remote)
                    sample, why, res = self.measured(client, site, client.argv(site, profile="second"),
                                                     server, ns_prefix, timeout, "second", remote_disk=disk)
                    self.record(prefix_name + "/second-destination", client, sample, why, res)
                finally:
                    self.drop_site(site)

    # ---- workloads

    def run(self):
        q = self.quick
        clients = self.clients()
        order = [c.name for c in clients]
        names = {c.name: c for c in clients}
        wl = set(self.args.workloads or ["many-small", "tiny", "big", "deep", "latency", "latency50",
                                         "latency-tls", "collection", "collection-1m", "sftp-many-small",
                                         "sftp-latency", "sftp-big", "watch", "hash-touched"])
        data = os.path.join(self.work, "data")
        timeout = self.args.timeout
        self.sizes = {}

        if "many-small" in wl:
            nfiles, ndirs = (200, 10) if q else (2000, 40)
            tree = many_small_tree(os.path.join(data, "many-small", "site"), nfiles, ndirs)
            tree.copy_per_run = True
            self.sizes["many-small"] = (len(tree.files), tree.nbytes)
            self.sizes["many-small/incremental"] = (20, 20 * (4096 + 32))
            self.sizes["many-small/no-change"] = (0, 0)
            log("\nbench: many-small: %d files of 4 KiB in %d directories, then incremental "
                "(20 files in 10 directories edited) and no-change" % (nfiles, ndirs))
            self.sizes["many-small/rebuild"] = (20, 20 * (4096 + 64))
            self.sizes["many-small/second-destination"] = (nfiles, nfiles * 4096 + 20 * 64)
            self.publish_and_update(clients, tree, "many-small", self.server, [], timeout, (20, 10),
                                    rebuild=True)
            shutil.rmtree(os.path.dirname(tree.root))

        if "tiny" in wl:
            tree = make_tree(os.path.join(data, "tiny", "site"), [], 0, 1024, seed=3, top_files=1)
            tree.copy_per_run = True
            self.sizes["tiny"] = (1, tree.nbytes)
            log("\nbench: tiny: one file of 1 KiB (start-up, login and one STOR)")
            self.publish_and_update(clients, tree, "tiny", self.server, [], timeout, None)
            shutil.rmtree(os.path.dirname(tree.root))

        if "big" in wl:
            nbytes = (32 if q else 512) << 20
            tree = big_tree(os.path.join(data, "big", "site"), nbytes)
            tree.copy_per_run = False
            self.sizes["big"] = (1, nbytes)
            log("\nbench: big: one file of %d MiB" % (nbytes >> 20))
            self.publish_and_update(clients, tree, "big", self.server, [], timeout, None)
            shutil.rmtree(os.path.dirname(tree.root))

        if "deep" in wl:
            tree = deep_tree(os.path.join(data, "deep", "site"), 200, 20)
            tree.copy_per_run = True
            self.sizes["deep"] = (len(tree.files), tree.nbytes)
            log("\nbench: deep: 200 files in a chain of 20 nested directories")
            self.publish_and_update(clients, tree, "deep", self.server, [], timeout, None)
            shutil.rmtree(os.path.dirname(tree.root))

        if "latency" in wl:
            nfiles, ndirs, edits = (40, 4, (4, 4)) if q else (200, 10, (20, 10))
            self.latency("latency", nfiles, ndirs, edits, self.args.delay_ms, clients, timeout)

        if "latency50" in wl:
            # Only the first publish: at 50 ms every round trip of every client costs five times
            # as much, and the first publish already shows who pays how many.
            nfiles, ndirs = (40, 4) if q else (200, 10)
            self.latency("latency50", nfiles, ndirs, None, self.args.slow_delay_ms, clients, timeout)

        if "latency-tls" in wl:
            # The latency workload's first publish over ftpes://, Hoister alone (at 1, 4 and 8
            # connections): what TLS costs it, one full handshake per connection included.
            nfiles, ndirs = (40, 4) if q else (200, 10)
            self.latency("latency-tls", nfiles, ndirs, None, self.args.delay_ms,
                         [c for c in clients if isinstance(c, Hoister)], timeout, tls=True)

        if "sftp-many-small" in wl or "sftp-big" in wl:
            sshd = self.start_sshd("sshd", free_port(22000, 22999))
            if "sftp-many-small" in wl:
                nfiles, ndirs = (200, 10) if q else (2000, 40)
                tree = many_small_tree(os.path.join(data, "sftp-many-small", "site"), nfiles, ndirs)
                tree.copy_per_run = True
                self.sizes["sftp-many-small"] = (len(tree.files), tree.nbytes)
                log("\nbench: sftp-many-small: %d files of 4 KiB in %d directories over SFTP to OpenSSH"
                    % (nfiles, ndirs))
                self.publish_and_update(clients, tree, "sftp-many-small", sshd, [], timeout, None)
                shutil.rmtree(os.path.dirname(tree.root))
            if "sftp-big" in wl:
                nbytes = (32 if q else 512) << 20
                tree = big_tree(os.path.join(data, "sftp-big", "site"), nbytes)
                tree.copy_per_run = False
                self.sizes["sftp-big"] = (1, nbytes)
                log("\nbench: sftp-big: one file of %d MiB over SFTP to OpenSSH" % (nbytes >> 20))
                self.publish_and_update(clients, tree, "sftp-big", sshd, [], timeout, None)
                shutil.rmtree(os.path.dirname(tree.root))
            sshd.stop()
            self.servers.remove(sshd)

        if "sftp-latency" in wl:
            nfiles, ndirs = (40, 4) if q else (200, 10)
            self.sftp_latency("sftp-latency", nfiles, ndirs, self.args.delay_ms, clients, timeout)

        if "watch" in wl:
            self.watch(names.get("hoister"), timeout)

        for key, sizes in (("collection", ((5000, 50), (100000, 1000))),
                           ("collection-1m", ((50000, 500), (1000000, 10000)))):
            if key not in wl:
                continue
            nfiles, ndirs = sizes[0] if q else sizes[1]
            kept = self.args.trees
            base = os.path.join(kept, key) if kept else os.path.join(data, key)
            log("\nbench: %s: %d files in %d directories%s" % (
                key, nfiles, ndirs, " (kept in %s)" % base if kept else ""))
            tree = collection_tree(os.path.join(base, "site-%d" % nfiles), nfiles, ndirs, keep=bool(kept))
            self.sizes[key] = (nfiles, tree.nbytes)
            self.collection_dirs = getattr(self, "collection_dirs", {})
            self.collection_dirs[key] = ndirs
            # The no-change run against a full record, where the record's look-ups of every
            # file show: at both sizes, so that the million-file figure has its like to compare.
            self.collection(tree, names.get("hoister"), key, nochange=True)
            if not kept:
                shutil.rmtree(base)

        if "hash-touched" in wl:
            nfiles, ndirs = (5000, 50) if q else (100000, 1000)
            log("\nbench: hash-touched: generating %d files in %d directories" % (nfiles, ndirs))
            tree = collection_tree(os.path.join(data, "hash-touched", "site"), nfiles, ndirs)
            self.sizes["hash-touched"] = (nfiles, tree.nbytes)
            self.hash_touched(tree, names.get("hoister"))
            shutil.rmtree(os.path.dirname(tree.root))

        self.report(order)

    # ---- --watch

    def watch(self, hoister, timeout):
        """--watch, Hoister alone: how long a save takes to reach the server (median of 20 saves,
        one batch each, on the loopback server and at the namespace's RTT); what the batch's own
        connection costs (a one-file --go, whose connection and login are all that a connection
        kept open between batches would save); the wake-ups of an idle watch over 60 s; a watch's
        start on the collection tree against a dry run of it; a dry run with a big excluded
        node_modules/ against one without."""
        if not hoister:
            log("bench: watch: Hoister is not available")
            return
        q = self.quick
        data = os.path.join(self.work, "data", "watch")
        cells = self.results.setdefault("watch", {})
        tree = many_small_tree(os.path.join(data, "site"), 50, 5, seed=11)
        tree.copy_per_run = True
        self.sizes["watch"] = (1, 4096)
        log("\nbench: watch: 20 saves of one file of a published site of 50 files, each awaited on "
            "the server; then 60 s idle")
        self.watch_saves(hoister, tree, "", self.server, [], timeout, cells, idle=True)
        if self.args.nfqdelay:
            self.start_netns(self.args.delay_ms)
            ns_server = Vsftpd(self.work, "vsftpd-netns", 2121, self.ftp_home, netns=NETNS)
            self.servers.append(ns_server)
            ns_server.start()
            probe = subprocess.run(["ip", "netns", "exec", NETNS, sys.executable, os.path.abspath(__file__),
                                    "--probe-rtt", str(ns_server.port)], capture_output=True,
                                   stdin=subprocess.DEVNULL, env=self.probe_env())
            if probe.returncode == 0:
                self.rtt["watch"] = json.loads(probe.stdout)
                log("bench: watch: each packet held %s ms: RTT measured %.2f ms (TCP connect)" % (
                    self.args.delay_ms, self.rtt["watch"]["connect_ms"]))
            self.watch_saves(hoister, tree, "rtt ", ns_server, ["ip", "netns", "exec", NETNS],
                             timeout, cells, idle=False)
            ns_server.stop()
            self.servers.remove(ns_server)
            self.stop_netns()
        shutil.rmtree(tree.root)

        # Start-up: the walk and, for the watch, a watch on every directory. A pattern that names
        # nothing keeps both from sending; the watch's time ends with its "Watching" line.
        nfiles, ndirs = (5000, 50) if q else (100000, 1000)
        log("bench: watch: generating %d files in %d directories" % (nfiles, ndirs))
        big = collection_tree(os.path.join(data, "collection"), nfiles, ndirs)
        modules = os.path.join(data, "with-modules")
        for i in range(self.runs):
            site = Site(self, big, "watch-start-%d" % i, self.server)
            hoister.prepare(site)
            argv = hoister.argv(site, "--dry-run")
            argv[argv.index("--pattern") + 1] = "*.nothing"
            res = run_measured(argv, os.path.join(site.dir, "dry.out"), env=site.env(), cwd=site.dir,
                               timeout=timeout)
            self.watch_sample(cells, "dry-run (pattern naming nothing)", res.wall if res.rc == 0 else None,
                              "exit %d" % res.rc)
            wargv = list(argv)
            wargv[wargv.index("--dry-run")] = "--watch"
            self.watch_sample(cells, "watch start (same)", self.watch_start(wargv, site, timeout), "no start")
            site.cleanup()
        # node_modules/: the same tree with 50,000 more files below a directory the rules leave out.
        log("bench: watch: the same tree with an excluded node_modules/")
        shutil.copytree(big.root, os.path.join(modules, "site"), symlinks=True)
        with_root = os.path.join(modules, "site")
        make_tree(os.path.join(with_root, "node_modules"),
                  ["p%03d" % i for i in range(50 if q else 500)], 100, 64, seed=12)
        for root in (big.root, with_root):
            with open(os.path.join(root, ".hoisterignore"), "w") as f:
                f.write("node_modules/\n")
        for i in range(self.runs):
            for label, root in (("dry-run", big.root), ("dry-run with node_modules/", with_root)):
                t = Tree.__new__(Tree)
                t.root, t.files, t.dirs, t.nbytes = root, big.files, big.dirs, big.nbytes
                site = Site(self, t, "watch-modules-%d-%d" % (i, len(label)), self.server)
                hoister.prepare(site)
                res = run_measured(hoister.argv(site, "--dry-run"), os.path.join(site.dir, "dry.out"),
                                   env=site.env(), cwd=site.dir, timeout=timeout)
                with open(res.out_path, "rb") as f:
                    m = re.findall(rb"(\d+) files would be transferred", f.read())
                ok = res.rc == 0 and m and int(m[-1]) == len(big.files)
                self.watch_sample(cells, label, res.wall if ok else None, "exit %d, %s listed" % (
                    res.rc, m[-1].decode() if m else "none"))
                site.cleanup()
        shutil.rmtree(data, ignore_errors=True)

    def watch_sample(self, cells, name, value, why):
        cell = cells.setdefault(name, Cell())
        if value is None:
            cell.failures.append(why)
            log("   watch %-34s FAILED (%s)" % (name, why))
        else:
            cell.samples.append(Sample(Result(value, 0, 0, ""), [], 0))
            log("   watch %-34s %8.3f s" % (name, value))

    def watch_start(self, argv, site, timeout):
        """Seconds from the start of a watch to its "Watching" line; None if it never came."""
        err = os.path.join(site.dir, "watch-start.err")
        with open(err, "wb") as e:
            start = time.perf_counter()
            proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=e, stdin=subprocess.DEVNULL,
                                    env=site.env(), cwd=site.dir, start_new_session=True)
            note_state(pid=proc.pid)
            took = None
            while time.perf_counter() - start < timeout and proc.poll() is None:
                if b"Watching " in open(err, "rb").read():
                    took = time.perf_counter() - start
                    break
                time.sleep(0.002)
            proc.terminate()
            try:
                proc.wait(30)
            except subprocess.TimeoutExpired:
                _killpg(proc.pid)
                proc.wait()
        return took

    def watch_saves(self, hoister, tree, label, server, prefix, timeout, cells, idle):
        site = self.new_site(hoister, tree, "watch", 0, server)
        try:
            sh(list(prefix) + hoister.argv(site), env=site.env(), cwd=site.dir, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL)
            out_path, err_path = os.path.join(site.dir, "watch.out"), os.path.join(site.dir, "watch.err")
            with open(out_path, "wb") as out, open(err_path, "wb") as err:
                proc = subprocess.Popen(list(prefix) + hoister.argv(site, "--watch"), stdout=out, stderr=err,
                                        stdin=subprocess.DEVNULL, env=site.env(), cwd=site.dir,
                                        start_new_session=True)
            note_state(pid=proc.pid)

            def batches():
                return len(re.findall(rb"(?m)^\d\d:\d\d:\d\d \d+ files transferred", open(out_path, "rb").read()))

            def wait(cond, limit):
                end = time.perf_counter() + limit
                while time.perf_counter() < end and proc.poll() is None:
                    if cond():
                        return True
                    time.sleep(0.002)
                return cond()

            try:
                if not wait(lambda: b"Watching " in open(err_path, "rb").read(), timeout):
                    self.watch_sample(cells, label + "save-to-server", None, "the watch did not start")
                    return
                rel = tree.files[len(tree.files) // 2]
                local, remote = os.path.join(site.tree.root, rel), os.path.join(site.remote_disk, rel)
                for k in range(20):
                    seen = batches()
                    body = b"saved %d %s\n" % (k, secrets.token_hex(8).encode())
                    start = time.perf_counter()
                    with open(local, "wb") as f:
                        f.write(body)

                    def landed():
                        try:
                            with open(remote, "rb") as f:
                                return f.read() == body
                        except OSError:
                            return False
                    ok = wait(landed, 60)
                    took = time.perf_counter() - start
                    self.watch_sample(cells, label + "save-to-server", took if ok else None, "not on the server")
                    # The batch's own line ends it; the next save starts a batch of its own.
                    wait(lambda: batches() > seen, 60)
                if idle:
                    time.sleep(3)
                    before = context_switches(proc.pid)
                    time.sleep(60)
                    after = context_switches(proc.pid)
                    self.watch_sample(cells, "idle wake-ups in 60 s", float(after - before), "")
                # A batch's connection and login: a one-file run from the process's start.
                with open(local, "ab") as f:
                    f.write(b"go\n")
                proc.terminate()
                proc.wait(30)
                if proc.returncode != 0:
                    log("bench: watch ended with %d: %s" % (proc.returncode, open(err_path).read()[-400:]))
                res = run_measured(hoister.argv(site), os.path.join(site.dir, "go.out"), env=site.env(),
                                   cwd=site.dir, timeout=timeout, prefix=prefix)
                self.watch_sample(cells, label + "one-file --go", res.wall if res.rc == 0 else None,
                                  "exit %d" % res.rc)
            finally:
                if proc.poll() is None:
                    _killpg(proc.pid)
                    proc.wait()
        finally:
            self.drop_site(site)

    def start_sshd(self, name, port, netns=None):
        if not getattr(self, "ssh_files", None):
            # A throwaway host key and login key; known_hosts names the host key for both the
            # plain and the namespace's server (both on 127.0.0.1, their own ports).
            d = os.path.join(self.work, "ssh")
            os.makedirs(d)
            files = {n: os.path.join(d, n) for n in ("hostkey", "key", "authorized_keys", "known_hosts")}
            for path in (files["hostkey"], files["key"]):
                sh(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "hoister-bench", "-f", path])
            shutil.copy(files["key"] + ".pub", files["authorized_keys"])
            self.short_home = "/tmp/hb.%s" % secrets.token_hex(3)
            os.symlink(self.ftp_home, self.short_home)
            os.chmod(files["authorized_keys"], 0o644)
            self.ssh_files = files
        hostkey = open(self.ssh_files["hostkey"] + ".pub").read().split()[:2]
        with open(self.ssh_files["known_hosts"], "a") as f:
            f.write("[127.0.0.1]:%d %s %s\n" % (port, hostkey[0], hostkey[1]))
        server = Sshd(self.work, name, port, (self.ssh_files["hostkey"], self.ssh_files["authorized_keys"]),
                      netns=netns)
        self.servers.append(server)
        server.start()
        log("bench: sshd on 127.0.0.1:%d%s" % (port, " in the namespace" if netns else ""))
        return server

    def sftp_latency(self, name, nfiles, ndirs, delay_ms, clients, timeout):
        """The latency workload over SFTP: the first publish of many small files to an OpenSSH
        server inside the namespace whose packets are held delay_ms each way."""
        data = os.path.join(self.work, "data")
        tree = many_small_tree(os.path.join(data, name, "site"), nfiles, ndirs, seed=2)
        tree.copy_per_run = True
        self.sizes[name] = (len(tree.files), tree.nbytes)
        self.start_netns(delay_ms)
        server = self.start_sshd("sshd-netns", 2222, netns=NETNS)
        probe = subprocess.run(["ip", "netns", "exec", NETNS, sys.executable, os.path.abspath(__file__),
                                "--probe-connect", str(server.port)], capture_output=True,
                               stdin=subprocess.DEVNULL)
        if probe.returncode != 0:
            die("measuring the round-trip time failed: " + probe.stderr.decode(errors="replace"))
        self.rtt[name] = json.loads(probe.stdout)
        log("\nbench: %s: %d files in %d directories over SFTP, each packet held %s ms: RTT measured "
            "%.2f ms (TCP connect)" % (name, nfiles, ndirs, delay_ms, self.rtt[name]["connect_ms"]))
        self.publish_and_update(clients, tree, name, server, ["ip", "netns", "exec", NETNS],
                                max(timeout, 900), None)
        server.stop()
        self.servers.remove(server)
        self.stop_netns()
        shutil.rmtree(os.path.dirname(tree.root))

    def make_certificates(self):
        """A throwaway authority and an RSA server certificate for 127.0.0.1 (vsftpd's default
        ciphers want RSA): (certificate, key, authority)."""
        d = os.path.join(self.work, "tls")
        os.makedirs(d)
        ca, cakey = os.path.join(d, "ca.pem"), os.path.join(d, "ca.key")
        cert, key, csr = (os.path.join(d, n) for n in ("server.pem", "server.key", "server.csr"))
        ext = os.path.join(d, "server.ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n")
        for argv in (
                ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cakey, "-out", ca,
                 "-days", "2", "-subj", "/CN=Hoister bench authority",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
                ["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                 "-subj", "/CN=127.0.0.1"],
                ["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", cakey, "-CAcreateserial",
                 "-out", cert, "-days", "2", "-extfile", ext]):
            sh(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return cert, key, ca

    def latency(self, name, nfiles, ndirs, edits, delay_ms, clients, timeout, tls=False):
        """many-small cut down, run inside the namespace whose packets are held delay_ms each
        way; then, with edits, incremental and no-change. With tls, published over ftpes:// to
        a second vsftpd there with TLS on (the plain one measures the RTT, which needs a login
        in the clear)."""
        data = os.path.join(self.work, "data")
        tree = many_small_tree(os.path.join(data, name, "site"), nfiles, ndirs, seed=2)
        tree.copy_per_run = True
        self.sizes[name] = (len(tree.files), tree.nbytes)
        if edits:
            self.sizes[name + "/incremental"] = (edits[0], edits[0] * (4096 + 32))
            self.sizes[name + "/no-change"] = (0, 0)
        self.start_netns(delay_ms)
        ns_server = Vsftpd(self.work, "vsftpd-netns", 2121, self.ftp_home, netns=NETNS)
        self.servers.append(ns_server)
        ns_server.start()
        run_server = ns_server
        if tls:
            if not getattr(self, "tls_files", None):
                self.tls_files = self.make_certificates()
            run_server = Vsftpd(self.work, "vsftpd-netns-tls", 2122, self.ftp_home, netns=NETNS,
                                tls=self.tls_files[:2])
            self.servers.append(run_server)
            run_server.start()
            probe = subprocess.run(["ip", "netns", "exec", NETNS, sys.executable, os.path.abspath(__file__),
                                    "--probe-tls", str(run_server.port), self.tls_files[2]],
                                   capture_output=True, stdin=subprocess.DEVNULL)
            if probe.returncode == 0:
                self.tls_handshakes = json.loads(probe.stdout)
                log("bench: %s: TLS handshake at the login, medians of %d: full %.2f ms, resuming "
                    "the connection before's session %.2f ms (resumed %d of %d)" % (
                        name, self.tls_handshakes["count"], self.tls_handshakes["full_ms"],
                        self.tls_handshakes["resumed_ms"], self.tls_handshakes["resumed_count"],
                        self.tls_handshakes["count"]))
            else:
                log("bench: measuring the TLS handshakes failed: " + probe.stderr.decode(errors="replace"))
        probe = subprocess.run(["ip", "netns", "exec", NETNS, sys.executable, os.path.abspath(__file__),
                                "--probe-rtt", str(ns_server.port)], capture_output=True,
                               stdin=subprocess.DEVNULL, env=self.probe_env())
        if probe.returncode != 0:
            die("measuring the round-trip time failed: " + probe.stderr.decode(errors="replace"))
        rtt = json.loads(probe.stdout)
        self.rtt[name] = rtt
        log("\nbench: %s: %d files in %d directories%s, each packet held %s ms: RTT measured "
            "%.2f ms (TCP connect), %.2f ms (FTP NOOP)" % (
                name, nfiles, ndirs, " and incremental (%d files edited)" % edits[0] if edits else "",
                delay_ms, rtt["connect_ms"], rtt["noop_ms"]))
        self.publish_and_update(clients, tree, name, run_server, ["ip", "netns", "exec", NETNS],
                                max(timeout, 900), edits)
        probe = subprocess.run(["ip", "netns", "exec", NETNS, sys.executable, os.path.abspath(__file__),
                                "--probe-rtt", str(ns_server.port)], capture_output=True,
                               stdin=subprocess.DEVNULL, env=self.probe_env())
        if probe.returncode == 0:
            after = json.loads(probe.stdout)
            rtt["after"] = after
            log("bench: RTT after the %s runs: %.2f ms (connect), %.2f ms (NOOP)" % (
                name, after["connect_ms"], after["noop_ms"]))
        for server in {ns_server, run_server}:
            server.stop()
            self.servers.remove(server)
        self.stop_netns()
        shutil.rmtree(os.path.dirname(tree.root))

    def collection(self, tree, hoister, key="collection", nochange=False):
        cells = self.results.setdefault(key, {})
        for i in range(self.runs):
            d = os.path.join(self.work, "runs", "find-%s-%d" % (key, i))
            os.makedirs(d)
            res = run_measured(["sh", "-c", 'find "$1" -type f | wc -l', "sh", tree.root],
                               os.path.join(d, "out"), timeout=600)
            count = open(res.out_path).read().strip()
            cell = cells.setdefault("find | wc -l", Cell())
            if res.rc == 0 and count == str(len(tree.files)):
                cell.samples.append(Sample(res, [], len(tree.files)))
                log("   find | wc -l  %8.3f s  %s files  %.1f MiB" % (res.wall, count, res.maxrss_kib / 1024))
            else:
                cell.failures.append("exit %d, counted %s" % (res.rc, count))
            if hoister:
                site = Site(self, tree, "%s-%d" % (key, i), self.server)
                hoister.prepare(site)
                mark = self.server.mark()
                res = run_measured(hoister.argv(site, "--dry-run"), os.path.join(site.dir, "out"),
                                   env=site.env(), cwd=site.dir, timeout=self.args.timeout)
                cmds = self.server.commands_since(mark)
                cell = cells.setdefault("hoister --dry-run", Cell())
                with open(res.out_path, "rb") as f:
                    m = re.findall(rb"(\d+) files would be transferred", f.read())
                listed = int(m[-1]) if m else -1
                if res.rc == 0 and listed == len(tree.files) and not cmds:
                    cell.samples.append(Sample(res, cmds, len(tree.files)))
                    log("   hoister --dry-run %8.3f s  %d cmds  %.1f MiB" % (res.wall, len(cmds),
                                                                            res.maxrss_kib / 1024))
                else:
                    cell.failures.append("exit %d, %d files listed, %d FTP commands" % (res.rc, listed, len(cmds)))
                    log("   hoister --dry-run FAILED (exit %d)" % res.rc)
                    log(res.tail())
                if nochange:
                    self.collection_nochange(tree, hoister, site, cells)
                site.cleanup()

    def collection_nochange(self, tree, hoister, site, cells):
        """A no-change --go against a record that holds every file, as a published site's
        everyday run. A first publish of a million files to the loopback server would take long,
        so the rows are written straight into a new record (in its layout: the destination,
        settled, and one row per file with its remote path, size and modification time, as a
        run writes them), and one untimed --go before the timed one sets the files' marks. Both
        must send nothing and connect to nothing."""
        fill_record(os.path.join(hoister.data, "hoister-record.db"), tree, "127.0.0.1",
                    site.server.port, FTP_USER, site.remote + "/")
        cell = cells.setdefault("hoister --go (no change)", Cell())
        for timed in (False, True):
            mark = self.server.mark()
            res = run_measured(hoister.argv(site), os.path.join(site.dir, "out-go"),
                               env=site.env(), cwd=site.dir, timeout=self.args.timeout)
            cmds = self.server.commands_since(mark)
            if res.rc != 0 or cmds:
                cell.failures.append("exit %d, %d FTP commands" % (res.rc, len(cmds)))
                log("   hoister --go (no change) FAILED (exit %d, %d FTP commands)" % (res.rc, len(cmds)))
                log(res.tail())
                return
            if timed:
                cell.samples.append(Sample(res, cmds, 0))
                log("   hoister --go (no change) %8.3f s  %.1f MiB" % (res.wall, res.maxrss_kib / 1024))

    def hash_touched(self, tree, hoister):
        """The collection tree published once (untimed), then in each run every file touched (a
        new time, the same bytes) and Hoister's ordinary run, which must read and hash them all
        and send none, beside `find -newer` listing the touched files and one xxhsum (XXH3, the
        hash Hoister keeps) hashing them, one process each; and Hoister's run once more with
        nothing touched, which shows what the hashing adds to a run that reads nothing."""
        cells = self.results.setdefault("hash-touched", {})
        if not hoister:
            cells.setdefault("hoister touched", Cell()).failures.append("Hoister is not available")
            return
        site = Site(self, tree, "hash-touched", self.server)
        hoister.prepare(site)
        res = run_measured(hoister.argv(site), os.path.join(site.dir, "publish.out"), env=site.env(),
                           cwd=site.dir, timeout=max(self.args.timeout, 1800))
        # The server's tree is compared with the source once, after the runs (reading 200,000
        # files takes long).
        why = ("exit %d" % res.rc) if res.rc else None
        if why:
            cells.setdefault("hoister touched", Cell()).failures.append("the first publish: " + why)
            log("   hash-touched: the first publish FAILED (%s)" % why)
            log(res.tail())
            site.cleanup()
            return
        log("   hash-touched: published %d files in %.1f s (untimed)" % (len(tree.files), res.wall))
        stamp = os.path.join(site.dir, "stamp")
        # Relative names from the tree's root keep the list short, and a larger stack lets one
        # xxhsum take all of them (-x: xargs fails rather than start a second one; the kernel
        # caps the arguments at 6 MiB whatever the stack).
        baseline = ('cd "$1" && ulimit -s 262144 && find . -type f -newer "$2" -print0 | '
                    'xargs -0 -x -s 6000000 xxhsum -H3')
        for i in range(self.runs):
            with open(stamp, "w"):
                pass
            time.sleep(1.1)   # the touch falls in a later second than the record's times
            touch_all(tree)
            os.sync()
            steps = [("find -newer + xxhsum", None), ("hoister touched", True)]
            for name, _ in steps[i % 2:] + steps[:i % 2]:
                cell = cells.setdefault(name, Cell())
                out = os.path.join(site.dir, "%s-%d.out" % (name.split()[0], i))
                if name.startswith("find"):
                    res = run_measured(["bash", "-c", baseline, "bash", tree.root, stamp], out,
                                       timeout=self.args.timeout)
                    with open(out, "rb") as f:
                        hashed = sum(1 for line in f if re.search(rb"XXH3 \(.*\) = [0-9a-f]{16}$", line))
                    ok = res.rc == 0 and hashed == len(tree.files)
                    why = "exit %d, %d files hashed" % (res.rc, hashed)
                    cmds = []
                else:
                    mark = self.server.mark()
                    res = run_measured(hoister.argv(site), out, env=site.env(), cwd=site.dir,
                                       timeout=self.args.timeout)
                    cmds = self.server.commands_since(mark)
                    stored = self.server.sent(cmds)
                    ok = res.rc == 0 and stored == 0
                    why = "exit %d, %d files sent" % (res.rc, stored)
                if ok:
                    cell.samples.append(Sample(res, cmds, len(tree.files)))
                    log("   %-22s %8.3f s  %.1f MiB" % (name, res.wall, res.maxrss_kib / 1024))
                else:
                    cell.failures.append(why)
                    log("   %-22s FAILED (%s)" % (name, why))
                    log(res.tail())
            # Nothing touched since: the same run reads no file's bytes.
            mark = self.server.mark()
            res = run_measured(hoister.argv(site), os.path.join(site.dir, "untouched-%d.out" % i),
                               env=site.env(), cwd=site.dir, timeout=self.args.timeout)
            cmds = self.server.commands_since(mark)
            cell = cells.setdefault("hoister untouched", Cell())
            if res.rc == 0 and self.server.sent(cmds) == 0:
                cell.samples.append(Sample(res, cmds, 0))
                log("   %-22s %8.3f s  %.1f MiB" % ("hoister untouched", res.wall, res.maxrss_kib / 1024))
            else:
                cell.failures.append("exit %d, %d files sent" % (res.rc, self.server.sent(cmds)))
        why = verify(tree, site.remote_disk)
        if why:
            cells["hoister touched"].failures.append("after the runs: " + why)
            cells["hoister touched"].samples.clear()
        site.cleanup()

    # ---- the report

    def report(self, order):
        R = self.results
        log("")
        log("bench: %s, %d cores, kernel %s, loopback, %s; %d run(s) each, median wall time" % (
            cpu_model(), os.cpu_count(), platform.release(), vsftpd_version(), self.runs))
        log("bench: packages: " + package_versions())
        log("bench: load average at the end %.2f %.2f %.2f (other work on the machine blurs the figures)"
            % os.getloadavg())
        titles = [
            ("many-small", "many-small: first publish into an empty directory", None),
            ("many-small/incremental", "incremental: 20 files edited (in 10 directories) of the published tree", None),
            ("many-small/no-change", "no-change: the published tree, nothing edited", None),
            ("many-small/rebuild", "rebuild: every file touched (same bytes), 20 of them edited", None),
            ("many-small/second-destination", "second-destination: the same tree to a second, empty "
             "directory (Hoister only)", None),
            ("tiny", "tiny: one file of 1 KiB (start-up and login)", None),
            ("big", "big: one file", None),
            ("deep", "deep: 200 files in a chain of 20 nested directories", None),
            ("latency", "latency: first publish at the measured RTT", "rtt"),
            ("latency/incremental", "latency incremental: files edited, at the measured RTT", "rtt"),
            ("latency/no-change", "latency no-change, at the measured RTT", "rtt"),
            ("latency50", "latency50: first publish at the measured RTT of about 50 ms", "rtt"),
            ("latency-tls", "latency-tls: first publish over ftpes:// (vsftpd with TLS) at the measured RTT",
             "rtt"),
            ("sftp-many-small", "sftp-many-small: first publish over SFTP to OpenSSH (Hoister with safe replace)",
             None),
            ("sftp-big", "sftp-big: one file over SFTP", None),
            ("sftp-latency", "sftp-latency: first publish over SFTP at the measured RTT", "rtt"),
        ]
        for key, title, rtt in titles:
            if key not in R:
                continue
            nfiles, nbytes = self.sizes[key]
            note = "%d files, %.1f MB" % (nfiles, nbytes / 1e6) if nfiles else ""
            measured = self.rtt.get(key.split("/")[0]) if rtt else None
            rtt_ms = measured["connect_ms"] if measured else None
            if rtt_ms:
                note += ("; " if note else "") + ("RTT %.2f ms (connect), %s ms (NOOP); RTTs/file = "
                                                  "median s per file / RTT (connect)" % (
                                                      measured["connect_ms"],
                                                      fmt(measured.get("noop_ms"))))
            print_table(title, R[key], nfiles, nbytes, order, note=note, rtt_ms=rtt_ms)
        for key in ("collection", "collection-1m"):
            if key not in R:
                continue
            nfiles, nbytes = self.sizes[key]
            log("")
            log("== %s: %d files in %d directories, listing only%s" % (
                key, nfiles, self.collection_dirs[key],
                "; the no-change --go against a full record" if key == "collection-1m" else ""))
            cells = R[key]
            fw = cells["find | wc -l"].median_wall() if cells.get("find | wc -l") and cells["find | wc -l"].ok() else None
            for name, c in cells.items():
                if not c.ok():
                    log("   %-18s FAILED: %s" % (name, c.failures[0] if c.failures else ""))
                    continue
                m = c.median_wall()
                log("   %-18s  runs %d  median %.3f s  %9.0f files/s  peak %.1f MiB%s" % (
                    name, len(c.samples), m, nfiles / m, c.peak_mib(),
                    ("  ratio to find %.2f" % (m / fw)) if fw and name != "find | wc -l" else ""))

        def to_find(key, name="hoister --dry-run"):
            c = R.get(key, {})
            h, f = c.get(name), c.get("find | wc -l")
            if h and f and h.ok() and f.ok():
                return "%.2f" % (h.median_wall() / f.median_wall())
            return "n/a"

        if "hash-touched" in R:
            nfiles, nbytes = self.sizes["hash-touched"]
            log("")
            log("== hash-touched: %d files of 64 bytes, every one touched (same bytes)" % nfiles)
            cells = R["hash-touched"]
            base = cells.get("find -newer + xxhsum")
            bw = base.median_wall() if base and base.ok() else None
            for name, c in cells.items():
                if not c.ok():
                    log("   %-22s FAILED: %s" % (name, c.failures[0] if c.failures else ""))
                    continue
                m = c.median_wall()
                log("   %-22s runs %d  median %.3f s  peak %.1f MiB%s" % (
                    name, len(c.samples), m, c.peak_mib(),
                    ("  ratio to find + xxhsum %.2f" % (m / bw)) if bw and name != "find -newer + xxhsum" else ""))

        def ratio(key, other):
            c = R.get(key, {})
            h, o = c.get("hoister"), c.get(other)
            if h and o and h.ok() and o.ok():
                return "%.2f" % (h.median_wall() / o.median_wall())
            return "n/a"

        def rtt_per_file(name="hoister", key="latency"):
            # Round trips per file: divided by the TCP connect time, a round trip that no
            # server-side work stretches, as a NOOP's answer may be.
            c = R.get(key, {}).get(name)
            if c and c.ok() and self.rtt.get(key):
                s = c.median_sample()
                return "%.1f" % (c.median_wall() * 1000 / max(s.sent, 1) / self.rtt[key]["connect_ms"])
            return "n/a"

        def pair(key, mine, other):
            c = R.get(key, {})
            h, o = c.get(mine), c.get(other)
            if h and o and h.ok() and o.ok():
                return "%.2f" % (h.median_wall() / o.median_wall())
            return "n/a"

        def to_best(key):
            # Hoister's time as a share of the fastest other client that ended with the same
            # server tree (a failed run has no sample).
            c = R.get(key, {})
            h = c.get("hoister")
            others = [o.median_wall() for n, o in c.items() if not n.startswith("hoister") and o.ok()]
            if h and h.ok() and others:
                return "%.2f" % (h.median_wall() / min(others))
            return "n/a"

        def sent(key, name="hoister"):
            c = R.get(key, {}).get(name)
            return "%d" % c.median_sample().sent if c and c.ok() else "n/a"

        def rate_of_fastest(key):
            # Hoister's rate as a share of the fastest other client's (1.00: as fast).
            c = R.get(key, {})
            h = c.get("hoister")
            others = [o.median_wall() for n, o in c.items() if not n.startswith("hoister") and o.ok()]
            if h and h.ok() and others:
                return "%.2f" % (min(others) / h.median_wall())
            return "n/a"

        summary = {k: {n: {"walls": [s.wall for s in c.samples], "commands": [len(s.commands) for s in c.samples],
                           "sent": [s.sent for s in c.samples], "maxrss_kib": [s.maxrss_kib for s in c.samples],
                           "failures": c.failures} for n, c in v.items()} for k, v in R.items()}
        if self.args.json:
            with open(self.args.json, "w") as f:
                json.dump({"date": datetime.datetime.now().isoformat(timespec="seconds"), "quick": self.quick,
                           "runs": self.runs, "rtt": self.rtt, "sizes": self.sizes, "results": summary,
                           "tls_handshakes": getattr(self, "tls_handshakes", None)}, f, indent=1)
            log("\nbench: raw figures in %s" % self.args.json)
        log("")
        log("bench: many-small hoister/sitecopy=%s hoister/curl=%s big hoister/curl=%s incremental "
            "hoister/sitecopy=%s hoister/lftp=%s rtt-per-file=%s rtt-per-file-4=%s rtt-per-file-8=%s "
            "hoister4/lftp4=%s hoister4/rclone4=%s incremental-rtt hoister/sitecopy=%s "
            "no-change hoister/sitecopy=%s tiny hoister/curl=%s rtt-per-file-1=%s "
            "big rate/fastest=%s tls rtt-per-file-1=%s rtt-per-file-4=%s rtt-per-file-8=%s "
            "rebuild hoister/best=%s rebuild sent=%s second-destination sent=%s "
            "hash-touched hoister/find+xxhsum=%s" % (
                ratio("many-small", "sitecopy"), ratio("many-small", "curl"), ratio("big", "curl"),
                ratio("many-small/incremental", "sitecopy"), ratio("many-small/incremental", "lftp"),
                rtt_per_file(), rtt_per_file("hoister4"), rtt_per_file("hoister8"),
                pair("many-small", "hoister4", "lftp4"), pair("many-small", "hoister4", "rclone4"),
                ratio("latency/incremental", "sitecopy"), ratio("many-small/no-change", "sitecopy"),
                ratio("tiny", "curl"), rtt_per_file("hoister1"), rate_of_fastest("big"),
                rtt_per_file("hoister1", "latency-tls"), rtt_per_file("hoister", "latency-tls"),
                rtt_per_file("hoister8", "latency-tls"), to_best("many-small/rebuild"),
                sent("many-small/rebuild"), sent("many-small/second-destination"),
                pair("hash-touched", "hoister touched", "find -newer + xxhsum")))
        log("bench: collection hoister/find=%s collection-1m hoister/find=%s "
            "collection no-change/find=%s collection-1m no-change/find=%s" % (
                to_find("collection"), to_find("collection-1m"),
                to_find("collection", "hoister --go (no change)"),
                to_find("collection-1m", "hoister --go (no change)")))
        log("bench: sftp-rtt-per-file=%s sftp-rtt-per-file-1=%s sftp-rtt-per-file-8=%s "
            "sftp hoister/best=%s sftp-big rate/fastest=%s" % (
                rtt_per_file("hoister", "sftp-latency"), rtt_per_file("hoister1", "sftp-latency"),
                rtt_per_file("hoister8", "sftp-latency"), to_best("sftp-many-small"),
                rate_of_fastest("sftp-big")))

        w = R.get("watch", {})

        def wmed(name, digits=3):
            c = w.get(name)
            return ("%." + str(digits) + "f") % c.median_wall() if c and c.ok() else "n/a"

        def wratio(a, b):
            ca, cb = w.get(a), w.get(b)
            if ca and cb and ca.ok() and cb.ok():
                return "%.2f" % (ca.median_wall() / cb.median_wall())
            return "n/a"

        if w:
            log("bench: watch save-to-server=%s one-file-go=%s save-to-server-rtt=%s one-file-go-rtt=%s "
                "idle-wakeups-60s=%s start/dry-run=%s node_modules/dry-run=%s" % (
                    wmed("save-to-server"), wmed("one-file --go"), wmed("rtt save-to-server"),
                    wmed("rtt one-file --go"), wmed("idle wake-ups in 60 s", 0),
                    wratio("watch start (same)", "dry-run (pattern naming nothing)"),
                    wratio("dry-run with node_modules/", "dry-run")))

def context_switches(pid):
    """Voluntary and involuntary context switches of every thread of pid so far: each is a
    wake-up."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def cpu_model():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.machine()


def package_versions():
    names = ["sitecopy", "weex", "lftp", "rclone", "curl", "ncftp", "vsftpd", "openssh-server"]
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version}\n"] + names, capture_output=True, text=True)
    return ", ".join(out.stdout.strip().splitlines())


def vsftpd_version():
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "vsftpd"], capture_output=True, text=True)
    return "vsftpd " + out.stdout.split("-")[0] if out.returncode == 0 else "vsftpd"


def note_state(work=None, pid=None):
    """Keeps the working directory and the ids of the servers and delay program in STATE_FILE, so
    that a later run can clean up after one that was killed hard."""
    try:
        with open(STATE_FILE) as f:
            state = json.load(f)
    except (OSError, ValueError):
        state = {"work": None, "pids": []}
    if work is not None:
        state = {"work": work, "pids": []}
    if pid is not None:
        state["pids"].append(pid)
    with open(STATE_FILE, "w") as f:
        json.dump(state, f)


def remove_stale():
    """Leftovers of an earlier run that was killed before it could clean up: its processes (by
    the ids it noted, and only while they still run our programs), its namespace, its user and
    its working directory."""
    try:
        with open(STATE_FILE) as f:
            state = json.load(f)
    except (OSError, ValueError):
        state = None
    if state:
        work = state.get("work") or ""
        for pid in state.get("pids", []):
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    cmd = f.read().decode(errors="replace")
            except OSError:
                continue
            if (work and work in cmd) or "nfqdelay" in cmd:
                try:
                    os.kill(pid, signal.SIGTERM)
                except OSError:
                    pass
        if work.startswith(tempfile.gettempdir()) and "hoister-bench." in work:
            shutil.rmtree(work, ignore_errors=True)
        try:
            os.unlink(STATE_FILE)
        except OSError:
            pass
    if os.path.exists("/run/netns/" + NETNS):
        quiet(["ip", "netns", "del", NETNS])
    try:
        pw = pwd.getpwnam(FTP_USER)
        if "Hoister benchmark" in pw.pw_gecos:
            if quiet(["userdel", FTP_USER]) != 0:
                time.sleep(1)
                quiet(["userdel", "--force", FTP_USER])
    except KeyError:
        pass


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="small trees and one run each, for development")
    ap.add_argument("--runs", type=int, default=0, help="runs per client and workload (default 5, quick 1)")
    ap.add_argument("--hoister", default="", help="the hoister executable (left out when missing)")
    ap.add_argument("--profile-tool", default="", help="the benchprofile helper")
    ap.add_argument("--nfqdelay", default="", help="the packet delay program")
    ap.add_argument("--delay-ms", default="5", help="how long each packet is held in the latency workload")
    ap.add_argument("--slow-delay-ms", default="25", help="how long each packet is held in the latency50 workload")
    ap.add_argument("--clients", nargs="*", help="only these clients")
    ap.add_argument("--workloads", nargs="*",
                    help="only these workloads: many-small tiny big deep latency latency50 latency-tls watch "
                         "collection collection-1m sftp-many-small sftp-latency sftp-big hash-touched")
    ap.add_argument("--trees", default="",
                    help="keep the collection workloads' trees in this directory and use them "
                         "again on later runs (the million-file tree takes minutes to write)")
    ap.add_argument("--timeout", type=int, default=600, help="seconds before one client run is killed")
    ap.add_argument("--tmpdir", default=None, help="where the temporary directory goes")
    ap.add_argument("--json", default="", help="write the raw figures here")
    ap.add_argument("--keep", action="store_true", help="keep the temporary directory")
    ap.add_argument("--probe-banner", type=int, help=argparse.SUPPRESS)
    ap.add_argument("--banner", default="220", help=argparse.SUPPRESS)
    ap.add_argument("--probe-connect", type=int, help=argparse.SUPPRESS)
    ap.add_argument("--probe-rtt", type=int, help=argparse.SUPPRESS)
    ap.add_argument("--probe-tls", nargs=2, metavar=("PORT", "CAFILE"), help=argparse.SUPPRESS)
    ap.add_argument("--cleanup-stale", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    for name in ("hoister", "profile_tool", "nfqdelay", "json", "trees"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))

    if args.probe_banner:
        sys.exit(0 if probe_banner(args.probe_banner, args.banner.encode()) else 1)
    if args.probe_connect:
        print(json.dumps(probe_connect(args.probe_connect, 20)))
        return
    if args.probe_rtt:
        print(json.dumps(probe_rtt(args.probe_rtt, 10)))
        return
    if args.probe_tls:
        print(json.dumps(probe_tls(int(args.probe_tls[0]), args.probe_tls[1], 20)))
        return
    if args.cleanup_stale:
        remove_stale()
        return
    if os.geteuid() != 0:
        die("run as root (it creates a system user and a network namespace)")
    if not args.nfqdelay and (not args.workloads or
                              {"latency", "latency50", "latency-tls", "sftp-latency"} & set(args.workloads)):
        die("--nfqdelay is needed for the latency workloads")

    bench = Bench(args)

    def on_signal(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    try:
        bench.setup()
        bench.run()
    except KeyboardInterrupt:
        log("bench: interrupted")
        sys.exit(130)
    finally:
        bench.teardown()


if __name__ == "__main__":
    main()
