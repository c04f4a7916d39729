#!/usr/bin/python3
"""Demo web application for Marrowby: receives commit reports and keeps them in a file.

A DEMO AND TEST PEER ONLY, NEVER FOR PRODUCTION: no authentication, no TLS, it listens on
127.0.0.1 only and trusts whoever connects there.

It accepts HTTP POSTs whose body is multipart/form-data holding the four fields Revision,
Repository, Author and Comment, parses the body with the standard library's email parser,
appends one JSON object per received commit to the store file (one line each), sets a session
cookie on the first reply to a client without one, and answers 200 with a one-line plain-text
confirmation in Windows-1251, e.g. "Received revision 42 by alice". A body that is not
multipart/form-data or lacks one of the four fields gets 400 with the reason.

Each stored line holds:
  received      time of receipt (UTC, ISO 8601)
  request_line  the request line as received, e.g. "POST / HTTP/1.0"
  headers       the request's header lines as [name, value] pairs
  cookie_sent   the session cookie the request carried, or null
  session       the session cookie of this client (sent back or newly set)
  parts         every form field in body order as [name, value]; the value's bytes are
                decoded as ISO-8859-1, so they map one to one back to the bytes on the wire
  text          the four fields decoded as Windows-1251, for reading

Usage: receiver.py --store FILE [--port N] [--port-file FILE]
Port 0 (the default) picks a free port; the port is printed and, with --port-file, written
to that file once the server listens.
"""

import argparse
import datetime
import email.parser
import email.policy
import http.cookies
import http.server
import json
import os
import secrets
import signal
import sys
import threading

FIELDS = ("Revision", "Repository", "Author", "Comment")
SESSION_COOKIE = "MARROWBYSESSION"
MAX_BODY = 64 * 1024 * 1024


class BadRequest(Exception):
    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status


def parse_form(content_type, body):
    """Returns the form's fields as a list of (name, value bytes) in body order."""
    if not content_type.lower().startswith("multipart/form-data"):
        raise BadRequest(400, "Content-Type is not multipart/form-data")
    head = b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n"
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
    if not message.is_multipart() or not message.get_boundary():
        raise BadRequest(400, "Body holds no multipart parts")
    parts = []
    for part in message.get_payload():
        if part.is_multipart():
            raise BadRequest(400, "Nested multipart parts are not accepted")
        name = part.get_param("name", header="content-disposition")
        if not isinstance(name, str):
            raise BadRequest(400, "A part has no form-data name")
        parts.append((name, part.get_payload(decode=True) or b""))
    return parts


class Store:
    """The JSON-lines file; one writer at a time."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def append(self, record):
        line = json.dumps(record, ensure_ascii=True) + "\n"
        with self.lock, open(self.path, "a", encoding="ascii") as f:
            f.write(line)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "MarrowbyDemoReceiver/1.0"
    # A client that stops sending cannot hold its thread for ever.
    timeout = 30

    def session_sent(self):
        cookies = http.cookies.SimpleCookie()
        try:
            cookies.load(self.headers.get("Cookie", ""))
        except http.cookies.CookieError:
            return None
        morsel = cookies.get(SESSION_COOKIE)
        return morsel.value if morsel else None

    def reply(self, status, body, new_session=None):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=windows-1251")
        self.send_header("Content-Length", str(len(body)))
        if new_session:
            self.send_header("Set-Cookie", "%s=%s; Path=/" % (SESSION_COOKIE, new_session))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        text = self.headers.get("Content-Length")
        if text is None:
            raise BadRequest(411, "Content-Length is missing")
        try:
            length = int(text.strip())
        except ValueError:
            raise BadRequest(400, "Content-Length is not a number") from None
        if length < 0:
            raise BadRequest(400, "Content-Length is negative")
        if length > MAX_BODY:
            raise BadRequest(413, "Body larger than %d bytes" % MAX_BODY)
        body = self.rfile.read(length)
        if len(body) < length:
            raise BadRequest(400, "Body shorter than its Content-Length")
        return body

    def do_POST(self):
        sent = self.session_sent()
        session = sent or secrets.token_hex(8)
        new_session = None if sent else session
        try:
            parts = parse_form(self.headers.get("Content-Type", ""), self.read_body())
            fields = dict(reversed(parts))  # the first part of a name counts
            missing = [name for name in FIELDS if name not in fields]
            if missing:
                raise BadRequest(400, 'Field "%s" is missing' % missing[0])
        except BadRequest as e:
            self.reply(e.status, str(e).encode("latin-1") + b"\r\n", new_session)
            return
        except (OSError, ValueError) as e:
            self.log_error("unreadable request: %s", e)
            return
        self.server.store.append({
            "received": datetime.datetime.now(datetime.timezone.utc).isoformat(),
            "request_line": self.requestline,
            "headers": [[name, value] for name, value in self.headers.items()],
            "cookie_sent": sent,
            "session": session,
            "parts": [[name, value.decode("latin-1")] for name, value in parts],
            "text": {name: fields[name].decode("cp1251", "replace") for name in FIELDS},
        })
        self.reply(200, b"Received revision " + fields["Revision"] + b" by " +
                   fields["Author"] + b"\r\n", new_session)

    def do_GET(self):
        self.send_response(405)
        self.send_header("Allow", "POST")
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    parser = argparse.ArgumentParser(description="Marrowby demo web application (not for production)")
    parser.add_argument("--store", required=True, help="JSON-lines file the commits are appended to")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--port-file", help="file to write the port to once listening")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.store = Store(args.store)
    port = server.server_address[1]
    if args.port_file:
        partial = args.port_file + ".partial"
        with open(partial, "w", encoding="ascii") as f:
            f.write("%d\n" % port)
        os.replace(partial, args.port_file)  # readers never see a half-written port
    print("Marrowby demo receiver on http://127.0.0.1:%d/ storing to %s" % (port, args.store),
          flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
