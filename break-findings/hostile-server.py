#!/usr/bin/env python3
"""A hostile range server on 127.0.0.1 for probing zipkit's URL reading by hand.

Usage: hostile-server.py ROOT PORT       then  zipkit list http://127.0.0.1:PORT/MODE/FILE

Modes (the first path component):
  bigopen      the opening suffix request is answered with a Content-Range claiming 64 GiB of
               range (bytes 0-68719476735/68719476736) and the real tail as body
  maxopen      the same with a range of 2^63-1 bytes
  plain        honest ranges
  longer       every range answer sends 100 bytes more than asked (Content-Length too)
  shifted      range answers start one byte later than asked
  sizechange   from the 2nd request on, Content-Range tells a total one byte larger (same ETag)
  loop         302 to itself
  hugeheader   a 1 MiB header line
  drip         range answers send one byte every 0.5 s
  manyheaders  20000 header lines
"""
import http.server, os, re, sys, time, threading

ROOT, PORT = sys.argv[1], int(sys.argv[2])
counts = {}
lock = threading.Lock()


class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        sys.stderr.write("%s %s\n" % (self.path, self.headers.get("Range")))

    def do_GET(self):
        parts = self.path.split("/", 2)
        mode, name = parts[1], parts[2]
        with lock:
            counts[mode] = counts.get(mode, 0) + 1
            n = counts[mode]
        if mode == "loop":
            self.send_response(302); self.send_header("Location", self.path); self.send_header("Content-Length", "0"); self.end_headers(); return
        data = open(os.path.join(ROOT, name), "rb").read()
        size = len(data)
        rng = self.headers.get("Range", "")
        m = re.fullmatch(r"bytes=(\d*)-(\d*)", rng.strip())
        if m.group(1):
            first, last = int(m.group(1)), min(int(m.group(2)), size - 1)
        else:
            first, last = max(0, size - int(m.group(2))), size - 1
        body = data[first:last + 1]
        total = size
        cr = f"bytes {first}-{last}/{total}"
        opening = not m.group(1)
        if mode == "bigopen" and opening:
            cr = "bytes 0-68719476735/68719476736"
        if mode == "maxopen" and opening:
            cr = "bytes 0-9223372036854775806/9223372036854775807"
        if mode == "longer" and not opening:
            body = body + b"X" * 100
        if mode == "shifted" and not opening:
            cr = f"bytes {first+1}-{last+1}/{total}"
        if mode == "sizechange" and n >= 2:
            cr = f"bytes {first}-{last}/{total+1}"
        self.send_response(206)
        self.send_header("ETag", '"e1"')
        self.send_header("Content-Range", cr)
        self.send_header("Content-Length", str(len(body)))
        if mode == "hugeheader":
            self.send_header("X-Big", "a" * (1 << 20))
        if mode == "manyheaders":
            for i in range(20000):
                self.send_header("X-H%d" % i, "v")
        self.end_headers()
        if mode == "drip" and not opening:
            for b in body:
                self.wfile.write(bytes([b])); self.wfile.flush(); time.sleep(0.5)
            return
        self.wfile.write(body)


s = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), H)
s.daemon_threads = True
print("ready", flush=True)
s.serve_forever()
