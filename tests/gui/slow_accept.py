#!/usr/bin/env python3
"""A TCP peer whose connects take as long as the test wants, for the connect
progress window. Two listening sockets on 127.0.0.1, each with a backlog of 0 and
its one queue place taken by a connection of our own, so the kernel drops the
SYNs of any further client and its connect stays pending:

  held:     never let through (the client gives up or times out);
  released: let through once RELEASE-FILE exists; from then on every client is
            accepted and joined to FORWARD-PORT (phonesim), byte for byte.

  slow_accept.py PORTS-FILE RELEASE-FILE FORWARD-PORT
writes "HELD,RELEASED" to PORTS-FILE once listening. Loopback only."""
import os
import socket
import sys
import threading
import time


def listener():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(0)
    # Our own connection takes the one queue place.
    filler = socket.create_connection(server.getsockname(), timeout=5)
    return server, filler


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def forward(client, port):
    try:
        phone = socket.create_connection(("127.0.0.1", port), timeout=5)
    except OSError:
        client.close()
        return
    phone.settimeout(None)
    threading.Thread(target=pump, args=(client, phone), daemon=True).start()
    threading.Thread(target=pump, args=(phone, client), daemon=True).start()


def main():
    ports_file, release_file, forward_port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    held, held_filler = listener()
    released, released_filler = listener()
    with open(ports_file + ".tmp", "w") as f:
        f.write("%d,%d\n" % (held.getsockname()[1], released.getsockname()[1]))
    os.rename(ports_file + ".tmp", ports_file)
    while not os.path.exists(release_file):
        time.sleep(0.05)
    # Our own queued connection goes; the client's next SYN gets in.
    own, _ = released.accept()
    own.close()
    released_filler.close()
    while True:
        client, _ = released.accept()
        forward(client, forward_port)


if __name__ == "__main__":
    main()
