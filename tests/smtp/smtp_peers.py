#!/usr/bin/python3
"""Real SMTP peers on 127.0.0.1 around one test program.

  smtp_peers.py [--scan-secrets] -- <test command...>

Starts, on ephemeral ports, a Debian aiosmtpd server for each security mode (plain,
STARTTLS, implicit TLS) and each login mechanism (LOGIN, PLAIN, CRAM-MD5, DIGEST-MD5,
one advertised at a time), TLS servers with a certificate for the wrong name and from
an untrusted authority, and a scripted server of our own for the failure paths, which
runs the script each test case writes for it. It runs the test command with
VORNIS_SMTP_PORTS ("name=port,...") and VORNIS_SMTP_SPOOL (the folder, as a Wine path,
where every delivered message and every scripted dialogue is written), then stops them
all and exits with the command's status.

With --scan-secrets the command runs with Wine's debug-string channel on, and the run
fails when the password, in any form it crosses the wire, shows up in the debug output.
"""
import asyncio
import base64
import hashlib
import hmac
import os
import re
import secrets
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
from email import message_from_bytes, policy
from email.header import decode_header, make_header

from aiosmtpd.smtp import SMTP, AuthResult

LOGIN = "vornis.user"
PASSWORD = 'p@ss w0rd:"%s\\'  # punctuation of every kind must reach the server unchanged
MECHANISMS = ["LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5"]
ALL_MECHANISMS = set(MECHANISMS)


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


class Spool:
    def __init__(self, folder):
        self.folder = folder

    def write(self, name, data):
        tmp = os.path.join(self.folder, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, os.path.join(self.folder, name))


class Handler:
    """Keeps each delivered message as <peer>.eml, its envelope as <peer>.env and its
    attachments, parsed with the email package, as <peer>.att<i> (name in .name)."""

    def __init__(self, peer, spool):
        self.peer = peer
        self.spool = spool

    async def handle_DATA(self, server, session, envelope):
        content = envelope.original_content or envelope.content
        for old in os.listdir(self.spool.folder):
            if old.startswith(self.peer + ".att"):
                os.remove(os.path.join(self.spool.folder, old))
        message = message_from_bytes(content, policy=policy.compat32)
        index = 0
        for part in message.walk():
            if part.get_content_disposition() != "attachment":
                continue
            name = str(make_header(decode_header(part.get_filename())))
            self.spool.write(f"{self.peer}.att{index}.name", name.encode("utf-8"))
            self.spool.write(f"{self.peer}.att{index}", part.get_payload(decode=True))
            index += 1
        env = "MAIL FROM:" + envelope.mail_from + "\n"
        env += "".join("RCPT TO:" + r + "\n" for r in envelope.rcpt_tos)
        env += "LOGIN:" + (session.auth_data.decode() if isinstance(session.auth_data, bytes) else "") + "\n"
        self.spool.write(self.peer + ".env", env.encode())
        self.spool.write(self.peer + ".eml", content)
        return "250 OK delivered"

    async def auth_CRAM__MD5(self, server, args):
        challenge = f"<{secrets.randbelow(10**9)}.{os.getpid()}@vornis.test>".encode()
        answer = await server.challenge_auth(challenge)
        if answer is None or not isinstance(answer, bytes):
            return AuthResult(success=False, handled=False)
        user, _, digest = answer.decode().rpartition(" ")
        expected = hmac.new(PASSWORD.encode(), challenge, hashlib.md5).hexdigest()
        ok = user == LOGIN and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=user.encode() if ok else None)

    async def auth_DIGEST__MD5(self, server, args):
        nonce = base64.b64encode(secrets.token_bytes(12)).decode()
        realm = "vornis.test"
        challenge = f'realm="{realm}",nonce="{nonce}",qop="auth",charset=utf-8,algorithm=md5-sess'
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=False)
        values = {}
        for m in re.finditer(r'([a-z-]+)=(?:"([^"]*)"|([^,]*))', answer.decode()):
            values[m.group(1)] = m.group(2) if m.group(2) is not None else m.group(3)
        uri = values.get("digest-uri", "")
        cnonce = values.get("cnonce", "")

        def response(a2_prefix):
            a1 = hashlib.md5(f"{LOGIN}:{realm}:{PASSWORD}".encode()).digest()
            ha1 = hashlib.md5(a1 + f":{nonce}:{cnonce}".encode()).hexdigest()
            ha2 = hashlib.md5(f"{a2_prefix}{uri}".encode()).hexdigest()
            return hashlib.md5(f"{ha1}:{nonce}:00000001:{cnonce}:auth:{ha2}".encode()).hexdigest()

        ok = (values.get("username") == LOGIN and values.get("nonce") == nonce
              and uri == "smtp/127.0.0.1" and len(cnonce) >= 16
              and values.get("response") == response("AUTHENTICATE:"))
        if not ok:
            return AuthResult(success=False, handled=False)
        closing = await server.challenge_auth("rspauth=" + response(":"))
        if closing != b"":
            return AuthResult(success=False, handled=False)
        return AuthResult(success=True, handled=False, auth_data=LOGIN.encode())


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == LOGIN.encode() and auth_data.password == PASSWORD.encode()
    return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)


# The scripted server: each test case brings its own script. Before it connects, the
# test writes the script to <spool>/scripted.next ("name <log name>", then one step a
# line); the next connection takes it and runs it. "send <hex>" writes bytes, "read"
# takes one line from the client, "close" ends the connection, "sleep <seconds>" waits,
# "drain" reads lines until the client closes, "tls <certificate>" answers a TLS
# handshake with that certificate of the test authorities and keeps every byte the
# client sends until it closes, handshake or not, after a "<raw>" mark ("<handshake
# failed>" where it failed). Every line read is kept in <log name>.log, "<closed>" at
# the end.
def take_script(spool):
    path = os.path.join(spool.folder, "scripted.next")
    try:
        with open(path, "rb") as f:
            lines = f.read().decode("ascii").splitlines()
        os.remove(path)
    except FileNotFoundError:
        return None, []
    name = lines[0].split(" ", 1)[1]
    steps = []
    for line in lines[1:]:
        action, _, data = line.partition(" ")
        if action == "send":
            data = bytes.fromhex(data)
        elif action == "sleep":
            data = float(data)
        steps.append((action, data))
    return name, steps


async def record_tls(certificate, reader, writer, log, keep):
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = certificate.wrap_bio(incoming, outgoing, server_side=True)
    log.append("<raw>")
    handshaking = True
    while chunk := await reader.read(4096):
        log.append(chunk.decode("latin-1"))
        keep()
        if not handshaking:
            continue
        incoming.write(chunk)
        try:
            tls.do_handshake()
            handshaking = False
        except ssl.SSLWantReadError:
            pass
        except ssl.SSLError:
            handshaking = False
            log.append("<handshake failed>")
            keep()
        if answer := outgoing.read():
            writer.write(answer)
            await writer.drain()


async def run_script(name, steps, spool, ca_dir, reader, writer):
    log = []

    def keep():
        spool.write(name + ".log", "".join(log).encode("latin-1"))

    keep()
    try:
        for action, data in steps:
            if action == "send":
                writer.write(data)
                await writer.drain()
            elif action == "sleep":
                await asyncio.sleep(data)
            elif action == "read":
                line = await reader.readline()
                if not line:
                    break
                log.append("C: " + line.decode("latin-1"))
                keep()
            elif action == "drain":
                while line := await reader.readline():
                    log.append("C: " + line.decode("latin-1"))
                    keep()
                break
            elif action == "tls":
                await record_tls(tls_context(ca_dir, data), reader, writer, log, keep)
                break
            elif action == "close":
                break
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()
        log.append("<closed>\n")
        keep()


def tls_context(ca_dir, name):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(ca_dir, name + ".pem"), os.path.join(ca_dir, name + ".key"))
    return context


async def serve(spool, ca_dir, ports, ready):
    loop = asyncio.get_running_loop()
    servers = []

    async def listen(name, factory, ssl_context=None):
        server = await loop.create_server(factory, "127.0.0.1", 0, ssl=ssl_context)
        servers.append(server)
        ports[name] = server.sockets[0].getsockname()[1]

    def smtp_factory(peer, mechanism, starttls_context=None):
        excluded = sorted(ALL_MECHANISMS - {mechanism}) if mechanism else sorted(ALL_MECHANISMS)
        # Without a mechanism AUTH is not advertised at all (it would be only under TLS).
        kwargs = dict(authenticator=authenticator, auth_require_tls=mechanism is None,
                      auth_exclude_mechanism=excluded, hostname="vornis.test")
        if starttls_context:
            kwargs.update(tls_context=starttls_context, require_starttls=False)
        return lambda: SMTP(Handler(peer, spool), **kwargs)

    localhost = tls_context(ca_dir, "localhost")
    for mechanism in MECHANISMS:
        key = mechanism.replace("-", "")
        await listen(f"plain_{key}", smtp_factory(f"plain_{key}", mechanism))
        await listen(f"starttls_{key}", smtp_factory(f"starttls_{key}", mechanism, localhost))
        await listen(f"implicit_{key}", smtp_factory(f"implicit_{key}", mechanism), localhost)
    await listen("plain_noauth", smtp_factory("plain_noauth", None))
    await listen("implicit_noauth", smtp_factory("implicit_noauth", None), localhost)
    await listen("implicit_wrongname", smtp_factory("implicit_wrongname", "PLAIN"),
                 tls_context(ca_dir, "wrongname"))
    await listen("implicit_untrusted", smtp_factory("implicit_untrusted", "PLAIN"),
                 tls_context(ca_dir, "untrusted"))
    async def scripted(reader, writer):
        name, steps = take_script(spool)
        if name is None:
            writer.close()
            return
        await run_script(name, steps, spool, ca_dir, reader, writer)
    server = await asyncio.start_server(scripted, "127.0.0.1", 0)
    servers.append(server)
    ports["scripted"] = server.sockets[0].getsockname()[1]
    # A port nobody listens on: connections are refused. The socket stays bound, not
    # listening, for the whole run: a port given back at once could be taken by another
    # server started meanwhile, or become a client's own port (a connection to itself).
    refused = socket.socket()
    refused.bind(("127.0.0.1", 0))
    ports["refused"] = refused.getsockname()[1]
    ready.set()
    try:
        await asyncio.Event().wait()
    finally:
        refused.close()


def secret_forms():
    plain = f"{LOGIN}\0{LOGIN}\0{PASSWORD}".encode()
    return [PASSWORD, base64.b64encode(PASSWORD.encode()).decode(), base64.b64encode(plain).decode()]


def main():
    args = sys.argv[1:]
    scan = "--scan-secrets" in args
    command = args[args.index("--") + 1:]
    ca_dir = os.environ.get("VORNIS_TEST_CA_DIR", "")
    if not os.path.isfile(os.path.join(ca_dir, "localhost.pem")):
        print("smtp_peers: VORNIS_TEST_CA_DIR has no test certificates", file=sys.stderr)
        return 1
    spool_dir = tempfile.mkdtemp(prefix="vornis-smtp-")
    spool = Spool(spool_dir)
    ports, ready = {}, threading.Event()
    loop = asyncio.new_event_loop()
    def run_loop():
        try:
            loop.run_until_complete(serve(spool, ca_dir, ports, ready))
        except RuntimeError:
            pass  # stopped at the end of the run

    thread = threading.Thread(target=run_loop, daemon=True)
    thread.start()
    if not ready.wait(20):
        print("smtp_peers: servers did not start", file=sys.stderr)
        return 1
    env = dict(os.environ)
    env["VORNIS_SMTP_PORTS"] = ",".join(f"{k}={v}" for k, v in ports.items())
    env["VORNIS_SMTP_SPOOL"] = wine_path(spool_dir)
    if scan:
        env["WINEDEBUG"] = "-all,+debugstr"
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                            stderr=subprocess.PIPE if scan else None)
    status = result.returncode
    if scan:
        output = result.stderr.decode("latin-1")
        sys.stderr.write("".join(l + "\n" for l in output.splitlines() if "debugstr" not in l))
        if "EHLO" not in output:
            print("smtp_peers: no SMTP traffic in the debug output; nothing was checked",
                  file=sys.stderr)
            status = status or 1
        for form in secret_forms():
            if form in output:
                print(f"smtp_peers: a secret appears in the debug output ({form[:4]}...)",
                      file=sys.stderr)
                status = status or 1
    loop.call_soon_threadsafe(loop.stop)
    shutil.rmtree(spool_dir, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
