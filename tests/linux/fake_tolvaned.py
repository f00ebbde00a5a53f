"""A stand-in for tolvaned's side of the tray socket, for tolvane-tray's tests
and screenshots: an AF_UNIX SOCK_SEQPACKET listener that speaks the pipe
format of core/PipeMessage.h, one message per packet."""

import os
import socket
import struct
import time

SHOW_PROMPT, CONFIRMED, CANCELLED, RAN_OUT, LOG_TEXT, LOG_FRAME, LISTENING, NOT_LISTENING = range(1, 9)
KIND_NAMES = {CONFIRMED: 'Confirmed', CANCELLED: 'Cancelled', RAN_OUT: 'RanOut'}
HEADER = 12


def message(kind, prompt=0, payload=b'', *, magic=b'TV', version=1, length=None, reserved=b'\0\0'):
    """One message; the keyword arguments spoil a field for the tests."""
    if isinstance(payload, str):
        payload = payload.encode()
    size = len(payload) if length is None else length
    return magic + bytes([version, kind]) + struct.pack('<IH', prompt, size) + reserved + payload


def decode(packet):
    """(kind, prompt, payload) of a well-formed message, else None."""
    if len(packet) < HEADER or packet[:3] != b'TV\x01' or packet[10:12] != b'\0\0':
        return None
    prompt, size = struct.unpack_from('<IH', packet, 4)
    if len(packet) != HEADER + size:
        return None
    return packet[3], prompt, packet[HEADER:]


class FakeService:
    """Listens at path; takes one tray at a time."""

    def __init__(self, path):
        self.path = str(path)
        if os.path.exists(self.path):
            os.unlink(self.path)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.listener.bind(self.path)
        os.chmod(self.path, 0o666)
        self.listener.listen(8)
        self.link = None

    def accept(self, timeout=10):
        """Waits for the tray to connect; returns False when it did not."""
        self.listener.settimeout(timeout)
        try:
            self.link, _ = self.listener.accept()
        except socket.timeout:
            return False
        return True

    def send(self, packet):
        self.link.send(packet)

    def answers(self, timeout):
        """The well-formed messages the tray sends within timeout seconds, as
        (kind, prompt) pairs; a closed link ends the list."""
        got = []
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return got
            self.link.settimeout(left)
            try:
                packet = self.link.recv(1024)
            except socket.timeout:
                return got
            if not packet:
                return got
            decoded = decode(packet)
            got.append((decoded[0], decoded[1]) if decoded else ('malformed', packet))

    def answer(self, timeout):
        """The first message the tray sends within timeout, or None."""
        self.link.settimeout(timeout)
        started = time.monotonic()
        try:
            packet = self.link.recv(1024)
        except socket.timeout:
            return None
        self.elapsed = time.monotonic() - started
        decoded = decode(packet) if packet else None
        return (decoded[0], decoded[1]) if decoded else None

    def drop_link(self):
        if self.link:
            self.link.close()
            self.link = None

    def stop(self):
        self.drop_link()
        self.listener.close()
        if os.path.exists(self.path):
            os.unlink(self.path)
