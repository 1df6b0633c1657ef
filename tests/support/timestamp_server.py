#!/usr/bin/env python3
"""Loopback RFC 3161 timestamp server for the release test, made from OpenSSL's own `ts` command.

  timestamp_server.py --cert tsa.crt --key tsa.key --port-file <file> [--log <file>]

Listens on 127.0.0.1 (plain HTTP, as timestamp servers do: the answer is itself signed), on a port
chosen by the system, written as "port=N" to the port file once it listens. Each POST body is a
TimeStampReq; the answer is `openssl ts -reply` signed with the given certificate and key. One line
per answer goes to the log ("200 <bytes>" or "500 <openssl's error>").
"""
import argparse
import os
import subprocess
import tempfile
from http.server import BaseHTTPRequestHandler, HTTPServer

CONFIG = """\
[ tsa ]
default_tsa = krv_tsa
[ krv_tsa ]
dir = {dir}
serial = $dir/serial
signer_cert = {cert}
signer_key = {key}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
ess_cert_id_chain = no
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log")
    options = ap.parse_args()
    state = tempfile.mkdtemp(prefix="krv-tsa.")
    with open(os.path.join(state, "serial"), "w") as f:
        f.write("01\n")
    config = os.path.join(state, "tsa.cnf")
    with open(config, "w") as f:
        f.write(CONFIG.format(dir=state, cert=os.path.abspath(options.cert), key=os.path.abspath(options.key)))

    def log(line):
        if options.log:
            with open(options.log, "a") as f:
                f.write(line + "\n")

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            result = subprocess.run(
                ["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin", "-out", "/dev/stdout"],
                input=query, capture_output=True)
            if result.returncode != 0 or not result.stdout:
                log("500 " + result.stderr.decode(errors="replace").strip().replace("\n", " | "))
                self.send_response(500)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            log(f"200 {len(result.stdout)}")
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(result.stdout)))
            self.end_headers()
            self.wfile.write(result.stdout)

        def log_message(self, *args):
            pass

    # One request at a time: openssl counts the serial numbers in one file.
    server = HTTPServer(("127.0.0.1", 0), Handler)
    tmp = options.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(f"port={server.server_address[1]}\n")
    os.replace(tmp, options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
