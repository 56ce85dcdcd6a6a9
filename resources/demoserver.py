"""The FTP server of Hoister's demo: one user and one root folder on 127.0.0.1.

"hoister --demo" starts it with Debian's /usr/bin/python3 (pyftpdlib is Debian's
python3-pyftpdlib) and reads the port it listens on from --portfile. It stops on SIGTERM or
SIGINT, and with --exit-with-parent also by itself once the process that started it is gone, so
that a demo ended the hard way leaves no server behind.

Exit status 3: pyftpdlib cannot be imported.

By hand: /usr/bin/python3 demoserver.py --root /tmp/site --user demo --password demo --port 2121
"""

import argparse
import logging
import os
import signal
import sys

NOPYFTPDLIB = 3
HOST = "127.0.0.1"


def parsearguments(argv):
    parser = argparse.ArgumentParser(description="The FTP server of Hoister's demo.")
    parser.add_argument("--root", required=True, help="the folder served as /")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--portfile", help="written with the port once the server listens")
    parser.add_argument("--user", default="demo")
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", help="the server's log of logins and transfers")
    parser.add_argument("--exit-with-parent", action="store_true",
                        help="stop when the process that started the server goes away")
    return parser.parse_args(argv)


def writeportfile(path, port):
    # Written beside and renamed, so that a reader never sees half a number.
    temporary = path + ".tmp"
    with open(temporary, "w") as handle:
        handle.write("%d\n" % port)
    os.replace(temporary, path)


def main(argv):
    options = parsearguments(argv)
    parent = os.getppid()

    # The demo speaks plain FTP; pyftpdlib would otherwise load pyOpenSSL, the slowest part of
    # its start.
    sys.modules.setdefault("OpenSSL", None)
    try:
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import FTPServer
    except ImportError:
        print("demoserver: pyftpdlib is missing (Debian package python3-pyftpdlib)",
              file=sys.stderr, flush=True)
        return NOPYFTPDLIB

    logger = logging.getLogger("pyftpdlib")
    if options.log:
        handler = logging.FileHandler(options.log, encoding="utf-8")
        handler.setFormatter(logging.Formatter("%(asctime)s %(message)s"))
        logger.addHandler(handler)
        logger.setLevel(logging.INFO)
    else:
        logging.basicConfig(level=logging.ERROR, format="demoserver: %(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, os.path.abspath(options.root),
                        perm="elradfmwMT")

    class demohandler(FTPHandler):
        pass

    demohandler.authorizer = authorizer
    demohandler.banner = "Hoister demo server ready."

    server = FTPServer((HOST, options.port), demohandler)
    port = server.socket.getsockname()[1]

    def stop(*_):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    if options.exit_with_parent:
        def checkparent():
            if os.getppid() != parent:
                raise SystemExit(0)

        server.ioloop.call_every(0.5, checkparent)

    if options.portfile:
        writeportfile(options.portfile, port)
    print("demoserver: listening on %s:%d, root %s" % (HOST, port, options.root), flush=True)

    # With a time-out the loop also runs its scheduled calls (the parent check) while no client
    # is connected; without one it would wait for the first connection before any of them.
    server.serve_forever(timeout=0.5, handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
