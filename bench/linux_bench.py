#!/usr/bin/env python3
"""Prints tolvaned's figures beside those of the floor, a program that only
receives (bench/linux/RecvFloor.cpp): the datagrams per second each gets
through when more arrive than it can take, the highest junk rate at which
one command sent among the junk is obeyed in 10 of 10 tries, idle memory
and start-up time. Runs in a private network namespace with the logind
stand-in of the tests (tests/linux/harness.py). Figures, never verdicts.
"""

import pathlib
import statistics
import subprocess
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / 'scripts'))
sys.path.insert(0, str(ROOT / 'tests' / 'linux'))

import room  # noqa: E402
import harness  # noqa: E402

FLOOR = harness.BUILD / 'bench' / 'linux' / 'recv_floor'
PORT = harness.PORT


def udp_row(port):
    """(queued bytes, drops) of the UDP socket bound to port, or None."""
    with open('/proc/net/udp') as table:
        for fields in (line.split() for line in list(table)[1:]):
            if int(fields[1].split(':')[1], 16) == port:
                return int(fields[4].split(':')[1], 16), int(fields[12])
    return None


def rss_kib(pid):
    for line in pathlib.Path(f'/proc/{pid}/status').read_text().splitlines():
        if line.startswith('VmRSS:'):
            return int(line.split()[1])
    return 0


def junk(count, rate=None):
    """Bad-checksum frames to this computer's own address, which the floor,
    joining the group on the default interface only, gets as well."""
    args = ['--bad-checksum', '--to', room.ADDRESS, '--count', str(count)]
    if rate:
        args += ['--rate', str(rate)]
    harness.send(*args)


def drain_rate(count=300000):
    """Datagrams per second handled (sent minus dropped) from the first sent
    until the socket's queue is empty."""
    _, dropped_before = udp_row(PORT)
    started = time.monotonic()
    junk(count)
    harness.wait_for(lambda: udp_row(PORT)[0] == 0, 120)
    elapsed = time.monotonic() - started
    handled = count - (udp_row(PORT)[1] - dropped_before)
    return handled / elapsed, handled


class Floor:
    def __init__(self):
        started = time.monotonic()
        self.process = subprocess.Popen([str(FLOOR), str(PORT)])
        harness.wait_for(lambda: udp_row(PORT) is not None, 10, step=0.001)
        self.start_seconds = time.monotonic() - started

    def close(self):
        self.process.kill()
        self.process.wait()


class Agent:
    def __init__(self, config_text=None):
        self.room = harness.Room(start=False)
        started = time.monotonic()
        self.room.start(config_text)
        harness.wait_for(lambda: udp_row(PORT) is not None, 10, step=0.001)
        self.start_seconds = time.monotonic() - started
        self.process = self.room.service.process

    def close(self):
        self.room.close()


def obeyed_amid_junk(agent, rate, tries=10, seconds=1.5):
    """How many of tries commands, each sent halfway through seconds of junk
    at rate, were obeyed (CentralIP written); with the rates reached."""
    config = agent.room.service.config
    obeyed, reached = 0, []
    for _ in range(tries):
        config.write_bytes(config.read_bytes().replace(f'CentralIP={room.ADDRESS}'.encode(), b'CentralIP=0.0.0.0'))
        count = int(rate * seconds)

        def flood():
            started = time.monotonic()
            junk(count, rate)
            reached.append(count / (time.monotonic() - started))

        thread = threading.Thread(target=flood)
        thread.start()
        time.sleep(seconds / 2)
        harness.send()
        thread.join()
        harness.wait_for(lambda: udp_row(PORT)[0] == 0, 60)
        time.sleep(0.2)
        obeyed += f'CentralIP={room.ADDRESS}'.encode() in config.read_bytes()
    return obeyed, reached


def main():
    room.enter_private_network()
    if not FLOOR.exists() or not harness.TOLVANED.exists():
        print('linux bench: build the native tree first (scripts/build.sh native)', file=sys.stderr)
        return 1
    print('== tolvaned beside the floor (a program that only receives with recvmmsg)')
    starts = {'floor': [], 'tolvaned': []}
    memory = {'floor': [], 'tolvaned': []}
    for _ in range(3):
        for name, make in (('floor', Floor), ('tolvaned', Agent)):
            receiver = make()
            try:
                time.sleep(1)
                starts[name].append(receiver.start_seconds)
                memory[name].append(rss_kib(receiver.process.pid))
            finally:
                receiver.close()
    for name in ('floor', 'tolvaned'):
        print(f'{name:9} start-up to a bound socket {statistics.median(starts[name]) * 1000:6.1f} ms (median of 3), '
              f'idle memory {statistics.median(memory[name]) / 1024:5.1f} MiB resident')
    print(f'tolvaned idle memory is {statistics.median(memory["tolvaned"]) / statistics.median(memory["floor"]):.1f}'
          ' x the floor\'s')

    for name, make in (('floor', Floor), ('tolvaned', Agent)):
        receiver = make()
        try:
            rate, handled = drain_rate()
            print(f'{name:9} saturated: {rate:9.0f} datagrams/s handled ({handled} of 300000, the rest dropped)')
    print('(where the floor handles all 300000, the one sender is the limit, not the receivers)')
        finally:
            receiver.close()

    agent = Agent(harness.config(AutoShutDown=1))
    try:
        best = None
        for rate in (20000, 50000, 100000, 200000):
            obeyed, reached = obeyed_amid_junk(agent, rate)
            print(f'tolvaned junk at {rate:6}/s (sender reached {statistics.median(reached):7.0f}/s): '
                  f'command obeyed {obeyed}/10')
            if obeyed < 10:
                break
            best = rate
        print(f'tolvaned highest junk rate with the command obeyed 10/10: {best or "below 20000"}/s')
    finally:
        agent.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
