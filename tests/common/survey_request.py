"""A room survey's request, as the surveyor sends it, for the tests that
forge or flood requests by hand."""


def request_bytes(nonce, identity=''):
    """A survey request as core/SurveyMessage.h lays it out; nonce: 8 bytes."""
    data = bytearray(176)
    data[0:6] = b'TVSYQ\x01'
    data[8:16] = nonce
    data[16] = len(identity)
    data[17:17 + len(identity)] = identity.encode()
    data[174] = (sum(data[4:174]) + 1) % 256
    return bytes(data)


def requester_args(sources):
    """REQUESTER's SOURCE HEX pairs: one request from each source, each with a nonce of its own."""
    return [text for i, source in enumerate(sources) for text in (source, request_bytes(bytes([i]) * 8).hex())]


# Sends one survey request from each SOURCE (bound to it, out of the peer's
# adapter), and prints per source how many answers came back within a second
# and a half. Arguments: group, port, adapter address, then SOURCE HEX pairs.
REQUESTER = r'''
import socket, sys, time
group, port, out_of, rest = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
for source, request in zip(rest[0::2], rest[1::2]):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((source, 0))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(out_of))
    s.sendto(bytes.fromhex(request), (group, port))
    s.settimeout(0.1)
    answers = 0
    end = time.monotonic() + 1.5
    while time.monotonic() < end:
        try:
            s.recv(2048)
            answers += 1
        except socket.timeout:
            pass
    print(source, answers, flush=True)
'''
