#!/usr/bin/env python3
"""A pump peer written from the wire format alone, linking nothing of the networking library.

Client mode: opens a session on a pump server's endpoint, reads the downstream's de-chunked body
as one byte stream (pump chunks need not line up with HTTP chunks), sends one message upstream
as an acknowledged POST and waits for the server's answer message. Prints "OK" and the session
ID on success; the secret ID is a credential and is never printed.

Server mode (--serve): answers each downstream GET with the crafted bytes of the case its query
names (?case=...), on --port or a free port that it prints first; for the client's hostile-server tests.
"""
import argparse
import socket
import struct
import sys

MAGIC = 0xB4
HAS_CHUNK_ID, HAS_SECRET, HAS_MD5 = 4, 2, 1


class Downstream:
    """The long GET: HTTP chunking undone into one byte stream."""

    def __init__(self, sock):
        self.sock = sock
        self.raw = b""
        self.body = b""
        self.headers_done = False
        self.chunk_left = 0
        self.status = 0

    def _recv(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("the server closed the downstream")
        self.raw += data

    def _parse(self):
        if not self.headers_done:
            end = self.raw.find(b"\r\n\r\n")
            if end < 0:
                return
            head = self.raw[:end].decode("latin-1")
            self.status = int(head.split(" ")[1])
            if self.status != 200:
                raise RuntimeError("refused: " + head.splitlines()[0])
            self.raw = self.raw[end + 4:]
            self.headers_done = True
        while True:
            if self.chunk_left:
                take = self.raw[: self.chunk_left]
                self.body += take
                self.raw = self.raw[len(take):]
                self.chunk_left -= len(take)
                if self.chunk_left:
                    return
                continue
            line_end = self.raw.find(b"\r\n")
            if line_end < 0:
                return
            line = self.raw[:line_end]
            if line == b"":  # the CRLF after a chunk's data
                self.raw = self.raw[2:]
                continue
            size = int(line.split(b";")[0], 16)
            if size == 0:
                raise EOFError("the server ended the downstream")
            self.raw = self.raw[line_end + 2:]
            self.chunk_left = size

    def take(self, n):
        while len(self.body) < n:
            self._recv()
            self._parse()
        out, self.body = self.body[:n], self.body[n:]
        return out


def read_chunk(down):
    """One pump chunk: (flags, chunk ID, secret ID, payload)."""
    magic, flags, length = struct.unpack("<BBI", down.take(6))
    if magic != MAGIC:
        raise RuntimeError("bad chunk magic 0x%02x" % magic)
    cid = struct.unpack("<Q", down.take(8))[0] if flags & HAS_CHUNK_ID else 0
    secret = struct.unpack("<Q", down.take(8))[0] if flags & HAS_SECRET else 0
    if flags & HAS_MD5:
        down.take(16)
    return flags, cid, secret, down.take(length)


def fragments(payload):
    """Fragment 0s of a chunk's payload: (code, message ID, body); attachment pieces skipped."""
    at = 0
    out = []
    while at < len(payload):
        header0 = struct.unpack_from("<I", payload, at)[0]
        at += 4
        if not header0 & 0x80000000 or header0 & 0x7FFFF800:
            raise RuntimeError("bad header0 0x%08x" % header0)
        mid = 0
        if not header0 & 0x200:
            high = struct.unpack_from("<I", payload, at)[0]
            at += 4
            mid = high << 32
            if high & 0x40000000:
                mid |= struct.unpack_from("<I", payload, at)[0]
                at += 4
        code = struct.unpack_from("<I", payload, at)[0]
        at += 4
        number = 0
        if header0 & 0x10:
            number, _total = struct.unpack_from("<II", payload, at)
            at += 8
        width = {0: 0, 0x80: 1, 0x100: 2, 0x180: 4}[header0 & 0x180]
        length = int.from_bytes(payload[at:at + width], "little") if width else 0
        at += width
        if header0 & 0x400:
            count = struct.unpack_from("<I", payload, at + 1)[0]
            at += 5 + 4 * count
        if number:
            flags = payload[at + 20]
            at += 24
            if flags & 0x80:
                name_length = payload[at + 33]
                hint_length = struct.unpack_from("<H", payload, at + 34)[0]
                at += 36 + name_length + hint_length
        body = payload[at:at + length]
        at += length
        if number == 0:
            out.append((code, mid, body))
    return out


def message_fragment(number, code, priority, text):
    """Fragment 0 of a freestanding message of ours (side bit 1), one fragment, no attachments."""
    body = text.encode()
    width = 0 if not body else 0x80 if len(body) < 256 else 0x100 if len(body) < 65536 else 0x180
    header0 = 0x80000000 | 0x20 | priority | width
    high = 0x80000000 | 0x20000000 | number  # side bit, always-set bit, the number
    out = struct.pack("<III", header0, high, code)
    if width:
        out += len(body).to_bytes({0x80: 1, 0x100: 2, 0x180: 4}[width], "little")
    return out + body


def chunk(cid, secret, payload):
    return struct.pack("<BBIQQ", MAGIC, HAS_CHUNK_ID | HAS_SECRET, len(payload), cid, secret) + payload


def post(sock, prefix, session, cid, body):
    head = "POST %supstream?s=%d&cid=%d HTTP/1.1\r\nHost: peer\r\nContent-Length: %d\r\n\r\n" % (
        prefix, session, cid, len(body))
    sock.sendall(head.encode() + body)
    answer = b""
    while b"\r\n\r\n" not in answer or not answer.split(b"\r\n\r\n", 1)[1]:
        data = sock.recv(4096)
        if not data:
            raise EOFError("the server closed the upstream")
        answer += data
    head, text = answer.split(b"\r\n\r\n", 1)
    length = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")][0].split(b":")[1])
    while len(text) < length:
        text += sock.recv(4096)
    return text.decode()


def run_client(args):
    down_sock = socket.create_connection((args.host, args.port), timeout=args.timeout)
    down_sock.sendall(("GET %sdownstream HTTP/1.1\r\nHost: peer\r\n\r\n" % args.prefix).encode())
    down = Downstream(down_sock)
    flags, cid, secret, payload = read_chunk(down)
    if flags != HAS_CHUNK_ID | HAS_SECRET or cid != 1 or secret == 0:
        raise RuntimeError("the first chunk is no acceptance chunk (flags 0x%02x, chunk %d)" % (flags, cid))
    first = fragments(payload)
    if not first or first[0][0] != 1 or len(first[0][2]) != 12:
        raise RuntimeError("MNetMsg_ConnectionAccepted is not the first message")
    session = struct.unpack_from("<Q", first[0][2])[0]
    up = socket.create_connection((args.host, args.port), timeout=args.timeout)
    answer = post(up, args.prefix, session, 1, chunk(1, secret, message_fragment(1, 64, 3, args.send)))
    if answer != "ACK1":
        raise RuntimeError("the upstream answer was %r" % answer)
    while True:
        _flags, _cid, seen, payload = read_chunk(down)
        if seen != secret:
            raise RuntimeError("a downstream chunk carried another secret ID")
        for code, _mid, body in fragments(payload):
            if code == 64:
                if body.decode() != args.expect:
                    raise RuntimeError("the answer was %r" % body)
                print("OK session=%d" % session)
                up.close()
                down_sock.close()
                return 0


def acceptance(session, flags, length=12):
    payload = struct.pack("<QI", session, flags)[:length]
    header0 = 0x80000000 | 0x20 | 0x200 | 5 | 0x80
    return struct.pack("<II", header0, 1) + bytes([len(payload)]) + payload


SECRET = 0x1122334455667788


def crafted(case):
    """The downstream body of a case, and whether the server closes after it."""
    good = chunk(1, SECRET, acceptance(77, 1))
    if case == "accept11":
        return chunk(1, SECRET, acceptance(77, 1, 11)), False
    if case == "nosecret":
        body = acceptance(77, 1)
        return struct.pack("<BBIQ", MAGIC, HAS_CHUNK_ID, len(body), 1) + body, False
    if case == "badmagic":
        return b"\xB5" + good[1:], False
    if case == "changingsecret":
        ping = struct.pack("<II", 0x80000000 | 0x20 | 0x200 | 5, 2)
        return good + chunk(2, SECRET + 1, ping), False
    if case == "pastthestream":
        return good + struct.pack("<BBIQQ", MAGIC, 6, 50, 2, SECRET) + b"short", True
    if case == "stops":
        return good, True
    ping = struct.pack("<II", 0x80000000 | 0x20 | 0x200 | 5, 2)
    if case == "overlong":
        # A whole chunk of pings one ping past the client's chunk bound.
        return good + chunk(2, SECRET, ping * (0x40000 // len(ping) + 1)), False
    if case == "pastthebound":
        # A chunk announced far past the bound, whose bytes pass the bound plus its largest
        # header by one.
        return good + struct.pack("<BBIQQ", MAGIC, 6, 0x50000, 2, SECRET) + bytes(0x40011), False
    if case == "sessionzero":
        return chunk(1, SECRET, acceptance(0, 1)), False
    return good, False


def serve(args):
    import socketserver
    import urllib.parse

    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            data = b""
            while b"\r\n\r\n" not in data:
                more = self.request.recv(4096)
                if not more:
                    return
                data += more
            target = data.split(b" ")[1].decode()
            query = urllib.parse.parse_qs(urllib.parse.urlparse(target).query)
            body, close = crafted(query.get("case", [""])[0])
            self.request.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                 b"%x\r\n" % len(body) + body + b"\r\n")
            if close:
                return
            # Held open until the client leaves.
            while self.request.recv(4096):
                pass

    class Server(socketserver.ThreadingTCPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server((args.host, args.port), Handler)
    print(server.server_address[1], flush=True)
    # Runs until it is terminated.
    server.serve_forever()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--serve", action="store_true")
    parser.add_argument("--prefix", default="/pump/")
    parser.add_argument("--send", default="hello from the peer")
    parser.add_argument("--expect", default="echo:hello from the peer")
    parser.add_argument("--timeout", type=float, default=20)
    args = parser.parse_args()
    if args.serve:
        return serve(args)
    try:
        return run_client(args)
    except (RuntimeError, EOFError, OSError) as failure:
        print("FAILED: %s" % failure)
        return 1


if __name__ == "__main__":
    sys.exit(main())
