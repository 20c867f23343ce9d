"""Real servers on 127.0.0.1 for the notification tests.

  smtp FOLDER CERT KEY USER [TEMPFAIL]
      aiosmtpd with STARTTLS (required) and AUTH (only under TLS) for USER
      with the password in $SMTP_PASSWORD (never on a command line, where
      the tests look for it); the first TEMPFAIL messages are answered 451,
      the rest kept.
  https FOLDER CERT KEY STATUS[,STATUS...]
      An HTTPS receiver answering each request with the next status (the
      last one repeats).

Each listens on a port the system picks and prints it on the first line;
each message or request body taken is written whole into FOLDER as n.eml
or n.body (renamed into place once complete).
"""
import asyncio
import warnings
import http.server
import logging
import os
import ssl
import sys
import threading


warnings.simplefilter("ignore")
# A client that refuses the certificate is one of the cases, not news.
logging.getLogger("mail.log").setLevel(logging.CRITICAL)


def keep(folder, count, suffix, data):
    path = os.path.join(folder, "%d.%s" % (count, suffix))
    with open(path + ".part", "wb") as out:
        out.write(data)
    os.rename(path + ".part", path)


def smtp(folder, cert, key, user, password, tempfail):
    from aiosmtpd.smtp import SMTP, AuthResult

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    class Handler:
        def __init__(self):
            self.count = 0
            self.refused = 0

        async def handle_DATA(self, server, session, envelope):
            if self.refused < tempfail:
                self.refused += 1
                return "451 4.3.0 Try again later"
            self.count += 1
            head = ("X-Envelope-From: %s\r\nX-Envelope-To: %s\r\n"
                    % (envelope.mail_from, ",".join(envelope.rcpt_tos))).encode()
            keep(folder, self.count, "eml", head + envelope.original_content)
            return "250 OK"

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login.decode() == user and auth_data.password.decode() == password)
        return AuthResult(success=ok, handled=False)

    handler = Handler()

    async def main():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(
            lambda: SMTP(handler, hostname="localhost", tls_context=context, require_starttls=True,
                         authenticator=authenticate, auth_require_tls=True),
            host="127.0.0.1", port=0)
        print(server.sockets[0].getsockname()[1], flush=True)
        await server.serve_forever()

    asyncio.run(main())


def https(folder, cert, key, statuses):
    state = {"count": 0}
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with lock:
                index = state["count"]
                state["count"] += 1
            status = statuses[min(index, len(statuses) - 1)]
            if 200 <= status < 300:
                head = ("X-Path: %s\r\nX-Content-Type: %s\r\n\r\n"
                        % (self.path, self.headers.get("Content-Type", ""))).encode()
                keep(folder, index + 1, "body", head + body)
            answer = b"ok" if status < 300 else b"nem most"
            self.send_response(status)
            self.send_header("Content-Length", str(len(answer)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(answer)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if sys.argv[1] == "smtp":
    smtp(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], os.environ["SMTP_PASSWORD"],
         int(sys.argv[6]) if len(sys.argv) > 6 else 0)
else:
    https(sys.argv[2], sys.argv[3], sys.argv[4], [int(s) for s in sys.argv[5].split(",")])
