#!/usr/bin/env python3
"""Runs an SFTP server (the arguments) between the SSH server and its client, and removes the
extensions named in HOISTER_SFTP_HIDE (comma-separated) from the server's version reply, as if
the server did not offer them. HOISTER_SFTP_MANGLE, "swap:N" or "unknown:N", spoils the Nth reply
after the version (counted from 1): swap sends it after the one that follows it, unknown gives it
a request id that was never used. Everything else passes unchanged in both directions."""
import os
import struct
import subprocess
import sys
import threading

hidden = set(os.environ.get("HOISTER_SFTP_HIDE", "").encode().split(b","))
server = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)


def forward_requests():
    while True:
        data = os.read(0, 65536)
        if not data:
            break
        server.stdin.write(data)
    server.stdin.close()


def read_exactly(count):
    data = b""
    while len(data) < count:
        chunk = os.read(server.stdout.fileno(), count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


threading.Thread(target=forward_requests, daemon=True).start()
head = read_exactly(4)
if head is not None:
    body = read_exactly(struct.unpack(">I", head)[0]) or b""
    kept, pos, rest = b"", 0, body[5:]  # after the type and the version
    while pos + 4 <= len(rest):
        start = pos
        for _ in range(2):  # the name, then its data
            pos += 4 + struct.unpack(">I", rest[pos:pos + 4])[0]
        name = rest[start + 4:start + 4 + struct.unpack(">I", rest[start:start + 4])[0]]
        if name not in hidden:
            kept += rest[start:pos]
    reply = body[:5] + kept
    os.write(1, struct.pack(">I", len(reply)) + reply)
    how, _, at = os.environ.get("HOISTER_SFTP_MANGLE", "").partition(":")
    count, held = 0, None
    while how:
        head = read_exactly(4)
        if head is None:
            break
        packet = head + (read_exactly(struct.unpack(">I", head)[0]) or b"")
        count += 1
        if count == int(at) and how == "unknown":
            packet = packet[:5] + struct.pack(">I", 0x7fff0000) + packet[9:]
        elif count == int(at) and how == "swap":
            held = packet
            continue
        os.write(1, packet)
        if held is not None:
            os.write(1, held)
            held = None
    while True:
        data = os.read(server.stdout.fileno(), 65536)
        if not data:
            break
        os.write(1, data)
server.wait()
