#!/usr/bin/env python3
"""A pump peer written from the wire format alone, linking nothing of the networking library.

Client mode: opens a session on a pump server's endpoint, reads the downstream's de-chunked body
as one byte stream (pump chunks need not line up with HTTP chunks), sends one message upstream
as an acknowledged POST and waits for the server's answer message. Prints "OK" and the session
ID on success; the secret ID is a credential and is never printed.

Full session (--session full): a message with two memory attachments and a file attachment goes
up over two chunks and must come back echoed byte for byte; a conversation the peer starts is
answered in it twice, the second answer ending it; then the session ends, by the peer's
end-of-session message and the server's acknowledgement (--ending peer) or by the server's
end-of-session message, which the peer acknowledges (--ending server); --ending peer@/a/,server@/b/
runs one session after another, each on its own endpoint. Where the server requires checksums,
every upstream chunk carries its payload's MD5 and every downstream one's is checked.

Live link (--session livelink --prefix /dr2/livelink/): the second live-link protocol's server.
Its refusals (status, texts, the refusal header, no chunking), then a session whose job (code
10000, a conversation starter carrying --attachment-hex as attachment 102) is answered in its
conversation by code 10001 with priority 4 and an empty payload; while the session holds, a
second downstream is refused as busy with status 200. It prints "accepted" and then expects two
object moves (code 10006, freestanding, priority 4), which its caller has the server send:
"cube" at (0, 0, 0), then "cube" at (-0.0, NaN, 1.5); their payloads must be the protobuf bytes
encoded here by hand (a zero float is left out, -0.0 and NaN are written).

Server mode (--serve): answers each downstream GET with the crafted bytes of the case its query
names (?case=...), on --port or a free port that it prints first; for the client's hostile-server tests.
"""
import argparse
import hashlib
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
    """One pump chunk: (flags, chunk ID, secret ID, payload); a checksum it carries must hold."""
    magic, flags, length = struct.unpack("<BBI", down.take(6))
    if magic != MAGIC:
        raise RuntimeError("bad chunk magic 0x%02x" % magic)
    cid = struct.unpack("<Q", down.take(8))[0] if flags & HAS_CHUNK_ID else 0
    secret = struct.unpack("<Q", down.take(8))[0] if flags & HAS_SECRET else 0
    digest = down.take(16) if flags & HAS_MD5 else None
    payload = down.take(length)
    if digest is not None and hashlib.md5(payload).digest() != digest:
        raise RuntimeError("a downstream chunk's checksum does not match its payload")
    return flags, cid, secret, payload


def chunk(cid, secret, payload, checksum=False):
    """A chunk with its ID and secret; with checksum, a non-empty payload also carries its MD5."""
    flags = HAS_CHUNK_ID | HAS_SECRET | (HAS_MD5 if checksum and payload else 0)
    head = struct.pack("<BBIQQ", MAGIC, flags, len(payload), cid, secret)
    if flags & HAS_MD5:
        head += hashlib.md5(payload).digest()
    return head + payload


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


SIDE = 1 << 63  # the side that opened the connection
ASSIGNED = 1 << 61
IN_CONVERSATION = 1 << 62
PIECE_BYTES = 0x10000


def freestanding_id(number, side=SIDE):
    return side | ASSIGNED | number << 32


def conversation_id(conv, number, side=SIDE):
    return side | ASSIGNED | IN_CONVERSATION | number << 32 | conv


def pattern(size, seed):
    """Bytes that tell their place; the server's test builds the same."""
    return bytes((i * 131 + seed * 7 + (i >> 9)) & 0xFF for i in range(size))


def length_width(n):
    return 0 if n == 0 else 0x80 if n < 256 else 0x100 if n < 65536 else 0x180


WIDTH_BYTES = {0: 0, 0x80: 1, 0x100: 2, 0x180: 4}


def fragment(mid, code, priority, number=0, total=1, payload=b"", extra=b"", bits=0):
    """One fragment: mid 0 is a system message; extra is the wait block or the attachment header."""
    width = length_width(len(payload))
    header0 = 0x80000000 | priority | width | bits
    if number == 0:
        header0 |= 0x20
    if total > 1:
        header0 |= 0x10
    if mid == 0:
        header0 |= 0x200
    out = struct.pack("<I", header0)
    if mid:
        out += struct.pack("<I", mid >> 32)
        if mid & IN_CONVERSATION:
            out += struct.pack("<I", mid & 0xFFFFFFFF)
    out += struct.pack("<I", code)
    if header0 & 0x10:
        out += struct.pack("<II", number, total)
    out += len(payload).to_bytes(WIDTH_BYTES[width], "little")
    return out + extra + payload


class FileAttachment:
    def __init__(self, data, block_size, name, mtime, hint1):
        self.data, self.block_size, self.name, self.mtime, self.hint1 = data, block_size, name, mtime, hint1


def message(mid, code, priority, text, attachments=(), wait=None):
    """The fragments of a message: fragment 0, then each attachment's pieces in order.
    attachments: (ID, bytes or FileAttachment); wait: (kind, numbers) for a wait block."""
    planned = []
    for aid, data in attachments:
        if isinstance(data, FileAttachment):
            b = data.block_size
            blocks = [data.data[i:i + b] for i in range(0, len(data.data), b)]
            descriptor = struct.pack("<QqIIIIBBH", len(data.data), data.mtime, 0, len(blocks), data.hint1, b, 0,
                                     len(data.name), 0) + data.name
            planned.append((aid, len(data.data), 0x80, descriptor, blocks))
        else:
            pieces = [data[i:i + PIECE_BYTES] for i in range(0, len(data), PIECE_BYTES)] or [b""]
            planned.append((aid, len(data), 0, b"", pieces))
    total = 1 + sum(len(p[4]) for p in planned)
    extra, bits = b"", 0
    if wait:
        kind, numbers = wait
        extra = struct.pack("<BI", kind, len(numbers)) + b"".join(struct.pack("<I", n) for n in numbers)
        bits |= 0x400
    out = [fragment(mid, code, priority, 0, total, text.encode(), extra, bits)]
    number = 1
    for aid, size, flags, descriptor, pieces in planned:
        for index, piece in enumerate(pieces):
            head = struct.pack("<IIIQBBH", aid, index, len(pieces), size, flags, 0, 0) + descriptor
            out.append(fragment(mid, code, priority, number, total, piece, head))
            number += 1
    return out


class Incoming:
    """Rebuilds whole messages from downstream payloads, attachments placed at their offsets."""

    def __init__(self):
        self.pending = {}

    def feed(self, payload):
        done = []
        at = 0
        while at < len(payload):
            f, at = parse_fragment(payload, at)
            if f["mid"] == 0:
                done.append(f)
                continue
            m = self.pending.setdefault(f["mid"], {"mid": f["mid"], "seen": 0, "attachments": {}})
            m["seen"] += 1
            if f["number"] == 0:
                m.update({k: f[k] for k in ("header0", "code", "total", "body", "wait")})
            else:
                aid, index, count, size, flags = f["attachment"]
                a = m["attachments"].setdefault(aid, {"flags": flags, "name": f.get("name")})
                if flags & 0x80:
                    file_size, block_size, start = f["descriptor"]
                    a.setdefault("data", bytearray(file_size))
                    offset = (start + index) * block_size
                else:
                    a.setdefault("data", bytearray(size))
                    offset = index * len(f["body"]) if index < count - 1 else size - len(f["body"])
                a["data"][offset:offset + len(f["body"])] = f["body"]
            if "total" in m and m["seen"] == m["total"]:
                done.append(self.pending.pop(f["mid"]))
        return done


def parse_fragment(payload, at):
    """One whole fragment at at: its fields and the offset after it."""
    f = {"wait": None}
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
    f["header0"], f["mid"] = header0, mid
    f["code"] = struct.unpack_from("<I", payload, at)[0]
    at += 4
    f["number"], f["total"] = 0, 1
    if header0 & 0x10:
        f["number"], f["total"] = struct.unpack_from("<II", payload, at)
        at += 8
    width = WIDTH_BYTES[header0 & 0x180]
    length = int.from_bytes(payload[at:at + width], "little")
    at += width
    if header0 & 0x400:
        kind, count = struct.unpack_from("<BI", payload, at)
        f["wait"] = (kind, list(struct.unpack_from("<%dI" % count, payload, at + 5)))
        at += 5 + 4 * count
    if f["number"]:
        f["attachment"] = struct.unpack_from("<IIIQB", payload, at)
        at += 24
        if f["attachment"][4] & 0x80:
            file_size, _mtime, start, _count, _hint1, block_size, _flags, name_length, hint_length = \
                struct.unpack_from("<QqIIIIBBH", payload, at)
            f["descriptor"] = (file_size, block_size, start)
            f["name"] = payload[at + 36:at + 36 + name_length]
            at += 36 + name_length + hint_length
    if at + length > len(payload):
        raise RuntimeError("a fragment runs past its chunk")
    f["body"] = payload[at:at + length]
    return f, at + length


class Session:
    """The peer's end of one session: the downstream, one kept-alive upstream, the chunk IDs."""

    def __init__(self, args):
        self.args = args
        self.down_sock = socket.create_connection((args.host, args.port), timeout=args.timeout)
        self.down_sock.sendall(("GET %sdownstream%s HTTP/1.1\r\nHost: peer\r\n\r\n" %
                                (args.prefix, getattr(args, "query", ""))).encode())
        self.down = Downstream(self.down_sock)
        flags, cid, self.secret, payload = read_chunk(self.down)
        if flags & ~HAS_MD5 != HAS_CHUNK_ID | HAS_SECRET or cid != 1 or self.secret == 0:
            raise RuntimeError("the first chunk is no acceptance chunk (flags 0x%02x, chunk %d)" % (flags, cid))
        self.incoming = Incoming()
        self.ready = []
        self.ready_from(payload)
        accepted = self.ready.pop(0) if self.ready else None
        if not accepted or accepted["code"] != 1 or len(accepted["body"]) != 12:
            raise RuntimeError("MNetMsg_ConnectionAccepted is not the first message")
        self.session, connection_flags = struct.unpack("<QI", accepted["body"])
        self.checksums = bool(connection_flags & 2)
        self.up = socket.create_connection((args.host, args.port), timeout=args.timeout)
        self.next_cid = 1

    def ready_from(self, payload):
        self.ready += self.incoming.feed(payload)

    def post(self, fragments):
        cid = self.next_cid
        self.next_cid += 1
        body = chunk(cid, self.secret, b"".join(fragments), self.checksums)
        answer = post(self.up, self.args.prefix, self.session, cid, body)
        if answer != "ACK%d" % cid:
            raise RuntimeError("the upstream answer to chunk %d was %r" % (cid, answer))

    def next_message(self):
        """The next whole application or end-of-session message; pings are passed over."""
        while True:
            while self.ready:
                m = self.ready.pop(0)
                if m["code"] != 2:
                    return m
            flags, _cid, seen, payload = read_chunk(self.down)
            if seen != self.secret:
                raise RuntimeError("a downstream chunk carried another secret ID")
            if self.checksums and payload and not flags & HAS_MD5:
                raise RuntimeError("a downstream chunk came without the checksum the session requires")
            self.ready_from(payload)

    def close(self):
        self.up.close()
        self.down_sock.close()


def expect(condition, what):
    if not condition:
        raise RuntimeError(what)


def run_full_session(args):
    s = Session(args)
    memory = pattern(150000, 1)
    asset = FileAttachment(pattern(10000, 3), 4096, b"peer_asset.bin", 1700000000, 5)
    frags = message(freestanding_id(1), 64, 3, args.send, [(1, memory), (2, b""), (3, asset)])
    # Fragment 0 and the memory pieces in one chunk, the empty piece and the file's blocks in the next.
    s.post(frags[:4])
    s.post(frags[4:])
    echo = s.next_message()
    expect(echo["code"] == 64 and echo["body"].decode() == args.expect, "the echo was %r" % echo["body"])
    expect(echo["mid"] == freestanding_id(1, 0), "the echo's ID was 0x%x" % echo["mid"])
    attachments = echo["attachments"]
    expect(sorted(attachments) == [1, 2, 3], "the echo's attachments were %s" % sorted(attachments))
    expect(attachments[1]["data"] == memory and not attachments[1]["flags"], "the memory attachment changed")
    expect(attachments[2]["data"] == b"", "the empty attachment was not empty")
    expect(attachments[3]["flags"] & 0x80 and attachments[3]["data"] == asset.data, "the file attachment changed")

    conv = 0x80000000 | 3072
    s.post(message(conversation_id(conv, 1), 64, 3, "question"))
    # The server's end of session (priority 5) may overtake the answers (priority 3): it waits
    # only for the server's freestanding messages.
    others = []
    for number, text in ((1, "answer one"), (2, "answer two")):
        answer = s.next_message()
        while not answer["mid"] & IN_CONVERSATION:
            others.append(answer)
            answer = s.next_message()
        expect(answer["mid"] == conversation_id(conv, number, 0), "answer %d had ID 0x%x" % (number, answer["mid"]))
        expect(answer["body"].decode() == text, "answer %d was %r" % (number, answer["body"]))
        expect(bool(answer["header0"] & 0x40) == (number == 2), "answer %d's end of conversation" % number)

    if others and args.ending == "peer":
        raise RuntimeError("an unasked message came: code %d" % others[0]["code"])
    if args.ending == "peer":
        # Behind the peer's one earlier freestanding message.
        s.post(message(freestanding_id(2), 65, 5, "the end", wait=(2, [1])))
        ack = s.next_message()
        expect(ack["code"] == 4 and ack["mid"] == 0 and ack["body"] == b"", "no end-of-session acknowledgement")
    else:
        end = others.pop(0) if others else s.next_message()
        expect(end["code"] == 65 and end["body"].decode() == "the end", "the server's end was %r" % end["body"])
        expect(end["wait"] is not None and end["wait"][0] == 2, "the server's end carried no end-of-session block")
        s.post([fragment(0, 4, 5)])
        # Its receipt aborts the server's session, which ends the downstream.
        try:
            m = s.next_message()
            raise RuntimeError("a message came after the end: code %d" % m["code"])
        except (EOFError, ConnectionResetError):
            pass
    s.close()
    print("OK session=%d%s" % (s.session, " with checksums" if s.checksums else ""))
    return 0


def run_full_sessions(args):
    for entry in args.ending.split(","):
        one = argparse.Namespace(**vars(args))
        one.ending, _, prefix = entry.partition("@")
        one.prefix = prefix or args.prefix
        if one.ending not in ("peer", "server"):
            raise RuntimeError("no such ending: %r" % one.ending)
        run_full_session(one)
    return 0


def run_client(args):
    s = Session(args)
    s.post([fragment(freestanding_id(1), 64, 3, payload=args.send.encode())])
    while True:
        m = s.next_message()
        if m["code"] == 64:
            expect(m["body"].decode() == args.expect, "the answer was %r" % m["body"])
            s.close()
            print("OK session=%d" % s.session)
            return 0


def plain_get(args, path):
    """A GET answered by a complete reply: its status, head lines and body (to Content-Length)."""
    sock = socket.create_connection((args.host, args.port), timeout=args.timeout)
    sock.sendall(("GET %s HTTP/1.1\r\nHost: peer\r\n\r\n" % path).encode())
    data = b""
    while b"\r\n\r\n" not in data:
        more = sock.recv(4096)
        if not more:
            break
        data += more
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    length = [int(l.split(":")[1]) for l in lines if l.lower().startswith("content-length:")]
    expect(length, "a refusal without Content-Length: %r" % lines)
    while len(body) < length[0]:
        more = sock.recv(4096)
        if not more:
            break
        body += more
    sock.close()
    return int(lines[0].split(" ")[1]), lines[1:], body.decode()


REFUSE_HEADER = "X-MorvekGroup-Explicit-Refuse-Pump-Connection: 1"


def expect_refusal(args, query, status, text):
    got, lines, body = plain_get(args, args.prefix + "downstream" + query)
    expect(got == status, "%s: status %d" % (query, got))
    expect(REFUSE_HEADER in lines, "%s: no refusal header" % query)
    expect(not any(l.lower().startswith("transfer-encoding") for l in lines), "%s: chunked" % query)
    expect(body == text, "%s: %r" % (query, body))


def varint(n):
    out = b""
    while True:
        byte, n = n & 0x7F, n >> 7
        out += bytes([byte | (0x80 if n else 0)])
        if not n:
            return out


def object_manipulation(name, x, y, z):
    """MsgObjectManipulation: name is field 2; position, field 3, a Vector of floats 3 to 5."""
    vector = b""
    for tag, v in ((0x1D, x), (0x25, y), (0x2D, z)):
        bits = struct.pack("<f", v)
        if bits != b"\0\0\0\0":  # proto3 leaves out a field whose bits are all zero
            vector += bytes([tag]) + bits
    encoded = name.encode()
    return b"\x12" + varint(len(encoded)) + encoded + b"\x1a" + varint(len(vector)) + vector


def run_livelink(args):
    prefix = args.prefix
    expect_refusal(args, "?service=x&proto=200", 403,
                   "you asked for a \"x\", but we are running a different type a of service")
    expect_refusal(args, "?service=livelink&proto=201", 403, "client requested DR protocol v201, we support v200")
    expect_refusal(args, "?service=livelink&proto=abc", 403, "client requested DR protocol v-1, we support v200")
    expect_refusal(args, "?service=livelink", 403, "Pump connection refused")
    args.query = "?service=livelink&proto=200"
    s = Session(args)
    expect_refusal(args, args.query, 200, "MVR_REJECTED_BECAUSE_BUSY")
    # The client's first conversation of its own: counter 3072 with the side bit.
    conv = 0x80000000 | 3072
    job = bytes.fromhex(args.attachment_hex)
    s.post(message(conversation_id(conv, 1), 10000, 3, "", [(102, job)]))
    reply = s.next_message()
    expect(reply["code"] == 10001, "the job's reply had code %d" % reply["code"])
    expect(reply["mid"] & IN_CONVERSATION and reply["mid"] & 0xFFFFFFFF == conv,
           "the reply is not in the job's conversation (id 0x%x)" % reply["mid"])
    expect(reply["header0"] & 0xF == 4, "the reply's priority is %d" % (reply["header0"] & 0xF))
    expect(reply["body"] == b"", "the reply's payload is %r" % reply["body"])
    print("accepted", flush=True)
    for name, x, y, z in (("cube", 0.0, 0.0, 0.0), ("cube", -0.0, float("nan"), 1.5)):
        m = s.next_message()
        expect(m["code"] == 10006, "a move had code %d" % m["code"])
        expect(not m["mid"] & IN_CONVERSATION, "a move came in a conversation")
        expect(m["header0"] & 0xF == 4, "a move's priority is %d" % (m["header0"] & 0xF))
        wanted = object_manipulation(name, x, y, z)
        expect(m["body"] == wanted, "a move's payload is %s, not %s" % (m["body"].hex(), wanted.hex()))
    s.close()
    args.prefix = prefix
    print("OK", flush=True)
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
    parser.add_argument("--session", choices=("echo", "full", "livelink"), default="echo")
    # The job's main scene (attachment 102) of a live-link session.
    parser.add_argument("--attachment-hex", default="")
    # Full sessions run one after another, each "peer" or "server", optionally @ its own prefix.
    parser.add_argument("--ending", default="peer")
    args = parser.parse_args()
    if args.serve:
        return serve(args)
    try:
        if args.session == "livelink":
            return run_livelink(args)
        return run_full_sessions(args) if args.session == "full" else run_client(args)
    except (RuntimeError, EOFError, OSError) as failure:
        print("FAILED: %s" % failure)
        return 1


if __name__ == "__main__":
    sys.exit(main())
