"""A real SMTP server (aiosmtpd) on 127.0.0.1 for the mail program's test.

Listens on a port the system picks and prints it on the first line; every
message it takes is written whole into the folder given as the argument
(n.eml, renamed into place once complete), the envelope in its first lines.
"""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class KeepMessages:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.folder, "%d.eml" % self.count)
        with open(path + ".part", "wb") as out:
            out.write(("X-Envelope-From: %s\r\n" % envelope.mail_from).encode())
            out.write(("X-Envelope-To: %s\r\n" % ",".join(envelope.rcpt_tos)).encode())
            out.write(envelope.original_content)
        os.rename(path + ".part", path)
        return "250 OK"


async def main():
    loop = asyncio.get_running_loop()
    handler = KeepMessages(sys.argv[1])
    server = await loop.create_server(lambda: SMTP(handler), host="127.0.0.1", port=0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
