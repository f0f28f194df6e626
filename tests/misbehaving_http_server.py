#!/usr/bin/python3
"""An HTTP server that does what well-behaved servers never do, for the client's tests.

Usage: misbehaving_http_server.py PORT [plain-greeting]. Listens on 127.0.0.1; each path is one
behaviour. With plain-greeting every connection is answered at once in plain text and closed, as
a port that a client takes for TLS but that speaks plain HTTP.
"""
import socket
import struct
import sys
import threading
import time


def read_request(conn, pending):
    while b"\r\n\r\n" not in pending:
        chunk = conn.recv(65536)
        if not chunk:
            return None, pending
        pending += chunk
    head, rest = pending.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    method, path, _ = lines[0].split(" ", 2)
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    length = int(headers.get("content-length", ["0"])[0])
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    body, rest = rest[:length], rest[length:]
    return (method, path, headers, body), rest


def reply(conn, status, body=b"", extra=()):
    lines = ["HTTP/1.1 %d X" % status, "Content-Length: %d" % len(body)] + list(extra)
    conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)


def reset(conn):
    # A close with linger 0 sends a reset instead of an orderly end.
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def greet(conn):
    conn.sendall(b"HTTP/1.1 400 Plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\nplain")
    time.sleep(0.05)
    conn.close()


def serve(conn):
    pending = b""
    while True:
        request, pending = read_request(conn, pending)
        if request is None:
            conn.close()
            return
        method, path, headers, body = request
        if path == "/ok":
            reply(conn, 200, b"ok")
        elif path == "/empty204":
            conn.sendall(b"HTTP/1.1 204 X\r\n\r\n")
        elif path == "/empty200":
            reply(conn, 200)
        elif path == "/other":
            reply(conn, 200, b"other")
        elif path == "/close-kept-open":
            # Announces the close but leaves the connection open.
            reply(conn, 200, b"closing", ["Connection: close"])
        elif path == "/close-in-headers":
            reply(conn, 200, b"x", ["Connection: keep-alive", "Connection: close"])
            conn.close()
            return
        elif path == "/truncated":
            conn.sendall(b"HTTP/1.1 200 X\r\nContent-Length: 100\r\n\r\n0123456789")
            conn.close()
            return
        elif path == "/reset-in-headers":
            conn.sendall(b"HTTP/1.1 200 X\r\nContent-Len")
            time.sleep(0.05)
            reset(conn)
            return
        elif path == "/reset-in-body":
            conn.sendall(b"HTTP/1.1 200 X\r\nContent-Length: 100\r\n\r\n0123456789")
            time.sleep(0.05)
            reset(conn)
            return
        elif path == "/redirect-other":
            reply(conn, 302, b"", ["Location: /other"])
        elif path == "/redirect-without-location":
            reply(conn, 302)
        elif path == "/loop":
            reply(conn, 302, b"", ["Location: /loop"])
        elif path == "/post-redirect":
            reply(conn, 307, b"", ["Location: /echo"])
        elif path == "/echo":
            reply(conn, 200, method.encode() + b" " + body)
        elif path.startswith("/elsewhere"):
            # The same server under another host name is another origin.
            port = conn.getsockname()[1]
            reply(conn, 302, b"", ["Location: http://localhost:%d/headers" % port])
        elif path == "/same-origin":
            reply(conn, 302, b"", ["Location: /headers"])
        elif path == "/headers":
            seen = "".join("%s=%s\n" % (k, v[0]) for k, v in sorted(headers.items()))
            reply(conn, 200, seen.encode("latin-1"))
        elif path == "/trickle":
            conn.sendall(b"HTTP/1.1 200 X\r\nContent-Length: 20\r\n\r\n")
            for _ in range(4):
                time.sleep(0.15)
                conn.sendall(b"abcde")
        elif path == "/garbage":
            conn.sendall(b"NOT HTTP AT ALL\r\n\r\n")
            conn.close()
            return
        elif path == "/chunked":
            conn.sendall(b"HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"3\r\nabc\r\n4;x=y\r\ndefg\r\n0\r\n\r\n")
        elif path == "/until-close":
            conn.sendall(b"HTTP/1.1 200 X\r\nConnection: close\r\n\r\nto the end")
            conn.close()
            return
        else:
            reply(conn, 404, b"none")


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", int(sys.argv[1])))
    server.listen(64)
    handler = greet if sys.argv[2:] == ["plain-greeting"] else serve
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handler, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
