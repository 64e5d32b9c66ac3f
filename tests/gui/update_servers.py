#!/usr/bin/env python3
"""The update check's peers for the GUI cases, all on 127.0.0.1:
newer   answers 200 with "99.0.1" and a line break
equal   answers 200 with the version given on the command line
missing answers 404
closed  a port that was free a moment ago and has nothing listening
silent  accepts and never answers
Writes "newer,equal,missing,closed,silent" ports to PORTS-FILE once all listen,
then serves until killed.
  update_servers.py VERSION PORTS-FILE"""
import http.server
import socket
import sys
import threading


def make_handler(status, body):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def do_GET(self):
            payload = body.encode() if status == 200 else b"not here\n"
            self.send_response(status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)

        def log_message(self, *args):
            pass
    return Handler


def serve(status, body):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(status, body))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def silent():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    held = []

    def accept():
        while True:
            connection, _ = listener.accept()
            held.append(connection)  # kept open, never answered
    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1], listener


def closed_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def main():
    version, ports_file = sys.argv[1], sys.argv[2]
    newer = serve(200, "99.0.1\r\n")
    equal = serve(200, version)
    missing = serve(404, "")
    closed = closed_port()
    silent_port, _listener = silent()
    with open(ports_file + ".tmp", "w") as out:
        out.write(f"{newer},{equal},{missing},{closed},{silent_port}\n")
    import os
    os.replace(ports_file + ".tmp", ports_file)
    threading.Event().wait()


if __name__ == "__main__":
    main()
