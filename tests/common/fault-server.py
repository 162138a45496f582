#!/usr/bin/env python3
"""A small web server of the tests' own that misbehaves on purpose, on 127.0.0.1 only.

Usage: fault-server.py ROOT PORT LOG

The first path component chooses the behaviour, the rest names a file below ROOT:

  /plain/F        ranges, If-Range, ETag and Last-Modified as a web server does them
  /norange/F      ignores Range: always 200 with the whole file
  /weak/F         as plain, but with a weak ETag (If-Range then carries Last-Modified)
  /changing-K/F   from the K-th request on (counting from 1), the file is F.next, with another
                  ETag and Last-Modified (the archive replaced on the server)
  /drop/F         the first answer with more than 1000 bytes of body is cut after half of them
                  (the connection closed)
  /flaky/F        the first request answers 503 with Retry-After: 1, then as plain
  /busy-N/F       the first N requests answer 503 (no Retry-After), then as plain
  /redirect/F     302 to /plain/F
  /loop/F         302 to itself, always
  /bighead/F      as plain, with a header of 300 KB
  /liar/F         after the first request, Content-Range names the bytes one further on than sent
  /long/F         after the first request, the body holds 100 bytes more than the range asked
  /growing/F      after the first request, Content-Range tells a size one byte larger
  /bigtail/F      the answer to the opening suffix request claims a 64 GiB range in its
                  Content-Range (bytes 0-68719476735/68719476736) over the real tail's bytes
  /missing/F      404;  /forbidden/F  403;  /auth/F  401

Every request is logged to LOG, one line each: "PATH RANGE IF-RANGE STATUS BODY-BYTES".
"""
import email.utils
import http.server
import os
import re
import sys
import threading

ROOT, PORT, LOG = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lock = threading.Lock()
counts = {}
dropped = set()


def log(path, rng, if_range, status, sent):
    with lock, open(LOG, "a") as f:
        f.write(f"{path} {rng or '-'} {if_range or '-'} {status} {sent}\n")


def count(key):
    with lock:
        counts[key] = counts.get(key, 0) + 1
        return counts[key]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, headers=(), body=b"", cut=None):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if cut is not None:
            self.wfile.write(body[:cut])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            sent = cut
        else:
            self.wfile.write(body)
            sent = len(body)
        log(self.path, self.headers.get("Range"), self.headers.get("If-Range"), status, sent)

    def do_GET(self):
        parts = self.path.split("/", 2)
        if len(parts) < 3:
            return self.answer(404)
        mode, name = parts[1], parts[2]
        path = os.path.join(ROOT, name)
        n = count(self.path)
        if mode == "missing":
            return self.answer(404, body=b"not here")
        if mode == "forbidden":
            return self.answer(403, body=b"no")
        if mode == "auth":
            return self.answer(401, [("WWW-Authenticate", 'Basic realm="test"')], b"who")
        if mode == "redirect":
            return self.answer(302, [("Location", "/plain/" + name)])
        if mode == "loop":
            return self.answer(302, [("Location", self.path)])
        if mode == "flaky" and n == 1:
            return self.answer(503, [("Retry-After", "1")], b"busy")
        m = re.fullmatch(r"busy-(\d+)", mode)
        if m and n <= int(m.group(1)):
            return self.answer(503, body=b"busy")
        version = 1
        m = re.fullmatch(r"changing-(\d+)", mode)
        if m and n >= int(m.group(1)):
            path, version = path + ".next", 2
        if not os.path.isfile(path):
            return self.answer(404, body=b"not here")
        with open(path, "rb") as f:
            data = f.read()
        mtime = os.path.getmtime(path) + (3600 if version == 2 else 0)
        modified = email.utils.formatdate(mtime, usegmt=True)
        etag = f'"v{version}-{len(data)}"'
        if mode == "weak":
            etag = "W/" + etag
        headers = [("ETag", etag), ("Last-Modified", modified), ("Content-Type", "application/zip")]
        if mode == "bighead":
            headers.append(("X-Padding", "x" * 300000))
        rng = self.headers.get("Range")
        if mode == "norange" or not rng:
            return self.answer(200, headers, data)
        if_range = self.headers.get("If-Range")
        if if_range and if_range != etag and if_range != modified:
            return self.answer(200, headers, data)
        m = re.fullmatch(r"bytes=(\d*)-(\d*)", rng.strip())
        if not m or (not m.group(1) and not m.group(2)):
            return self.answer(200, headers, data)
        size = len(data)
        if m.group(1):
            first = int(m.group(1))
            last = min(int(m.group(2)) if m.group(2) else size - 1, size - 1)
        else:
            first, last = max(0, size - int(m.group(2))), size - 1
        if first >= size or first > last:
            return self.answer(416, [("Content-Range", f"bytes */{size}")])
        body = data[first:last + 1]
        told_first, told_last, told_size = first, last, size
        if n > 1 and mode == "liar":
            told_first, told_last = first + 1, last + 1
        if n > 1 and mode == "long":
            body += b"\0" * 100
        if n > 1 and mode == "growing":
            told_size = size + 1
        headers.append(("Content-Range", f"bytes {told_first}-{told_last}/{told_size}"))
        if mode == "bigtail" and not m.group(1):
            headers[-1] = ("Content-Range", "bytes 0-68719476735/68719476736")
        cut = None
        if mode == "drop" and len(body) > 1000 and name not in dropped:
            dropped.add(name)
            cut = len(body) // 2
        return self.answer(206, headers, body, cut)


server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
server.daemon_threads = True
print("ready", flush=True)
server.serve_forever()
