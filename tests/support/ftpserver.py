#!/usr/bin/python3
"""Loopback FTP server for Hoister's tests and benchmarks (the demo has its own server,
resources/demoserver.py).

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
  --drop-every N           after answering every Nth command of a connection, send 421 and close it
                           (each time)
  --drop-on CMD            the first time CMD arrives, close the control connection unanswered
  --stall-after N          after the Nth command, stop answering commands (connection stays open)
  --stall-on CMD           never answer CMD (may repeat)
  --stall-on-after N       answer the --stall-on commands N times before the stall begins
  --cut-listing REPLY      a LIST or MLSD listing stops within its last name: the data connection
                           closes early, then the reply is 426 (aborted) or 226 (as if whole)
  --stall-data             accept uploads' data connections but never read from them
  --slow CMD=SECONDS       answer CMD only after SECONDS ("PASS=0.4": a slow login; "STOR=0.2":
                           a slow store); the other connections go on meanwhile (may repeat)
  --max-logins N           at most N clients at a time; one more is refused as
                           --max-logins-reply says
  --max-logins-reply R     421: greet a connection beyond N open ones with 421 and close it
                           (default); 530: answer a PASS beyond N logged-in clients with 530
                           "too many connections"; close: close the connection at such a PASS
                           without a word

TLS (pyOpenSSL is loaded only then):

  --tls explicit|implicit  explicit: AUTH TLS required before the login, then PBSZ and PROT P
                           before any data connection; implicit: TLS from the first byte
  --certfile PEM --keyfile PEM   the server's certificate chain and key
  --tls13-only             refuse TLS 1.2 and older
  --tls-log FILE           one line per control connection's TLS handshake: "full" or "resumed"
  --require-session-reuse  refuse a data connection that does not resume its own control
                           connection's TLS session, as vsftpd (require_ssl_reuse) and ProFTPD
                           do by default: each control connection then has a TLS context (a
                           session cache and ticket key) of its own, so a session another
                           connection made is never resumed (at a login neither, where those
                           servers would resume it: the check is stricter, never looser)

  --make-certificates DIR  instead of serving: write a throwaway authority (ca.pem) and a server
                           certificate it signed (server.pem, server.key) for every --name given
                           (IP addresses or host names), then exit; needs python3-cryptography
  --rsa                    with --make-certificates: an RSA server key (default ECDSA), for
                           servers whose default ciphers want one (vsftpd's)

Commands are counted over the server's life, across connections. Start it with /usr/bin/python3
(Debian's pyftpdlib lives there). SIGTERM or SIGINT stops it cleanly.

By hand: /usr/bin/python3 ftpserver.py --root /tmp/site --port 2121 --user demo --password demo
"""

import argparse
import errno
import os
import posixpath
import signal
import sys


def wantstls(argv):
    return any(arg == "--tls" or arg.startswith("--tls=") for arg in argv)


# pyftpdlib imports pyOpenSSL for its TLS handler when it can, which costs most of the start-up
# and shut-down time. Plain FTP does not need it.
if not wantstls(sys.argv[1:]):
    sys.modules.setdefault("OpenSSL", None)

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, _FileReadWriteError
from pyftpdlib.servers import FTPServer


class stalleddtp(DTPHandler):
    """Data channel that takes an upload's connection and then reads nothing."""

    def enable_receiving(self, type, cmd):
        DTPHandler.enable_receiving(self, type, cmd)
        self.modify_ioloop_events(0)


class cutproducer:
    """Gives the data, then fails as a reset connection would: the data channel closes, and
    pyftpdlib answers 426 (a transfer error it logs only as a warning)."""

    def __init__(self, data):
        self.data = data

    def more(self):
        if self.data:
            data, self.data = self.data, b""
            return data
        raise _FileReadWriteError(errno.ECONNRESET, "listing cut off (test server)")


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
    dropevery = 0
    dropon = None
    stallafter = 0
    stallon = frozenset()
    stallonafter = 0
    cutlisting = None
    maxlogins = 0
    maxloginsreply = "421"
    slowcommands = {}

    # Shared by every connection.
    commandcount = 0
    stalledcount = 0
    dropped = False
    openconnections = 0
    loggedin = 0

    counted = False
    countedlogin = False
    owncommands = 0  # this connection's, for --drop-every

    def handle(self):
        cls = faultyhandler
        cls.openconnections += 1
        self.counted = True
        if self.maxlogins and self.maxloginsreply == "421" and self.overlimit():
            self.respond("421 Too many connections (test server).")
            self.close_when_done()
            return
        super().handle()

    def close(self):
        if self.counted:
            self.counted = False
            faultyhandler.openconnections -= 1
        if self.countedlogin:
            self.countedlogin = False
            faultyhandler.loggedin -= 1
        super().close()

    def on_login(self, username):
        faultyhandler.loggedin += 1
        self.countedlogin = True
        super().on_login(username)

    def overlimit(self):
        return faultyhandler.openconnections > self.maxlogins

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

    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        if self.cutlisting and cmd in ("LIST", "MLSD"):
            whole = b"".join(iter(data.more, b"")) if isproducer else data
            # Within the last name: the line end and the name's last three bytes never come.
            cut = whole.rstrip(b"\r\n")[:-3]
            if self.cutlisting == "426":
                data, isproducer = cutproducer(cut), True
            else:
                data, isproducer = cut, False
        FTPHandler.push_dtp_data(self, data, isproducer, file, cmd)

    def pre_process_command(self, line, cmd, arg):
        self.logcommand(line, cmd)
        delay = self.slowcommands.get(cmd)
        if delay:
            # Later on the server's one loop: a sleep here would hold every other connection too.
            def later():
                if self.connected:
                    self.processcommand(line, cmd, arg)
            self.ioloop.call_later(delay, later)
            return
        self.processcommand(line, cmd, arg)

    def processcommand(self, line, cmd, arg):
        cls = faultyhandler
        cls.commandcount += 1
        count = cls.commandcount
        self.owncommands += 1

        if self.stallafter and count > self.stallafter:
            return
        if cmd in self.stallon:
            cls.stalledcount += 1
            if cls.stalledcount > self.stallonafter:
                return
        if self.dropon is not None and cmd == self.dropon and not cls.dropped:
            cls.dropped = True
            self.close()
            return

        if (self.maxlogins and cmd == "PASS" and not self.authenticated
                and faultyhandler.loggedin >= self.maxlogins):
            if self.maxloginsreply == "530":
                self.respond("530 Sorry, too many connections for this user (test server).")
                return
            if self.maxloginsreply == "close":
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
        elif self.dropevery and self.owncommands % self.dropevery == 0:
            self.respond("421 Closing the control connection (test server).")
            self.close_when_done()


def tlshandlers(mode, requirereuse, stalldata, tls13only, tlslog=None):
    """The faulty handler over pyftpdlib's TLS handler, for explicit or implicit TLS."""
    from OpenSSL import SSL
    from OpenSSL._util import lib as ssllib
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    bases = (TLS_DTPHandler, stalleddtp) if stalldata else (TLS_DTPHandler,)

    class reusingdtp(*bases):
        """TLS data channel that lets a client start TLS as soon as it connects and, when asked
        to, insists on a resumed TLS session as vsftpd does by default."""

        reused = None  # known once the handshake is done

        def readable(self):
            # libcurl starts TLS on a data connection at once, before the STOR: pyftpdlib would
            # take those early bytes for a hang-up and close the connection.
            if self._ssl_accepting:
                return True
            return super().readable()

        def refuse(self):
            self._resp = ("522 SSL connection failed: session reuse required.",
                          self.cmd_channel.log)
            self.close()

        def handle_ssl_established(self):
            self.reused = bool(ssllib.SSL_session_reused(self.socket._ssl))
            super().handle_ssl_established()
            if requirereuse and not self.reused and self.receive:
                self.refuse()

        def enable_receiving(self, type, cmd):
            super().enable_receiving(type, cmd)
            if requirereuse and self.reused is False:
                self.refuse()

    class tlsfaultyhandler(faultyhandler, TLS_FTPHandler):
        tls_control_required = True
        tls_data_required = True
        dtp_handler = reusingdtp
        greeted = False
        if tls13only:
            ssl_options = (TLS_FTPHandler.ssl_options | SSL.OP_NO_TLSv1 | SSL.OP_NO_TLSv1_1
                           | SSL.OP_NO_TLSv1_2)

        def __init__(self, conn, server, ioloop=None):
            super().__init__(conn, server, ioloop)
            if requirereuse and self.connected:
                # The data connections (TLS_DTPHandler) take their context from here.
                self.ssl_context = self.owncontext()

        @classmethod
        def owncontext(cls):
            context = SSL.Context(cls.ssl_protocol)
            context.use_certificate_chain_file(cls.certfile)
            context.use_privatekey_file(cls.keyfile or cls.certfile)
            if cls.ssl_options:
                context.set_options(cls.ssl_options)
            return context

        def handle(self):
            if mode == "implicit":
                # TLS from the first byte: the greeting waits for the handshake.
                self.secure_connection(self.ssl_context)
            else:
                faultyhandler.handle(self)

        def handle_ssl_established(self):
            if tlslog:
                # One line per control connection: did it resume an earlier TLS session?
                reused = bool(ssllib.SSL_session_reused(self.socket._ssl))
                with open(tlslog, "a", encoding="utf-8") as handle:
                    handle.write("resumed\n" if reused else "full\n")
            if mode == "implicit" and not self.greeted:
                self.greeted = True
                faultyhandler.handle(self)

    return tlsfaultyhandler


def makecertificates(directory, names, rsakey=False):
    """A throwaway authority and a server certificate it signed for names, valid two days."""
    import datetime
    import ipaddress

    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec, rsa
    from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

    now = datetime.datetime.now(datetime.timezone.utc)
    start, end = now - datetime.timedelta(hours=1), now + datetime.timedelta(days=2)

    def subject(text):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])

    cakey = ec.generate_private_key(ec.SECP256R1())
    ca = (x509.CertificateBuilder().subject_name(subject("Hoister test authority"))
          .issuer_name(subject("Hoister test authority")).public_key(cakey.public_key())
          .serial_number(x509.random_serial_number()).not_valid_before(start)
          .not_valid_after(end)
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False,
                                       key_encipherment=False, data_encipherment=False,
                                       key_agreement=False, key_cert_sign=True, crl_sign=True,
                                       encipher_only=False, decipher_only=False), critical=True)
          .add_extension(x509.SubjectKeyIdentifier.from_public_key(cakey.public_key()),
                         critical=False)
          .sign(cakey, hashes.SHA256()))

    alternatives = []
    for name in names:
        try:
            alternatives.append(x509.IPAddress(ipaddress.ip_address(name)))
        except ValueError:
            alternatives.append(x509.DNSName(name))
    key = (rsa.generate_private_key(public_exponent=65537, key_size=2048) if rsakey
           else ec.generate_private_key(ec.SECP256R1()))
    server = (x509.CertificateBuilder().subject_name(subject(names[0]))
              .issuer_name(ca.subject).public_key(key.public_key())
              .serial_number(x509.random_serial_number()).not_valid_before(start)
              .not_valid_after(end)
              .add_extension(x509.SubjectAlternativeName(alternatives), critical=False)
              .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
              .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]),
                             critical=False)
              .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(
                  cakey.public_key()), critical=False)
              .sign(cakey, hashes.SHA256()))

    def write(name, data):
        with open(os.path.join(directory, name), "wb") as handle:
            handle.write(data)

    pem = serialization.Encoding.PEM
    write("ca.pem", ca.public_bytes(pem))
    write("server.pem", server.public_bytes(pem))
    write("server.key", key.private_bytes(pem, serialization.PrivateFormat.PKCS8,
                                          serialization.NoEncryption()))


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
    parser.add_argument("--drop-every", type=int, default=0, metavar="N")
    parser.add_argument("--drop-on", metavar="CMD")
    parser.add_argument("--stall-after", type=int, default=0, metavar="N")
    parser.add_argument("--stall-on", action="append", default=[], metavar="CMD")
    parser.add_argument("--stall-on-after", type=int, default=0, metavar="N")
    parser.add_argument("--cut-listing", choices=["226", "426"])
    parser.add_argument("--stall-data", action="store_true")
    parser.add_argument("--slow", action="append", default=[], metavar="CMD=SECONDS")
    parser.add_argument("--max-logins", type=int, default=0, metavar="N")
    parser.add_argument("--max-logins-reply", choices=["421", "530", "close"], default="421")
    parser.add_argument("--max-cons", type=int, default=0, metavar="N",
                        help="pyftpdlib's own limit of open sockets (listener, control and data "
                             "connections): a connection beyond gets 421, a data channel 425")
    parser.add_argument("--tls", choices=["explicit", "implicit"])
    parser.add_argument("--certfile")
    parser.add_argument("--keyfile")
    parser.add_argument("--require-session-reuse", action="store_true")
    parser.add_argument("--tls13-only", action="store_true")
    parser.add_argument("--tls-log", help="one line per control handshake: full or resumed")
    parser.add_argument("--make-certificates", metavar="DIR")
    parser.add_argument("--rsa", action="store_true")
    parser.add_argument("--name", action="append", default=[],
                        help="a name the server certificate is made out to (may repeat)")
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
    if options.make_certificates:
        makecertificates(options.make_certificates, options.name or ["127.0.0.1", "localhost"],
                         options.rsa)
        return

    import logging

    logging.basicConfig(level=logging.DEBUG if options.verbose else logging.ERROR,
                        format="ftpserver: %(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, os.path.abspath(options.root),
                        perm="elradfmwMT")

    if options.tls:
        handler = tlshandlers(options.tls, options.require_session_reuse, options.stall_data,
                              options.tls13_only, options.tls_log)
        handler.certfile = options.certfile
        handler.keyfile = options.keyfile
    else:
        handler = faultyhandler
        if options.stall_data:
            handler.dtp_handler = stalleddtp
    handler.authorizer = authorizer
    handler.banner = "Hoister test server ready."
    handler.refusecwd = frozenset(posixpath.normpath("/" + p.strip("/")) for p in options.refuse_cwd)
    handler.refusecommands = frozenset(c.upper() for c in options.refuse_command)
    handler.refuseallmkd = options.refuse_mkd
    handler.refusemkdnames = frozenset(options.refuse_mkd_name)
    handler.failstornames = frozenset(options.fail_stor)
    handler.dropafter = options.drop_after
    handler.dropevery = options.drop_every
    handler.dropon = options.drop_on.upper() if options.drop_on else None
    handler.stallafter = options.stall_after
    handler.stallon = frozenset(c.upper() for c in options.stall_on)
    handler.stallonafter = options.stall_on_after
    handler.cutlisting = options.cut_listing
    handler.maxlogins = options.max_logins
    handler.maxloginsreply = options.max_logins_reply
    handler.slowcommands = {c.split("=")[0].upper(): float(c.split("=")[1]) for c in options.slow}
    if options.log:
        handler.commandlog = open(options.log, "a", encoding="utf-8", newline="\n")

    server = FTPServer((options.host, options.port), handler)
    if options.max_cons:
        server.max_cons = options.max_cons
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
