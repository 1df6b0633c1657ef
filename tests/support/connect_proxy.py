#!/usr/bin/env python3
"""Loopback HTTP proxy for the tests: CONNECT tunnels only, to loopback only, counted.

Listens on 127.0.0.1 on a port chosen by the system and writes "port=<n>" to the port file once
it listens. Each tunnel it opens adds one line "<host>:<port>" to the count file, so a test sees
how many connections went through it and where. Anything but CONNECT gets 405; a CONNECT to an
address off the loopback range gets 403 (the tests never leave this machine).
"""
import argparse
import ipaddress
import os
import select
import socket
import socketserver
import sys
import threading

count_lock = threading.Lock()


def loopback(host):
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return host == "localhost"


class Tunnel(socketserver.StreamRequestHandler):
    def answer(self, status):
        self.wfile.write(("HTTP/1.1 %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % status).encode())

    def handle(self):
        line = self.rfile.readline(8192).decode("latin-1").strip()
        while self.rfile.readline(8192) not in (b"\r\n", b"\n", b""):
            pass
        parts = line.split()
        if len(parts) != 3 or parts[0] != "CONNECT":
            self.answer("405 Method Not Allowed")
            return
        host, _, port = parts[1].rpartition(":")
        if not loopback(host) or not port.isdigit():
            self.answer("403 Forbidden")
            return
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=30)
        except OSError:
            self.answer("502 Bad Gateway")
            return
        with count_lock, open(self.server.count_file, "a") as f:
            f.write("%s:%s\n" % (host, port))
        self.answer("200 Connection Established")
        self.wfile.flush()
        ends = [self.connection, upstream]
        try:
            while True:
                ready, _, _ = select.select(ends, [], [], 120)
                if not ready:
                    break
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is self.connection else self.connection).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = False


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--count-file", required=True)
    options = ap.parse_args()
    open(options.count_file, "w").close()
    server = Server(("127.0.0.1", 0), Tunnel)
    server.count_file = options.count_file
    tmp = options.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("port=%d\n" % server.server_address[1])
    os.replace(tmp, options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    main()
