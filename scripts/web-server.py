#!/usr/bin/env python3
"""Serves build-web/dist (or the folder given) on 127.0.0.1 as a static server
set up for precompressed files does: a file goes out as its .br or .gz twin
(made by the build) when the browser accepts that encoding, with the type of
the file itself. Prints the address once it listens.

Made to be left running: each answer carries an ETag and Last-Modified, so a
repeat visit costs a 304 per file; Range requests are served (206, 416);
nothing outside the folder is served, a symlink leading out of it included;
HTTP/1.1 keep-alive, with connections that idle or send their request too
slowly closed, and at most --max-connections served at once.

    web-server.py [--port N (0: any free one)] [--bind ADDRESS]
                  [--idle-timeout S] [--request-timeout S] [--max-connections N] [folder]
"""
import argparse
import email.utils
import http.server
import os
import re
import select
import socket
import sys
import threading
import time

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.json': 'application/json',
    '.webmanifest': 'application/manifest+json',
    '.wasm': 'application/wasm',
    '.data': 'application/octet-stream',
    '.opus': 'audio/ogg; codecs=opus',
    '.svg': 'image/svg+xml',
    '.png': 'image/png',
    '.ico': 'image/x-icon',
    '.txt': 'text/plain; charset=utf-8',
}
# Preferred first.
ENCODINGS = (('br', '.br'), ('gzip', '.gz'))
# A reader taking a body slower than this (after a grace of SEND_GRACE s) is cut off.
SEND_RATE = 8192
SEND_GRACE = 30.0
# A request body (which nothing here uses) is read and dropped up to this size;
# a longer one is refused.
BODY_LIMIT = 1 << 20
# A header's name (RFC 9110 token).
TOKEN = re.compile(r"[!#$%&'*+.^_`|~0-9A-Za-z-]+")


class BadHeader(ValueError):
    """A request header that cannot be read: answered with 400."""


def number(digits):
    """A run of digits as an int, any longer than 18 (past every file's size)
    as 10**18 (Python refuses to read more than 4,300 digits)."""
    digits = digits.lstrip('0') or '0'
    return int(digits) if len(digits) <= 18 else 10 ** 18


def accepted(header):
    """The encodings an Accept-Encoding header allows (q=0 refuses one); BadHeader
    for a weight that is none (RFC 9110: 0 to 1, three decimals at most)."""
    allowed = set()
    for part in (header or '').split(','):
        fields = part.strip().split(';')
        name = fields[0].strip().lower()
        q = 1.0
        for f in fields[1:]:
            key, _, value = f.partition('=')
            if key.strip().lower() != 'q':
                continue
            if not re.fullmatch(r'0(\.[0-9]{0,3})?|1(\.0{0,3})?', value.strip()):
                raise BadHeader(f'Accept-Encoding weight {value.strip()!r}')
            q = float(value)
        if name and q > 0:
            allowed.add(name)
    return allowed


def byte_range(header, size):
    """(first, last) of a single-range Range header; None to send the whole file
    (no header, one not understood, several ranges); 'unsatisfiable' for 416."""
    m = re.fullmatch(r'\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*', header or '')
    if not m or (not m.group(1) and not m.group(2)):
        return None
    if not m.group(1):
        suffix = number(m.group(2))
        if suffix == 0 or size == 0:
            return 'unsatisfiable'
        return max(0, size - suffix), size - 1
    first = number(m.group(1))
    last = number(m.group(2)) if m.group(2) else size - 1
    if m.group(2) and last < first:
        return None
    if first >= size:
        return 'unsatisfiable'
    return first, min(last, size - 1)


class Connections:
    """The connections being served, each with the time by which it must have
    done what it waits for; a watcher shuts down those past it, which wakes
    their thread from a read or write that would otherwise go on for ever."""

    def __init__(self, limit):
        self.limit = limit
        self.lock = threading.Condition()
        self.deadlines = {}   # socket -> time.monotonic() deadline, or None
        self.waiting = {}     # socket -> since when it waits for a request's first byte
        threading.Thread(target=self.watch, daemon=True).start()

    def watch(self):
        while True:
            time.sleep(0.25)
            now = time.monotonic()
            with self.lock:
                late = [s for s, d in self.deadlines.items() if d is not None and d < now]
            for s in late:
                shut(s)

    def add(self, sock):
        with self.lock:
            self.deadlines[sock] = None

    def remove(self, sock):
        with self.lock:
            self.deadlines.pop(sock, None)
            self.waiting.pop(sock, None)
            self.lock.notify_all()

    def due(self, sock, seconds, waiting=False):
        with self.lock:
            self.deadlines[sock] = time.monotonic() + seconds
            if waiting:
                self.waiting[sock] = time.monotonic()
            else:
                self.waiting.pop(sock, None)

    def room(self, patience=2.0):
        """True once fewer than `limit` connections are open. Connections
        waiting for a request with nothing sent yet are closed, longest waiting
        first, to make room (a browser opens a new one when it needs it)."""
        end = time.monotonic() + patience
        with self.lock:
            while len(self.deadlines) >= self.limit:
                idle = sorted((t, s) for s, t in self.waiting.items() if not pending(s))
                for _, s in idle[:len(self.deadlines) - self.limit + 1]:
                    self.waiting.pop(s, None)
                    shut(s)
                left = end - time.monotonic()
                if left <= 0:
                    return False
                # Woken when one ends; looked at again soon for one that has just begun to wait.
                self.lock.wait(min(left, 0.05))
            return True


def shut(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def pending(sock):
    """Whether bytes (or the client's end) have arrived that nobody has read yet."""
    try:
        poller = select.poll()
        poller.register(sock, select.POLLIN)
        return bool(poller.poll(0))
    except (OSError, ValueError):
        return False


def http_date(seconds):
    return email.utils.formatdate(seconds, usegmt=True)


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    # A request line that cannot be read is answered with a status line too
    # (http.server answers one taken as HTTP/0.9 with a bare page).
    default_request_version = 'HTTP/1.1'
    # Set per server (main): each read or write of a connection waits this long at most.
    timeout = 15

    def parse_request(self):
        if len(self.raw_requestline.split()) == 2:
            # HTTP/0.9 (a method and a path): refused before any header is read.
            self.command, self.request_version, self.close_connection = None, 'HTTP/1.1', True
            self.requestline = str(self.raw_requestline, 'iso-8859-1').rstrip('\r\n')
            self.send_error(400, 'HTTP/0.9 is not served', 'Send an HTTP/1.0 or HTTP/1.1 request.')
            return False
        ok = super().parse_request() and self.framed()
        self.server.connections.due(self.connection, self.server.request_timeout)
        return ok

    def framed(self):
        """Checks the head's lines and reads the body its Content-Length gives,
        so that no byte of a body is ever taken for a request; False once a
        head that cannot be read safely is refused (and the connection with it)."""
        names = [name for name, _ in self.headers.raw_items()]
        if self.headers.defects or self.headers.get_payload() or \
                any(not TOKEN.fullmatch(name) for name in names):
            self.send_error(400, 'Bad header line')
            return False
        if self.headers.get_all('Transfer-Encoding'):
            self.send_error(400, 'Transfer-Encoding is not accepted', 'Send a body with a Content-Length.')
            return False
        lengths = self.headers.get_all('Content-Length') or []
        if not lengths:
            return True
        if len(lengths) > 1 or not re.fullmatch(r'[0-9]+', lengths[0].strip()):
            self.send_error(400, 'Bad Content-Length')
            return False
        length = number(lengths[0].strip())
        if length > BODY_LIMIT:
            self.send_error(413)
            return False
        while length > 0:
            chunk = self.rfile.read(min(length, 1 << 16))
            if not chunk:
                self.close_connection = True
                return False
            length -= len(chunk)
        return True

    def handle_one_request(self):
        # The whole head of the next request, from the wait for its first byte,
        # must arrive in time: a client sending a byte now and then is cut off too.
        self.server.connections.due(self.connection, self.server.request_timeout, waiting=True)
        try:
            super().handle_one_request()
        except BadHeader as e:
            # Raised while the answer is chosen, before any of it is sent.
            self.send_error(400, 'Bad header', str(e))

    def inside(self, path):
        """Whether `path`, once symlinks are followed, lies in the served folder."""
        try:
            real = os.path.realpath(path)
        except ValueError:  # a NUL byte in the name
            return False
        return os.path.commonpath([real, self.server.root]) == self.server.root

    def resolve(self):
        """The file the request names, inside the folder once symlinks are
        followed, or None."""
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, 'index.html')
        if not self.inside(path):
            return None
        if not os.path.isfile(path) or path.endswith(('.gz', '.br')):
            return None
        return path

    def representation(self, path):
        """The file to send for `path` (itself or a compressed twin) and its encoding."""
        allowed = accepted(self.headers.get('Accept-Encoding'))
        for name, suffix in ENCODINGS:
            twin = path + suffix
            # A twin older than its file is left over from another build (brotli
            # keeps the time only to the second).
            if name in allowed and os.path.isfile(twin) and self.inside(twin) and \
                    int(os.path.getmtime(twin)) >= int(os.path.getmtime(path)):
                return twin, name
        return path, None

    def not_modified(self, etag, modified):
        tags = self.headers.get('If-None-Match')
        if tags is not None:
            return tags.strip() == '*' or etag in [t.strip().removeprefix('W/') for t in tags.split(',')]
        since = self.headers.get('If-Modified-Since')
        if since:
            try:
                return int(modified) <= email.utils.parsedate_to_datetime(since).timestamp()
            except (TypeError, ValueError, IndexError, OverflowError):
                return False
        return False

    def send_head(self):
        """Sends the status and headers; returns (file, first byte, byte count) for
        the body, or None when there is none."""
        path = self.resolve()
        if path is None:
            self.send_error(404, 'Not Found')
            return None
        body, encoding = self.representation(path)
        f = open(body, 'rb')
        info = os.fstat(f.fileno())
        size = info.st_size
        # Names the bytes sent: each encoding of a file is a representation of its own.
        etag = f'"{info.st_mtime_ns:x}-{size:x}{"-" + encoding if encoding else ""}"'
        modified = os.path.getmtime(path)
        if self.not_modified(etag, modified):
            f.close()
            self.send_response(304)
            self.common_headers(etag, modified, encoding)
            self.end_headers()
            return None
        first, count = 0, size
        wanted = byte_range(self.headers.get('Range'), size) if self.command == 'GET' else None
        if_range = self.headers.get('If-Range')
        if wanted is not None and if_range is not None and if_range.strip() not in (etag, http_date(modified)):
            wanted = None  # changed since the part the browser has: all of it again
        if wanted == 'unsatisfiable':
            f.close()
            self.send_response(416)
            self.send_header('Content-Range', f'bytes */{size}')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return None
        if wanted:
            first, count = wanted[0], wanted[1] - wanted[0] + 1
            self.send_response(206)
            self.send_header('Content-Range', f'bytes {first}-{wanted[1]}/{size}')
        else:
            self.send_response(200)
        self.send_header('Content-Type', TYPES.get(os.path.splitext(path)[1], 'application/octet-stream'))
        self.common_headers(etag, modified, encoding)
        self.send_header('Content-Length', str(count))
        self.end_headers()
        return f, first, count

    def common_headers(self, etag, modified, encoding):
        if encoding:
            self.send_header('Content-Encoding', encoding)
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('ETag', etag)
        self.send_header('Last-Modified', http_date(modified))
        self.send_header('Accept-Ranges', 'bytes')
        # Always checked again (a rebuilt page is seen at the next reload); an
        # unchanged file costs a 304.
        self.send_header('Cache-Control', 'no-cache')

    def do_GET(self):
        head = self.send_head()
        if not head:
            return
        f, first, count = head
        with f:
            if self.command != 'GET':
                return
            self.server.connections.due(self.connection, SEND_GRACE + count / SEND_RATE)
            f.seek(first)
            while count > 0:
                chunk = f.read(min(count, 1 << 16))
                if not chunk:
                    break
                self.wfile.write(chunk)
                count -= len(chunk)

    do_HEAD = do_GET

    def log_message(self, format, *args):
        if os.environ.get('QUORVEL_SERVER_LOG'):
            super().log_message(format, *args)


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 128

    def process_request(self, request, client_address):
        # No room: the client hears so at once rather than waiting in the queue.
        if not self.connections.room():
            try:
                request.sendall(b'HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n'
                                b'Retry-After: 1\r\nConnection: close\r\n\r\n')
            except OSError:
                pass
            self.shutdown_request(request)
            return
        self.connections.add(request)
        super().process_request(request, client_address)

    def shutdown_request(self, request):
        self.connections.remove(request)
        super().shutdown_request(request)

    def handle_error(self, request, client_address):
        # A client gone or cut off mid-answer is no error of the server's.
        error = sys.exc_info()[1]
        if isinstance(error, OSError):
            return
        # One line, not a traceback: the server goes on serving.
        print(f'web-server.py: {client_address[0]}: {type(error).__name__}: {error}', file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description='Serves the built page with its precompressed files.')
    parser.add_argument('--port', type=int, default=int(os.environ.get('PORT', 8080)))
    parser.add_argument('--bind', default='127.0.0.1',
                        help='the address to listen on (127.0.0.1: this machine only)')
    parser.add_argument('--idle-timeout', type=float, default=15,
                        help='seconds a read or write of a connection may wait (default 15)')
    parser.add_argument('--request-timeout', type=float, default=20,
                        help='seconds a connection has for the head of its next request (default 20)')
    parser.add_argument('--max-connections', type=int, default=64,
                        help='connections (threads) served at once (default 64)')
    parser.add_argument('folder', nargs='?', default=os.path.join(os.path.dirname(__file__), '..', 'build-web', 'dist'))
    args = parser.parse_args()
    folder = os.path.realpath(args.folder)
    if not os.path.isfile(os.path.join(folder, 'index.html')):
        sys.exit(f'{folder} holds no built page: run scripts/web --build-only first')
    if args.max_connections < 1 or args.idle_timeout <= 0 or args.request_timeout <= 0:
        sys.exit('--max-connections, --idle-timeout and --request-timeout must be above 0')
    Handler.timeout = args.idle_timeout
    handler = lambda *a, **k: Handler(*a, directory=folder, **k)
    try:
        server = Server((args.bind, args.port), handler)
    except OSError as e:
        sys.exit(f'cannot listen on {args.bind}:{args.port} ({e.strerror}): another port with PORT=... or --port')
    server.daemon_threads = True
    server.root = folder
    server.request_timeout = args.request_timeout
    server.connections = Connections(args.max_connections)
    host, port = server.server_address[:2]
    print(f'Quorvel in the browser: http://{host}:{port}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
