#!/usr/bin/python3
"""Loopback FTP server for Hoister's tests and demos.

Serves one user from one root directory on 127.0.0.1, passive mode, binary transfers. Every
command line received is written to the --log file at once (the PASS argument masked), so a test
can read what a client really sent. Faults are injected by options:

  --refuse-cwd PATH        550 for CWD to PATH (absolute, may repeat)
  --refuse-command CMD     500 for every CMD, as if the server did not know it ("EPSV")
  --refuse-mkd             550 for every MKD
  --refuse-mkd-name NAME   550 for MKD of a directory called NAME (may repeat)
  --fail-stor NAME         550 for STOR of a file called NAME; nothing is kept (may repeat)
  --drop-after N           after answering the Nth command, send 421 and close the control
                           connection (once)
  --drop-on CMD            the first time CMD arrives, close the control connection unanswered
  --stall-after N          after the Nth command, stop answering commands (connection stays open)
  --stall-on CMD           never answer CMD (may repeat)
  --stall-data             accept uploads' data connections but never read from them

Commands are counted over the server's life, across connections. Start it with /usr/bin/python3
(Debian's pyftpdlib lives there). SIGTERM or SIGINT stops it cleanly.

Demo: /usr/bin/python3 ftpserver.py --root /tmp/site --port 2121 --user demo --password demo
"""

import argparse
import os
import posixpath
import signal
import sys

# pyftpdlib imports pyOpenSSL for its TLS handler when it can, which costs most of the start-up
# and shut-down time. Plain FTP does not need it.
sys.modules.setdefault("OpenSSL", None)

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


class stalleddtp(DTPHandler):
    """Data channel that takes an upload's connection and then reads nothing."""

    def enable_receiving(self, type, cmd):
        DTPHandler.enable_receiving(self, type, cmd)
        self.modify_ioloop_events(0)


class faultyhandler(FTPHandler):
    """FTPHandler that logs every command line and applies the configured faults."""

    # Set from the command line before the server starts.
    commandlog = None
    refusecwd = frozenset()
    refusecommands = frozenset()
    refuseallmkd = False
    refusemkdnames = frozenset()
    failstornames = frozenset()
    dropafter = 0
    dropon = None
    stallafter = 0
    stallon = frozenset()

    # Shared by every connection.
    commandcount = 0
    dropped = False

    # A refused login is answered at once: tests try wrong passwords on purpose.
    auth_failed_timeout = 0

    def logcommand(self, line, cmd):
        if self.commandlog is None:
            return
        if cmd == "PASS":
            line = "PASS ****"
        self.commandlog.write(line + "\n")
        self.commandlog.flush()

    def absolute(self, arg):
        return self.fs.ftpnorm(arg or "/")

    def refuse(self, cmd, arg, text):
        self.respond("550 " + text)
        self.log_cmd(cmd, arg, 550, text)

    def pre_process_command(self, line, cmd, arg):
        self.logcommand(line, cmd)
        cls = faultyhandler
        cls.commandcount += 1
        count = cls.commandcount

        if self.stallafter and count > self.stallafter:
            return
        if cmd in self.stallon:
            return
        if self.dropon is not None and cmd == self.dropon and not cls.dropped:
            cls.dropped = True
            self.close()
            return

        if cmd in self.refusecommands:
            text = 'Command "%s" not understood.' % cmd
            self.respond("500 " + text)
            self.log_cmd(cmd, arg, 500, text)
            return
        if self.authenticated:
            if cmd in ("CWD", "XCWD") and self.absolute(arg) in self.refusecwd:
                return self.refuse(cmd, arg, "Refused by the test server.")
            if cmd in ("MKD", "XMKD") and (
                self.refuseallmkd
                or posixpath.basename(self.absolute(arg)) in self.refusemkdnames
            ):
                return self.refuse(cmd, arg, "Refused by the test server.")
            if cmd in ("STOR", "APPE") and (
                posixpath.basename(self.absolute(arg)) in self.failstornames
            ):
                return self.refuse(cmd, arg, "Refused by the test server.")

        FTPHandler.pre_process_command(self, line, cmd, arg)

        if self.dropafter and count == self.dropafter and not cls.dropped:
            # As a server's idle time-out does it.
            cls.dropped = True
            self.respond("421 Closing the control connection (test server).")
            self.close_when_done()


def parsearguments(argv):
    parser = argparse.ArgumentParser(description="Loopback FTP server for Hoister's tests.")
    parser.add_argument("--root", default=os.getcwd(), help="directory served as /")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--portfile", help="written with the bound port once listening")
    parser.add_argument("--user", default="hoister")
    parser.add_argument("--password", default="hoister")
    parser.add_argument("--log", help="one line per command received, PASS masked")
    parser.add_argument("--refuse-cwd", action="append", default=[], metavar="PATH")
    parser.add_argument("--refuse-command", action="append", default=[], metavar="CMD")
    parser.add_argument("--refuse-mkd", action="store_true")
    parser.add_argument("--refuse-mkd-name", action="append", default=[], metavar="NAME")
    parser.add_argument("--fail-stor", action="append", default=[], metavar="NAME")
    parser.add_argument("--drop-after", type=int, default=0, metavar="N")
    parser.add_argument("--drop-on", metavar="CMD")
    parser.add_argument("--stall-after", type=int, default=0, metavar="N")
    parser.add_argument("--stall-on", action="append", default=[], metavar="CMD")
    parser.add_argument("--stall-data", action="store_true")
    parser.add_argument("--exit-with-parent", action="store_true",
                        help="stop when the process that started the server goes away")
    parser.add_argument("--verbose", action="store_true", help="pyftpdlib's own log on stderr")
    return parser.parse_args(argv)


def writeportfile(path, port):
    # Written beside and renamed, so a reader never sees half a number.
    temporary = path + ".tmp"
    with open(temporary, "w") as handle:
        handle.write("%d\n" % port)
    os.replace(temporary, path)


def main(argv):
    options = parsearguments(argv)

    import logging

    logging.basicConfig(level=logging.DEBUG if options.verbose else logging.ERROR,
                        format="ftpserver: %(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, os.path.abspath(options.root),
                        perm="elradfmwMT")

    handler = faultyhandler
    handler.authorizer = authorizer
    handler.banner = "Hoister test server ready."
    handler.refusecwd = frozenset(posixpath.normpath("/" + p.strip("/")) for p in options.refuse_cwd)
    handler.refusecommands = frozenset(c.upper() for c in options.refuse_command)
    handler.refuseallmkd = options.refuse_mkd
    handler.refusemkdnames = frozenset(options.refuse_mkd_name)
    handler.failstornames = frozenset(options.fail_stor)
    handler.dropafter = options.drop_after
    handler.dropon = options.drop_on.upper() if options.drop_on else None
    handler.stallafter = options.stall_after
    handler.stallon = frozenset(c.upper() for c in options.stall_on)
    if options.stall_data:
        handler.dtp_handler = stalleddtp
    if options.log:
        handler.commandlog = open(options.log, "a", encoding="utf-8", newline="\n")

    server = FTPServer((options.host, options.port), handler)
    port = server.socket.getsockname()[1]

    def stop(*_):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    if options.exit_with_parent:
        parent = os.getppid()

        def checkparent():
            if os.getppid() != parent:
                raise SystemExit(0)

        server.ioloop.call_every(1.0, checkparent)

    if options.portfile:
        writeportfile(options.portfile, port)
    print("ftpserver: listening on %s:%d, root %s" % (options.host, port, options.root),
          flush=True)

    server.serve_forever(handle_exit=True)
    if handler.commandlog is not None:
        handler.commandlog.close()
    sys.stdout.flush()
    sys.stderr.flush()
    # Everything is closed; skipping the interpreter's tear-down saves the tests a second.
    os._exit(0)


if __name__ == "__main__":
    main(sys.argv[1:])
