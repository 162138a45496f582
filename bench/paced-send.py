#!/usr/bin/env python3
"""paced-send.py FILE MBPS - writes FILE to standard output in 1 MiB bursts at about MBPS megabytes
per second, the way a download arrives: after each burst it waits until the time the bytes sent so
far would take at that rate. A reader that is slow to take a burst delays the sender; time lost so
is made up only by not waiting later."""
import sys
import time


def main():
    path, rate = sys.argv[1], float(sys.argv[2]) * 1e6
    out = sys.stdout.buffer
    start = time.monotonic()
    sent = 0
    with open(path, "rb") as source:
        while chunk := source.read(1 << 20):
            out.write(chunk)
            out.flush()
            sent += len(chunk)
            wait = start + sent / rate - time.monotonic()
            if wait > 0:
                time.sleep(wait)


if __name__ == "__main__":
    main()
