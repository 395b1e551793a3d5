#!/usr/bin/python3
"""Loopback HTTP and HTTPS servers for the downloader's and the updater's tests. Starts
them on ephemeral ports, runs the given command with the ports in its environment,
stops them and exits with the command's exit code:

    http_test_server.py [--screenshot <png>] <command...>

Environment for the command:
  ROUTE_HTTP_PORT              plain HTTP on 127.0.0.1 (also reachable as localhost)
  ROUTE_HTTP_AUTH_PORT         the same on a second port: WinINet remembers Basic
                               credentials per host and port for the whole process, so
                               tests that answer challenges keep to this one
  ROUTE_HTTPS_PORT             HTTPS with localhost.pem of $VORNIS_TEST_CA_DIR
  ROUTE_HTTPS_UNTRUSTED_PORT   HTTPS with a certificate of an untrusted authority
  ROUTE_HTTPS_WRONGNAME_PORT   HTTPS with a trusted certificate for another host name
  ROUTE_REFUSED_PORT           a port that nobody listens on
  ROUTE_FILES_ROOT             the folder the file routes serve (a Unix path; fresh for
                               each run, removed afterwards); the command puts its files
                               there
(the HTTPS ports only when VORNIS_TEST_CA_DIR is set). Every server has every route.

Pattern routes, one path segment (query arguments in brackets; byte i of a pattern
body is i % 251):
  /body[n]              200 with Content-Length, n pattern bytes
  /close[n]             200 without Content-Length; the body ends when the connection closes
  /cut[n,sent]          announces n bytes, sends `sent` and closes
  /stall[n,sent]        announces n bytes, sends `sent` and goes silent
  /status[code,n]       status `code` with n pattern bytes
  /range[n]             honours "Range: bytes=S-" with 206, else 200 with everything
  /redirect[to,code]    status `code` (302) to Location `to`
  /echo                 200 with "auth=<Authorization or ->;method=<verb>;body=<length>"
  /auth                 401 with a Basic challenge without an Authorization line, else as /echo
  /silent               reads the request and never answers
  /drip[n,delay_ms]     n bytes in 4 KiB pieces with a pause between pieces

File routes, serving <name> (escapes decoded as UTF-8) from ROUTE_FILES_ROOT; each
answer closes the connection:
  /files/<name>          the file with its Content-Length (404 when there is none)
  /nolength/<name>       the file without Content-Length
  /truncated/<name>      announces the whole length, sends half, closes
  /status/<code>/<name>  that status with a short HTML body
  /slow/<name>           the file in 16 pieces over about 4 seconds
  /hang/<name>           reads the request and never answers
  /auth/<user>/<password>/<name>
                         401 with a Basic challenge unless the request carries that
                         user and password, then the file
The folder starts with "bundle.zip" (made with Python's zipfile, deflated): the entries
"inner/one.txt" ("one\\n") and "two.txt" ("two\\n").

Requests with an absolute URL (as a client sends them to a proxy) are served by the
same rules, whatever host they name. Every request is logged as one JSON line (path as
received and headers) to <root>/requests.log.

Pictures (--screenshot): when the command writes "<root>/screenshot.request" holding
"x y width height" (screen pixels), that rectangle of the screen is photographed with
ImageMagick's import into <png>, then "<root>/screenshot.done" is written.
"""
import base64
import http.server
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile
from pathlib import Path

CHUNK = 1 << 20
PATTERN = bytes(i % 251 for i in range(251 * (CHUNK // 251 + 2)))


def pattern(start, end):
    """Bytes start..end-1 of the endless pattern."""
    out = bytearray()
    pos = start
    while pos < end:
        offset = pos % 251
        take = min(end - pos, CHUNK)
        out += PATTERN[offset:offset + take]
        pos += take
    return bytes(out)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_request_line(self):
        with self.server.log_lock, open(self.server.root / "requests.log", "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")

    def do_GET(self):
        self.log_request_line()
        path = self.path
        if path.startswith("http://"):  # asked as a proxy: the origin is not looked at
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        url = urllib.parse.urlsplit(path)
        self.query = urllib.parse.parse_qs(url.query)
        length = int(self.headers.get("Content-Length") or 0)
        self.request_body = self.rfile.read(length) if length else b""
        segments = url.path.strip("/")
        if "/" in segments:
            kind, rest = segments.split("/", 1)
            self.serve_file(kind, rest)
            return
        route = getattr(self, "route_" + segments, None)
        if route is None:
            self.head(404, 0)
            return
        route()

    do_POST = do_GET
    do_DELETE = do_GET

    # Pattern routes.

    def arg(self, name, default):
        return int(self.query.get(name, [default])[0])

    def send_body_stream(self, start, end):
        pos = start
        while pos < end:
            step = min(CHUNK, end - pos)
            self.wfile.write(pattern(pos, pos + step))
            pos += step

    def head(self, code, length=None, extra=()):
        self.send_response(code)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def route_body(self):
        n = self.arg("n", 0)
        self.head(200, n, [("Last-Modified", "Wed, 16 Dec 2026 10:00:00 GMT")])
        self.send_body_stream(0, n)

    def route_close(self):
        n = self.arg("n", 0)
        self.head(200, None, [("Connection", "close")])
        self.send_body_stream(0, n)
        self.close_connection = True

    def route_cut(self):
        self.head(200, self.arg("n", 0), [("Connection", "close")])
        self.send_body_stream(0, self.arg("sent", 0))
        self.wfile.flush()
        self.close_connection = True

    def route_stall(self):
        self.head(200, self.arg("n", 0))
        self.send_body_stream(0, self.arg("sent", 0))
        self.wfile.flush()
        self.wait_silently()

    def route_status(self):
        n = self.arg("n", 0)
        self.head(self.arg("code", 500), n)
        self.send_body_stream(0, n)

    def route_range(self):
        n = self.arg("n", 0)
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes=") and wanted.endswith("-"):
            start = int(wanted[6:-1])
            self.head(206, n - start, [("Content-Range", "bytes %d-%d/%d" % (start, n - 1, n))])
            self.send_body_stream(start, n)
        else:
            self.head(200, n)
            self.send_body_stream(0, n)

    def route_redirect(self):
        self.head(self.arg("code", 302), 0, [("Location", self.query["to"][0])])

    def route_echo(self):
        text = "auth=%s;method=%s;body=%d" % (
            self.headers.get("Authorization", "-"), self.command, len(self.request_body))
        data = text.encode()
        self.head(200, len(data))
        self.wfile.write(data)

    def route_auth(self):
        if "Authorization" not in self.headers:
            self.head(401, 0, [("WWW-Authenticate", 'Basic realm="updates"')])
        else:
            self.route_echo()

    def route_silent(self):
        self.wait_silently()

    def route_drip(self):
        n = self.arg("n", 0)
        delay = self.arg("delay_ms", 20) / 1000.0
        self.head(200, n)
        pos = 0
        while pos < n:
            step = min(4096, n - pos)
            self.wfile.write(pattern(pos, pos + step))
            self.wfile.flush()
            pos += step
            time.sleep(delay)

    def wait_silently(self):
        # Holds the connection open without a byte until the client gives up.
        self.connection.settimeout(60)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass
        self.close_connection = True

    # File routes.

    def send_plain(self, code, body, length=None):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True

    def serve_file(self, kind, rest):
        if kind == "status":
            code, _, _ = rest.partition("/")
            page = b"<html><body>error page</body></html>"
            self.send_plain(int(code), page, len(page))
            return
        if kind == "auth":
            user, password, rest = rest.split("/", 2)
            wanted = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
            if self.headers.get("Authorization") != wanted:
                self.head(401, 0, [("WWW-Authenticate", 'Basic realm="updates"')])
                return
            kind = "files"
        if kind == "hang":
            self.server.stop.wait(60)
            self.close_connection = True
            return
        file = self.server.root / urllib.parse.unquote(rest)
        body = file.read_bytes() if file.is_file() else None
        if body is None:
            page = b"<html><body>not found</body></html>"
            self.send_plain(404, page, len(page))
        elif kind == "files":
            self.send_plain(200, body, len(body))
        elif kind == "nolength":
            self.send_plain(200, body, None)
        elif kind == "truncated":
            self.send_plain(200, body[: len(body) // 2], len(body))
        elif kind == "slow":
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            step = max(1, len(body) // 16)
            for start in range(0, len(body), step):
                if self.server.stop.is_set():
                    break
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
                time.sleep(0.25)
            self.close_connection = True
        else:
            self.send_plain(400, b"", 0)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        pass  # refused handshakes and clients that hang up are part of the tests


def start(root, stop, log_lock, context=None):
    server = Server(("127.0.0.1", 0), Handler)
    server.root, server.stop, server.log_lock = root, stop, log_lock
    if context is not None:
        # The handshake runs on the handler's thread, so a client that gives up on it
        # does not hold up the others.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def tls_context(ca_dir, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(ca_dir, name + ".pem"), os.path.join(ca_dir, name + ".key"))
    return context


def refusing_socket():
    """A bound socket that never listens: connections to its port are refused. It must
    stay open while the tests run; a port given back at once could be taken by another
    server started meanwhile, or become a client's own port (a connection to itself)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    return s


def watch_screenshots(root: Path, output: Path, stop: threading.Event):
    request = root / "screenshot.request"
    while not stop.is_set():
        if request.exists():
            try:
                x, y, w, h = (int(v) for v in request.read_text().split())
                output.parent.mkdir(parents=True, exist_ok=True)
                subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                                str(output)], check=False, timeout=30,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            except (ValueError, OSError, subprocess.SubprocessError) as error:
                print(f"screenshot failed: {error}", file=sys.stderr)
            request.unlink(missing_ok=True)
            (root / "screenshot.done").write_text("done")
        time.sleep(0.1)


def main():
    args = sys.argv[1:]
    screenshot = None
    if args[:1] == ["--screenshot"]:
        screenshot, args = Path(args[1]), args[2:]
    root = Path(tempfile.mkdtemp(prefix="vornis-http-test-"))
    with zipfile.ZipFile(root / "bundle.zip", "w", zipfile.ZIP_DEFLATED) as bundle:
        bundle.writestr("inner/one.txt", "one\n")
        bundle.writestr("two.txt", "two\n")
    stop = threading.Event()
    log_lock = threading.Lock()
    env = dict(os.environ, ROUTE_FILES_ROOT=str(root))
    servers = [start(root, stop, log_lock), start(root, stop, log_lock)]
    env["ROUTE_HTTP_PORT"] = str(servers[0].server_address[1])
    env["ROUTE_HTTP_AUTH_PORT"] = str(servers[1].server_address[1])
    ca_dir = os.environ.get("VORNIS_TEST_CA_DIR")
    if ca_dir and os.path.exists(os.path.join(ca_dir, "localhost.pem")):
        for variable, name in (("ROUTE_HTTPS_PORT", "localhost"), ("ROUTE_HTTPS_UNTRUSTED_PORT", "untrusted"),
                               ("ROUTE_HTTPS_WRONGNAME_PORT", "wrongname")):
            server = start(root, stop, log_lock, tls_context(ca_dir, name))
            servers.append(server)
            env[variable] = str(server.server_address[1])
    refused = refusing_socket()
    env["ROUTE_REFUSED_PORT"] = str(refused.getsockname()[1])
    if screenshot is not None:
        threading.Thread(target=watch_screenshots, args=(root, screenshot, stop), daemon=True).start()
    try:
        code = subprocess.call(args, env=env, stdin=subprocess.DEVNULL)
    finally:
        stop.set()
        for server in servers:
            server.shutdown()
            server.server_close()
        refused.close()
        shutil.rmtree(root, ignore_errors=True)
    sys.exit(code)


if __name__ == "__main__":
    main()
