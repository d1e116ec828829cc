#!/usr/bin/env python3
"""Serves build-web/dist (or the folder given) on 127.0.0.1 as a static server
set up for precompressed files does: a file goes out as its .br or .gz twin
(made by the build) when the browser accepts that encoding, with the type of
the file itself. Prints the address once it listens.

    web-server.py [--port N (0: any free one)] [--bind ADDRESS] [folder]
"""
import argparse
import http.server
import os
import re
import sys

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.data': 'application/octet-stream',
    '.opus': 'audio/ogg; codecs=opus',
    '.svg': 'image/svg+xml',
    '.png': 'image/png',
    '.txt': 'text/plain; charset=utf-8',
}
# Preferred first.
ENCODINGS = (('br', '.br'), ('gzip', '.gz'))


def accepted(header):
    """The encodings an Accept-Encoding header allows (q=0 refuses one)."""
    allowed = set()
    for part in (header or '').split(','):
        fields = part.strip().split(';')
        name = fields[0].strip().lower()
        q = 1.0
        for f in fields[1:]:
            m = re.match(r'\s*q\s*=\s*([0-9.]+)', f)
            if m:
                q = float(m.group(1))
        if name and q > 0:
            allowed.add(name)
    return allowed


class Handler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, 'index.html')
        if not os.path.isfile(path) or path.endswith(('.gz', '.br')):
            self.send_error(404, 'Not Found')
            return None
        body, encoding = path, None
        allowed = accepted(self.headers.get('Accept-Encoding'))
        for name, suffix in ENCODINGS:
            # A twin older than its file is left over from another build (brotli
            # keeps the time only to the second).
            if name in allowed and os.path.isfile(path + suffix) and \
                    int(os.path.getmtime(path + suffix)) >= int(os.path.getmtime(path)):
                body, encoding = path + suffix, name
                break
        f = open(body, 'rb')
        self.send_response(200)
        self.send_header('Content-Type', TYPES.get(os.path.splitext(path)[1], 'application/octet-stream'))
        if encoding:
            self.send_header('Content-Encoding', encoding)
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Content-Length', str(os.fstat(f.fileno()).st_size))
        # Always checked again: a rebuilt page is seen at the next reload.
        self.send_header('Cache-Control', 'no-cache')
        self.end_headers()
        return f

    def log_message(self, format, *args):
        if os.environ.get('QUORVEL_SERVER_LOG'):
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description='Serves the built page with its precompressed files.')
    parser.add_argument('--port', type=int, default=int(os.environ.get('PORT', 8080)))
    parser.add_argument('--bind', default='127.0.0.1')
    parser.add_argument('folder', nargs='?', default=os.path.join(os.path.dirname(__file__), '..', 'build-web', 'dist'))
    args = parser.parse_args()
    folder = os.path.abspath(args.folder)
    if not os.path.isfile(os.path.join(folder, 'index.html')):
        sys.exit(f'{folder} holds no built page: run scripts/web --build-only first')
    handler = lambda *a, **k: Handler(*a, directory=folder, **k)
    try:
        server = http.server.ThreadingHTTPServer((args.bind, args.port), handler)
    except OSError as e:
        sys.exit(f'cannot listen on {args.bind}:{args.port} ({e.strerror}): another port with PORT=... or --port')
    host, port = server.server_address[:2]
    print(f'Quorvel in the browser: http://{host}:{port}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
