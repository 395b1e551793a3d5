#!/usr/bin/env python3
"""Runs a test program of the updater against a loopback HTTP server.

usage: run_with_peer.py <screenshot output> <command...>

The server listens on 127.0.0.1 with an ephemeral port and serves the files of a fresh
folder. The command gets the port in VORNIS_UPDATE_PEER_PORT and the folder in
VORNIS_UPDATE_PEER_ROOT (a Unix path); the test program puts its files there.

Paths:
  /files/<name>          the file with its Content-Length
  /nolength/<name>       the file without Content-Length (the end of the connection
                         ends the body)
  /truncated/<name>      announces the whole length, sends half, closes
  /status/<code>/<name>  that status with a short HTML body
  /slow/<name>           the file in 16 pieces over about 4 seconds
  /hang/<name>           reads the request and never answers
  /auth/<user>/<password>/<name>
                         401 with a Basic challenge unless the request carries that
                         user and password, then the file
The folder starts with "bundle.zip" (made with Python's zipfile, deflated): the
entries "inner/one.txt" ("one\n") and "two.txt" ("two\n").
Requests with an absolute URL (as a client sends them to a proxy) are served by the
same rules, whatever host they name.
Every request is logged as one JSON line (path and headers) to <root>/requests.log.

Pictures: when the test program writes "<root>/screenshot.request" holding
"x y width height" (screen pixels), the dialog is photographed with ImageMagick's
import into the screenshot output, then "<root>/screenshot.done" is written.
"""
import base64
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from urllib.parse import unquote
from pathlib import Path


def make_handler(root: Path, stop: threading.Event):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def log_request_line(self):
            with open(root / "requests.log", "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")

        def body_of(self, name):
            path = root / name
            return path.read_bytes() if path.is_file() else None

        def send_plain(self, code, body, length=None, extra_close=True):
            self.send_response(code)
            self.send_header("Content-Type", "application/octet-stream")
            if length is not None:
                self.send_header("Content-Length", str(length))
            if extra_close:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True

        def do_GET(self):
            self.log_request_line()
            path = self.path
            if path.startswith("http://"):  # asked as a proxy: the origin is not looked at
                path = "/" + path.split("/", 3)[3]
            parts = path.split("?")[0].lstrip("/").split("/", 1)
            kind, rest = parts[0], parts[1] if len(parts) > 1 else ""
            if kind == "status":
                code, _, name = rest.partition("/")
                page = b"<html><body>error page</body></html>"
                self.send_plain(int(code), page, len(page))
                return
            if kind == "auth":
                user, password, rest = rest.split("/", 2)
                wanted = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
                if self.headers.get("Authorization") != wanted:
                    self.send_response(401)
                    self.send_header("WWW-Authenticate", 'Basic realm="updates"')
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                kind = "files"
            if kind == "hang":
                stop.wait(60)
                self.close_connection = True
                return
            body = self.body_of(unquote(rest))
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
                    if stop.is_set():
                        break
                    self.wfile.write(body[start:start + step])
                    self.wfile.flush()
                    time.sleep(0.25)
                self.close_connection = True
            else:
                self.send_plain(400, b"", 0)

    return Handler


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
    screenshot, command = Path(sys.argv[1]), sys.argv[2:]
    root = Path(tempfile.mkdtemp(prefix="vornis-update-peer-"))
    with zipfile.ZipFile(root / "bundle.zip", "w", zipfile.ZIP_DEFLATED) as bundle:
        bundle.writestr("inner/one.txt", "one\n")
        bundle.writestr("two.txt", "two\n")
    stop = threading.Event()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(root, stop))
    server.daemon_threads = True
    threads = [threading.Thread(target=server.serve_forever, daemon=True),
               threading.Thread(target=watch_screenshots, args=(root, screenshot, stop), daemon=True)]
    for thread in threads:
        thread.start()
    env = dict(os.environ, VORNIS_UPDATE_PEER_PORT=str(server.server_address[1]),
               VORNIS_UPDATE_PEER_ROOT=str(root))
    try:
        result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL)
        code = result.returncode
    finally:
        stop.set()
        server.shutdown()
        server.server_close()
        shutil.rmtree(root, ignore_errors=True)
    sys.exit(code)


if __name__ == "__main__":
    main()
