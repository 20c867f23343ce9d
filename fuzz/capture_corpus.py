#!/usr/bin/env python3
"""Saves the replies of a running agent as fuzzing seeds.

usage: capture_corpus.py PORT COMMUNITY OUTDIR NAME=OID...

Each OID is asked for with an SNMP v1 GetRequest (request-id 0, like the
program's own) on 127.0.0.1:PORT; the reply datagram is written unchanged to
OUTDIR/NAME.ber.
"""
import os
import socket
import sys


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        digits = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(digits)]) + digits
    return bytes([tag]) + head + content


def base128(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(groups))


def get_request(community, oid):
    arcs = [int(a) for a in oid.split(".")]
    name = base128(40 * arcs[0] + arcs[1]) + b"".join(base128(a) for a in arcs[2:])
    zero = tlv(0x02, b"\x00")
    binding = tlv(0x30, tlv(0x06, name) + tlv(0x04, b""))
    pdu = tlv(0xA0, zero + zero + zero + tlv(0x30, binding))
    return tlv(0x30, zero + tlv(0x04, community) + pdu)


def main():
    port, community, outdir = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3]
    os.makedirs(outdir, exist_ok=True)
    for item in sys.argv[4:]:
        name, oid = item.split("=", 1)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(3)
            s.connect(("127.0.0.1", port))
            s.send(get_request(community, oid))
            reply = s.recv(65536)
        with open(os.path.join(outdir, name + ".ber"), "wb") as f:
            f.write(reply)
        print(f"{name}: {len(reply)} bytes")


if __name__ == "__main__":
    main()
