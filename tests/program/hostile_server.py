#!/usr/bin/python3
"""Scripted telnet hosts that test the client's trust: one connection each.

hostile_server.py MODE PORT OUT [CERT KEY]

  flow         a 4 KB receive buffer; sends 100000 DO TIMING-MARK while it
               reads nothing until the file OUT.go exists (30 s at most),
               then reads everything into OUT
  accept       the AUTHENTICATION exchange, with REPLY ACCEPT followed in the
               same segment by plain text, an erase and DO TIMING-MARK; then
               TLS, and inside it a line, REJECT, ACCEPT and SEND; what it
               reads inside TLS goes to OUT
  badrecord    TLS from the first byte: a line, then a record that does not
               decrypt
  closenotify  TLS from the first byte: a line, then close_notify with the
               TCP connection left open
"""
import os
import socket
import ssl
import sys
import threading
import time

IAC, SB, SE, DO, WILL = 255, 250, 240, 253, 251
AUTH, TM = 37, 6
SEND, IS, REPLY = 1, 0, 2
SSL_TYPE, START, ACCEPT, REJECT = 7, 1, 2, 3


def listen(port, rcvbuf=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind(("127.0.0.1", port))
    s.listen(1)
    conn, _ = s.accept()
    s.close()
    return conn


def record_until_eof(read, out):
    with open(out, "ab", buffering=0) as f:
        while True:
            try:
                data = read(65536)
            except (OSError, ssl.SSLError):
                return
            if not data:
                return
            f.write(data)


def wait_for(conn, wanted, limit=10.0):
    got = b""
    end = time.time() + limit
    while wanted not in got and time.time() < end:
        data = conn.recv(4096)
        if not data:
            break
        got += data
    return wanted in got


def sub(*body):
    return bytes([IAC, SB, *body, IAC, SE])


def tls_context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


def flow(port, out):
    conn = listen(port, rcvbuf=4096)
    requests = bytes([IAC, DO, TM]) * 100000
    sender = threading.Thread(target=conn.sendall, args=(requests,))
    sender.start()
    go = out + ".go"
    end = time.time() + 30
    while not os.path.exists(go) and time.time() < end:
        time.sleep(0.05)
    record_until_eof(conn.recv, out)
    sender.join()


def accept(port, out, cert, key):
    conn = listen(port)
    conn.sendall(bytes([IAC, DO, AUTH]))
    if not wait_for(conn, bytes([IAC, WILL, AUTH])):
        return
    conn.sendall(sub(AUTH, SEND, SSL_TYPE, 0))
    if not wait_for(conn, bytes([AUTH, IS, SSL_TYPE, 0, START])):
        return
    injected = b"INJECTED plain text\r\n\x1b[2J" + bytes([IAC, DO, TM])
    conn.sendall(sub(AUTH, REPLY, SSL_TYPE, 0, ACCEPT) + injected)
    tls = tls_context(cert, key).wrap_socket(conn, server_side=True)
    tls.sendall(b"inside TLS\r\n")
    for command in (REJECT, ACCEPT):
        tls.sendall(sub(AUTH, REPLY, SSL_TYPE, 0, command))
    tls.sendall(sub(AUTH, SEND, SSL_TYPE, 0) + b"after the exchange\r\n")
    record_until_eof(tls.recv, out)


def tls_from_first_byte(port, cert, key):
    conn = listen(port)
    tls = tls_context(cert, key).wrap_socket(conn, server_side=True)
    tls.sendall(b"inside TLS\r\n")
    time.sleep(0.3)
    return tls


def badrecord(port, cert, key):
    tls = tls_from_first_byte(port, cert, key)
    # An application-data record of the right shape whose contents no key opens.
    os.write(tls.fileno(), bytes([0x17, 0x03, 0x03, 0x00, 0x20]) + os.urandom(32))
    time.sleep(10)


def closenotify(port, cert, key):
    tls = tls_from_first_byte(port, cert, key)
    # Sends close_notify, then waits for the client's; the TCP connection
    # stays open either way.
    try:
        tls.unwrap()
    except (OSError, ssl.SSLError):
        pass
    time.sleep(10)


def main():
    mode, port, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    extra = sys.argv[4:]
    if mode == "flow":
        flow(port, out)
    elif mode == "accept":
        accept(port, out, *extra)
    elif mode == "badrecord":
        badrecord(port, *extra)
    elif mode == "closenotify":
        closenotify(port, *extra)


if __name__ == "__main__":
    main()
