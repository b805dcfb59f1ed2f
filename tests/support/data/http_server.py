"""A small HTTP server on 127.0.0.1 for the client tests.

It prints its port on the first line of standard output once it listens,
and exits when its standard input closes (so it never outlives the test that
started it). Each connection gets one canned answer chosen by the path; the
answers are written as raw bytes so that tests see exactly these responses.

Given a directory as its argument, it also serves the files below it under
/files/ (the rest of the path percent-decoded; nothing outside the
directory), so tests can put index documents and archives there. As a real
server does, it ends the file's path at the first '?' or '#': what follows
is a query or a fragment, not part of the name.
"""
import os
import socket
import sys
import threading
import time
import urllib.parse

FILES_ROOT = os.path.realpath(sys.argv[1]) if len(sys.argv) > 1 else None


def read_head(conn):
    """The request head and whatever of the body came with it."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return head, body


def read_body(conn, head, body):
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return body


def answer(status, body, headers=b""):
    return (b"HTTP/1.1 " + status + b"\r\nContent-Length: " + str(len(body)).encode() +
            b"\r\n" + headers + b"Connection: close\r\n\r\n" + body)


def serve_file(rel):
    rel = rel.split("?", 1)[0].split("#", 1)[0]
    full = os.path.realpath(os.path.join(FILES_ROOT, urllib.parse.unquote(rel)))
    if not full.startswith(FILES_ROOT + os.sep) or not os.path.isfile(full):
        return answer(b"404 Not Found", b"")
    with open(full, "rb") as f:
        return answer(b"200 OK", f.read())


def handle(conn):
    with conn:
        # Only the head is read at first: /deaf never takes the body.
        head, body = read_head(conn)
        if head is None:
            return
        path = head.split(b" ")[1].decode("latin-1")
        if path == "/deaf":
            time.sleep(60)
            return
        body = read_body(conn, head, body)
        if path == "/hello":
            conn.sendall(answer(b"200 OK", "你好，世界".encode()))
        elif path.startswith("/echo"):
            conn.sendall(answer(b"200 OK", head + b"\r\n\r\n" + body))
        elif path == "/chunked":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"4\r\nabcd\r\n3;x=1\r\nefg\r\n0\r\n\r\n")
        elif path == "/json":
            conn.sendall(answer(b"200 OK", b'{"a": [1, 2]}', b"Content-Type: application/json\r\n"))
        elif path == "/not-json":
            conn.sendall(answer(b"200 OK", b"{oops"))
        elif path == "/missing":
            conn.sendall(answer(b"404 Not Found", b"no such page"))
        elif path == "/redirect":
            conn.sendall(answer(b"302 Found", b"moved", b"Location: /hello\r\n"))
        elif path == "/bad-utf8":
            conn.sendall(answer(b"200 OK", b"a\xffb"))
        elif path == "/bare-lf":
            conn.sendall(b"HTTP/1.1 200 OK\nContent-Length: 2\n\nhi")
        elif FILES_ROOT and path.startswith("/files/"):
            conn.sendall(serve_file(path[len("/files/"):]))
        elif path == "/empty":
            pass  # close without a word
        elif path == "/stall":
            # Say nothing until the client gives up and closes.
            conn.settimeout(60)
            try:
                conn.recv(1)
            except OSError:
                pass
        elif path == "/drip":
            # A head and then one byte every quarter second for half a
            # minute: each read gets something, the whole never ends soon.
            try:
                conn.sendall(b"HTTP/1.1 200 OK\r\n\r\n")
                for _ in range(120):
                    time.sleep(0.25)
                    conn.sendall(b".")
            except OSError:
                pass
        elif path == "/endless":
            conn.sendall(b"HTTP/1.1 200 OK\r\n\r\n")
            block = b"x" * 65536
            try:
                while True:
                    conn.sendall(block)
            except OSError:
                pass
        else:
            conn.sendall(answer(b"404 Not Found", b""))


def serve(server):
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    threading.Thread(target=serve, args=(server,), daemon=True).start()
    print(server.getsockname()[1], flush=True)
    sys.stdin.read()  # until the test closes the pipe or exits
    os._exit(0)


if __name__ == "__main__":
    main()
