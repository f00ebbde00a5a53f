"""A stand-in for tolvane-tray, run by a copy of Debian's python3 named
tolvane-tray (so that /proc/PID/exe names a tray to tolvaned). It connects to
the service's socket, prints each message it gets as one JSON line on stdout
and answers a ShowPrompt as told. Standard library only: it runs under
/usr/bin/python3, not the test's own python.

  tolvane-tray fake_tray.py SOCKET ANSWER [DELAY [STALL]]

ANSWER: cancel, confirm, ranout or none (never answers), or forge: on
connecting, send a message with a bad header and a Cancelled for prompt 1,
as a program posing as a tray would; DELAY: seconds before the answer;
STALL: seconds before it reads at all, as a tray whose window is busy.
ANSWER with -handoff (e.g. cancel-handoff): once connected, the process
hands the connection to a child of its own and ends, as a process that
would have its PID taken over does.
"""

import json
import os
import socket
import struct
import sys
import threading
import time

KINDS = {1: 'ShowPrompt', 2: 'Confirmed', 3: 'Cancelled', 4: 'RanOut', 5: 'LogText', 6: 'LogFrame',
         7: 'Listening', 8: 'NotListening'}
ANSWERS = {'confirm': 2, 'cancel': 3, 'ranout': 4}


def encode(kind, prompt, payload=b''):
    return b'TV' + bytes([1, kind]) + struct.pack('<IH', prompt, len(payload)) + b'\0\0' + payload


def say(record):
    sys.stdout.write(json.dumps(record, ensure_ascii=False) + '\n')
    sys.stdout.flush()


def main():
    path, answer = sys.argv[1], sys.argv[2]
    handoff = answer.endswith('-handoff')
    answer = answer.removesuffix('-handoff')
    delay = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    stall = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0
    link = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    link.connect(path)
    if answer == 'forge':
        link.send(b'XX' + encode(ANSWERS['cancel'], 1)[2:])
        link.send(encode(ANSWERS['cancel'], 1))
    say({'kind': 'connected'})
    if handoff:
        time.sleep(0.5)  # the service has taken who connected
        if os.fork() != 0:
            os._exit(0)
        say({'kind': 'handed', 'pid': os.getpid()})
    time.sleep(stall)
    lock = threading.Lock()

    def reply(prompt):
        time.sleep(delay)
        with lock:
            link.send(encode(ANSWERS[answer], prompt))
        say({'kind': 'answered', 'prompt': prompt, 'answer': answer})

    while True:
        data = link.recv(4096)
        if not data:
            say({'kind': 'closed'})
            return
        kind, prompt, length = data[3], *struct.unpack('<IH', data[4:10])
        payload = data[12:12 + length]
        record = {'kind': KINDS.get(kind, kind), 'prompt': prompt}
        record['text'] = payload.hex(' ').upper() if kind == 6 else payload.decode('utf-8', 'replace')
        say(record)
        if kind == 1 and answer in ANSWERS:
            threading.Thread(target=reply, args=(prompt,), daemon=True).start()


if __name__ == '__main__':
    main()
