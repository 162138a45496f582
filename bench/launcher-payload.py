#!/usr/bin/env python3
"""launcher-payload.py OUT.zip SETUP.exe - the 50 MB test payload of the launcher's unpacking figures
(bench/README.md): Setup.exe, 30 MB of log-like text and 20 MB of random bytes, all Deflate (the
random member ends up in stored blocks), made the same way every time (seeded)."""
import random
import sys
import zipfile

out, setup = sys.argv[1], sys.argv[2]
rng = random.Random(37)
words = ["install", "setup", "file", "copy", "registry", "key", "value", "done", "error", "warning",
         "C:\\Program Files\\Example", "component", "feature", "version", "1.2.3.4", "ok"]
lines, size = [], 0
while size < 30_000_000:
    line = f"{rng.randrange(10**6):06d} " + " ".join(rng.choice(words) for _ in range(rng.randrange(4, 12))) + "\r\n"
    lines.append(line)
    size += len(line)
text = "".join(lines).encode()[:30_000_000]
noise = rng.randbytes(20_000_000)
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    z.write(setup, "Setup.exe")
    z.writestr("data/log.txt", text)
    z.writestr("data/noise.bin", noise)
