#!/usr/bin/python3
"""Loopback HTTP and HTTPS servers with one route per server behaviour the downloader
must cope with. Starts them on ephemeral ports, runs the given command with the ports
in its environment, stops them and exits with the command's exit code:

    route_server.py <command...>

Environment for the command:
  ROUTE_HTTP_PORT              plain HTTP on 127.0.0.1 (also reachable as localhost)
  ROUTE_HTTP_AUTH_PORT         the same routes on a second port: WinINet remembers Basic
                               credentials per host and port for the whole process, so
                               tests that answer challenges keep to this one
  ROUTE_HTTPS_PORT             HTTPS with localhost.pem of $VORNIS_TEST_CA_DIR
  ROUTE_HTTPS_UNTRUSTED_PORT   HTTPS with a certificate of an untrusted authority
  ROUTE_HTTPS_WRONGNAME_PORT   HTTPS with a trusted certificate for another host name
  ROUTE_REFUSED_PORT           a port that nobody listens on
(the HTTPS ports only when VORNIS_TEST_CA_DIR is set).

Routes (query arguments in brackets):
  /body[n]              200 with Content-Length, n pattern bytes (byte i is i % 251)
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
"""
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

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

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        self.query = urllib.parse.parse_qs(url.query)
        length = int(self.headers.get("Content-Length") or 0)
        self.request_body = self.rfile.read(length) if length else b""
        route = getattr(self, "route_" + url.path.strip("/"), None)
        if route is None:
            self.head(404, 0)
            return
        route()

    do_POST = do_GET
    do_DELETE = do_GET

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


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        pass  # refused handshakes and clients that hang up are part of the tests


def start(context=None):
    server = Server(("127.0.0.1", 0), Handler)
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


def unused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    env = dict(os.environ)
    servers = [start(), start()]
    env["ROUTE_HTTP_PORT"] = str(servers[0].server_address[1])
    env["ROUTE_HTTP_AUTH_PORT"] = str(servers[1].server_address[1])
    ca_dir = os.environ.get("VORNIS_TEST_CA_DIR")
    if ca_dir and os.path.exists(os.path.join(ca_dir, "localhost.pem")):
        for variable, name in (("ROUTE_HTTPS_PORT", "localhost"), ("ROUTE_HTTPS_UNTRUSTED_PORT", "untrusted"),
                               ("ROUTE_HTTPS_WRONGNAME_PORT", "wrongname")):
            server = start(tls_context(ca_dir, name))
            servers.append(server)
            env[variable] = str(server.server_address[1])
    env["ROUTE_REFUSED_PORT"] = str(unused_port())
    try:
        code = subprocess.call(sys.argv[1:], env=env)
    finally:
        for server in servers:
            server.shutdown()
    sys.exit(code)


if __name__ == "__main__":
    main()
