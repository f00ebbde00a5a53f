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
