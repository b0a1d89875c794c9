#!/usr/bin/env python3
"""A print-policy server for the tests: HTTPS on 127.0.0.1, records every request as one JSON
line and answers as told on its command line."""
import argparse
import http.server
import json
import socket
import ssl
import struct
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--record", required=True)
    ap.add_argument("--body-file", required=True)
    ap.add_argument("--status", type=int, default=200)
    ap.add_argument("--pieces", type=int, default=1)
    ap.add_argument("--silent", action="store_true", help="read the request, never answer")
    ap.add_argument("--reset", action="store_true", help="read the request, reset the connection")
    args = ap.parse_args()

    with open(args.body_file, "rb") as f:
        body = f.read()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            data = self.rfile.read(length)
            with open(args.record, "a") as rec:
                rec.write(json.dumps({
                    "method": self.command,
                    "path": self.path,
                    "version": self.request_version,
                    "headers": [[k, v] for k, v in self.headers.items()],
                    "body": data.decode("latin-1"),
                }) + "\n")
            if args.silent:
                time.sleep(3600)
                return
            if args.reset:
                # A zero linger time makes close() send a TCP reset.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
                self.close_connection = True
                return
            self.send_response(args.status)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            step = max(1, -(-len(body) // args.pieces))
            try:
                for at in range(0, len(body), step):
                    self.wfile.write(body[at:at + step])
                    self.wfile.flush()
                    if args.pieces > 1:
                        time.sleep(0.05)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                # A client that stops reading a long answer closes the connection under us.
                self.close_connection = True

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
