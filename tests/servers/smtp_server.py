"""Test SMTP server: plain SMTP with STARTTLS (AUTH only after the upgrade),
SMTP over implicit TLS, and plain SMTP without STARTTLS (AUTH in the clear);
AUTH against the passwd file, delivery into the Dovecot Maildir of each
recipient.

Arguments: host ports-file cert key passwd-file home-dir mail-uid mail-gid

Each server binds a free port itself (no other program can take it between
its choice and the bind); the three ports, plain, TLS and no-STARTTLS, are
written to ports-file once all three listen.
"""
import asyncio
import os
import signal
import socket
import ssl
import sys
import time
import uuid

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

REFUSED_RECIPIENT = "unknown@example.test"


def read_users(path):
    users = {}
    with open(path) as f:
        for line in f:
            name, _, rest = line.strip().partition(":")
            if name and rest.startswith("{PLAIN}"):
                users[name] = rest[len("{PLAIN}"):].split(":", 1)[0]
    return users


class Handler:
    def __init__(self, home, uid, gid, users):
        self.home, self.uid, self.gid, self.users = home, uid, gid, users

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() == REFUSED_RECIPIENT or address.lower() not in self.users:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content or envelope.content
        if isinstance(data, str):
            data = data.encode("utf-8", "surrogateescape")
        for rcpt in envelope.rcpt_tos:
            self.deliver(rcpt.lower(), data)
        return "250 2.0.0 OK delivered"

    def deliver(self, rcpt, data):
        maildir = os.path.join(self.home, rcpt, "Maildir")
        for sub in ("tmp", "new", "cur"):
            p = os.path.join(maildir, sub)
            os.makedirs(p, exist_ok=True)
            os.chown(p, self.uid, self.gid)
        os.chown(maildir, self.uid, self.gid)
        os.chown(os.path.dirname(maildir), self.uid, self.gid)
        name = "%d.%s.smtp" % (time.time(), uuid.uuid4().hex)
        tmp = os.path.join(maildir, "tmp", name)
        with open(tmp, "wb") as f:
            f.write(data.replace(b"\r\n", b"\n"))
        os.chown(tmp, self.uid, self.gid)
        os.rename(tmp, os.path.join(maildir, "new", name))


class Authenticator:
    def __init__(self, users):
        self.users = users

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword):
            user = auth_data.login.decode("utf-8", "replace")
            password = auth_data.password.decode("utf-8", "replace")
            if self.users.get(user) == password:
                return AuthResult(success=True)
        return AuthResult(success=False, handled=False)


class BoundController(Controller):
    """Serves on a socket bound here to a free port."""

    def __init__(self, handler, hostname, **kwargs):
        self._sock = socket.socket()
        self._sock.bind((hostname, 0))
        self._sock.listen(64)
        super().__init__(handler, hostname=hostname, port=self._sock.getsockname()[1], **kwargs)

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self._sock, ssl=self.ssl_context)


def main():
    host, ports_file, cert, key, passwd, home, uid, gid = sys.argv[1:9]
    users = read_users(passwd)
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(cert, key)
    handler = Handler(home, int(uid), int(gid), users)
    auth = Authenticator(users)
    common = dict(hostname=host, authenticator=auth, auth_exclude_mechanism=["CRAM-MD5"])
    plain = BoundController(handler, tls_context=tls, require_starttls=False, auth_require_tls=True, **common)
    implicit = BoundController(handler, ssl_context=tls, auth_require_tls=False, **common)
    bare = BoundController(handler, auth_require_tls=False, **common)
    plain.start()
    implicit.start()
    bare.start()
    with open(ports_file + ".tmp", "w") as out:
        out.write("%d %d %d\n" % (plain.port, implicit.port, bare.port))
    os.rename(ports_file + ".tmp", ports_file)
    stop = asyncio.Event()
    loop = asyncio.new_event_loop()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, stop.set)
    print("ready", flush=True)
    loop.run_until_complete(stop.wait())
    plain.stop()
    implicit.stop()
    bare.stop()


if __name__ == "__main__":
    main()
