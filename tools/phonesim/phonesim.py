#!/usr/bin/env python3
"""phonesim: a simulated phone speaking OBEX over TCP on the loopback.

It serves Folder Browsing and Object Push on one port, checks every request
against the OBEX rules, can ask for OBEX authentication and can misbehave on
purpose (--fault) so clients can be tested against broken phones. See
README.md beside this file for the options.
"""

import argparse
import errno
import ipaddress
import os
import selectors
import signal
import socket
import sys
import threading

# The modules beside this file are imported from the source tree; leave no
# compiled copies in it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from phonestore import PhoneStore  # noqa: E402
import cable  # noqa: E402
import profiles  # noqa: E402
from session import Faults, Session, Settings  # noqa: E402

DEFAULT_BIND = "127.0.0.1,::1"


def parse_fault(text, faults):
    kind, _, value = text.partition("=")
    numeric = {"drop-after": (0, None), "silent-after": (0, None),
               "bad-length": (0, 65535), "connect-max": (0, 65535)}
    if kind == "short-connect":
        if value:
            raise ValueError("short-connect takes no value")
        faults.short_connect = True
        return
    if kind not in numeric:
        raise ValueError("unknown fault %r (drop-after=N, silent-after=N, bad-length=L, "
                         "short-connect, connect-max=N)" % kind)
    try:
        number = int(value, 10)
    except ValueError:
        raise ValueError("fault %s needs a number: %s=N" % (kind, kind)) from None
    low, high = numeric[kind]
    if number < low or (high is not None and number > high):
        raise ValueError("fault %s=%d is out of range" % (kind, number))
    setattr(faults, kind.replace("-", "_"), number)


def parse_args(argv):
    p = argparse.ArgumentParser(prog="phonesim", description="Simulated OBEX phone on the loopback.")
    p.add_argument("--root", required=True, help="folder served by Folder Browsing; Object Push stores into it")
    p.add_argument("--port", type=int, default=650, help="TCP port (default 650); 0 = pick a free port")
    p.add_argument("--bind", default=DEFAULT_BIND, help='addresses to listen on (default "%s")' % DEFAULT_BIND)
    p.add_argument("--ready-file", help='once listening, write "PORT\\n" to this file')
    p.add_argument("--max-packet", type=int, default=32767, help="maximum packet length offered (default 32767)")
    p.add_argument("--password-file", help="require OBEX authentication with the first line of this file")
    p.add_argument("--user-id", help="ask for a user id in the challenge and accept only this one")
    p.add_argument("--read-only", action="store_true", help="grant read-only access: every write answers 0xC3")
    p.add_argument("--realm", help="realm sent in the challenge (ASCII)")
    p.add_argument("--fault", action="append", default=[], metavar="KIND[=N]", help="inject a fault (repeatable)")
    p.add_argument("--log", help="write one line per request and per answer to this file")
    cable.add_arguments(p)
    profiles.add_arguments(p)
    args = p.parse_args(argv)
    profiles.check_arguments(p, args)
    cable.take_arguments(p, args)

    if not os.path.isdir(args.root):
        p.error("--root %s is not a folder" % args.root)
    if not 0 <= args.port <= 65535:
        p.error("--port must be 0..65535")
    if not 255 <= args.max_packet <= 65535:
        p.error("--max-packet must be 255..65535 (the OBEX limits)")
    if (args.user_id is not None or args.realm is not None) and not args.password_file:
        p.error("--user-id and --realm need --password-file")
    if args.realm is not None:
        try:
            args.realm_bytes = args.realm.encode("ascii")
        except UnicodeEncodeError:
            p.error("--realm must be ASCII (it is sent with character set 0)")
        if len(args.realm_bytes) > 254:
            p.error("--realm is longer than 254 bytes")
    else:
        args.realm_bytes = None
    args.user_id_bytes = None
    if args.user_id is not None:
        args.user_id_bytes = args.user_id.encode("utf-8")
        if not args.user_id_bytes or len(args.user_id_bytes) > 250:
            p.error("--user-id must be 1..250 bytes")
    args.password = None
    if args.password_file:
        try:
            with open(args.password_file, "rb") as f:
                args.password = f.read().split(b"\n", 1)[0].rstrip(b"\r")
        except OSError as err:
            p.error("--password-file: %s" % err.strerror)
    args.faults = Faults()
    for text in args.fault:
        try:
            parse_fault(text, args.faults)
        except ValueError as err:
            p.error("--fault: %s" % err)
    addresses = []
    for item in args.bind.split(","):
        item = item.strip().strip("[]")
        try:
            address = ipaddress.ip_address(item)
        except ValueError:
            p.error("--bind: %r is not an IP address" % item)
        if not address.is_loopback:
            p.error("--bind: %s is not a loopback address; the phone only serves this machine" % item)
        addresses.append(address)
    if not addresses:
        p.error("--bind lists no address")
    args.addresses = addresses
    return args


class Log:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8", buffering=1) if path else None
        self.lock = threading.Lock()

    def line(self, text):
        with self.lock:
            self.file.write(text + "\n")


def report(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def open_listeners(addresses, port, explicit):
    """Listening sockets on every address, all on the same port."""
    attempts = 20 if port == 0 else 1
    last_error = None
    for _ in range(attempts):
        sockets = []
        chosen = port
        try:
            for address in addresses:
                family = socket.AF_INET6 if address.version == 6 else socket.AF_INET
                try:
                    s = socket.socket(family, socket.SOCK_STREAM)
                except OSError as err:
                    if not explicit and err.errno in (errno.EAFNOSUPPORT, errno.EADDRNOTAVAIL):
                        report("phonesim: no IPv%d here, not listening on %s" % (address.version, address))
                        continue
                    raise
                try:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    if family == socket.AF_INET6:
                        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                    s.bind((str(address), chosen))
                except OSError as err:
                    s.close()
                    if not explicit and err.errno in (errno.EAFNOSUPPORT, errno.EADDRNOTAVAIL):
                        report("phonesim: cannot listen on %s here, skipped" % address)
                        continue
                    raise
                s.listen(16)
                chosen = s.getsockname()[1]
                sockets.append(s)
            if not sockets:
                raise OSError(errno.EADDRNOTAVAIL, "no address could be bound")
            return sockets, chosen
        except OSError as err:
            for s in sockets:
                s.close()
            last_error = err
            if err.errno != errno.EADDRINUSE or port != 0:
                break
    raise last_error


def main(argv=None):
    args = parse_args(argv)
    log = Log(args.log)
    store = PhoneStore(args.root, args.read_only)
    settings = Settings(
        store=store,
        profiles=profiles.make_state(args, store, report),
        max_packet=args.max_packet,
        password=args.password,
        user_id=args.user_id_bytes,
        realm=args.realm_bytes,
        faults=args.faults,
        log=log.line if log.file else None,
        report=report,
    )
    if args.cable:
        return cable.serve(args, settings, report)
    try:
        listeners, port = open_listeners(args.addresses, args.port, args.bind != DEFAULT_BIND)
    except OSError as err:
        report("phonesim: cannot listen on port %d: %s" % (args.port, err.strerror or err))
        return 1

    wake_r, wake_w = socket.socketpair()
    wake_r.setblocking(False)
    wake_w.setblocking(False)
    stopping = threading.Event()

    def on_signal(signum, frame):
        stopping.set()

    signal.set_wakeup_fd(wake_w.fileno(), warn_on_full_buffer=False)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    names = ", ".join(("[%s]:%d" if s.family == socket.AF_INET6 else "%s:%d")
                      % (s.getsockname()[0], port) for s in listeners)
    extras = settings.faults.describe()
    report("phonesim: serving %s on %s%s" % (settings.store.root, names,
                                               " with faults " + extras if extras else ""))
    if args.ready_file:
        cable.write_ready(args.ready_file, "%d" % port)

    sessions = {}
    sessions_lock = threading.Lock()
    counter = 0

    def serve(session):
        try:
            session.run()
        finally:
            with sessions_lock:
                sessions.pop(session.number, None)

    selector = selectors.DefaultSelector()
    for s in listeners:
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ)
    selector.register(wake_r, selectors.EVENT_READ)
    while not stopping.is_set():
        for key, _ in selector.select():
            if key.fileobj is wake_r:
                try:
                    wake_r.recv(64)
                except BlockingIOError:
                    pass
                continue
            try:
                conn, peer = key.fileobj.accept()
            except (BlockingIOError, InterruptedError):
                continue
            except OSError as err:
                report("phonesim: accept failed: %s" % err)
                continue
            conn.setblocking(True)
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            counter += 1
            session = Session(conn, counter, settings)
            if settings.log:
                settings.log("#%d open from %s port %d" % (counter, peer[0], peer[1]))
            thread = threading.Thread(target=serve, args=(session,), daemon=True,
                                      name="phonesim-%d" % counter)
            with sessions_lock:
                sessions[counter] = (session, thread)
            thread.start()

    for s in listeners:
        selector.unregister(s)
        s.close()
    with sessions_lock:
        running = list(sessions.values())
    for session, _ in running:
        session.stop()
    for _, thread in running:
        thread.join(timeout=5)
    report("phonesim: stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
