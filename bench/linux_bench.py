#!/usr/bin/env python3
"""Prints tolvaned's figures beside those of the floor, a program that only
receives (bench/linux/RecvFloor.cpp): how fast each drains a burst queued
while it was stopped, the datagrams per second each gets through when more
arrive than it can take, the highest junk rate at which one command sent
among the junk is obeyed in 10 of 10 tries, idle memory with where it goes,
and start-up time. Runs in a private network namespace with the logind
stand-in of the tests (tests/linux/harness.py). Figures, never verdicts.

--short runs each measure once with a few hundred datagrams, so that the
test command sees the benchmark run; its figures mean little.
"""

import argparse
import os
import signal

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


def memory_by_mapping(pid):
    """{group: (resident KiB, of it the process's own KiB)} by what it maps:
    the program, each shared library, the heap, the main stack and the other
    anonymous memory. A file's pages are the page cache's, shared with every
    program that maps the same file, and resident counts them all (the
    kernel maps up to 64 KiB around each page touched); the process's own
    are its anonymous pages, those it wrote included."""
    groups = {}
    name = None
    for line in pathlib.Path(f'/proc/{pid}/smaps').read_text().splitlines():
        fields = line.split()
        if not fields[0].endswith(':'):
            path = fields[5] if len(fields) > 5 else ''
            if not path:
                name = 'anonymous'
            elif path.startswith('['):
                name = path.strip('[]')
            else:
                base = os.path.basename(path)
                name = 'program' if base in ('tolvaned', 'recv_floor') else base.split('.so')[0]
            groups.setdefault(name, [0, 0])
        elif fields[0] == 'Rss:':
            groups[name][0] += int(fields[1])
        elif fields[0] == 'Anonymous:':
            groups[name][1] += int(fields[1])
    return groups


def print_breakdown(breakdowns):
    """A row per mapping group, for each program its resident and its own
    (anonymous) KiB: medians of the runs."""
    names = list(breakdowns)

    def median(name, group, column):
        return statistics.median(run.get(group, (0, 0))[column] for run in breakdowns[name])

    groups = sorted({g for runs in breakdowns.values() for run in runs for g in run},
                    key=lambda g: -median(names[-1], g, 0))
    print(f'  {"KiB by mapping":20}' + ''.join(f'{n + " resident":>20}{"own":>6}' for n in names))
    totals = {n: [0, 0] for n in names}
    for group in groups:
        cells = [(median(n, group, 0), median(n, group, 1)) for n in names]
        if any(rss for rss, _ in cells):
            print(f'  {group:20}' + ''.join(f'{rss:20.0f}{own:6.0f}' for rss, own in cells))
        for n, (rss, own) in zip(names, cells):
            totals[n][0] += rss
            totals[n][1] += own
    print(f'  {"all":20}' + ''.join(f'{totals[n][0]:20.0f}{totals[n][1]:6.0f}' for n in names))


def junk(count, rate=None, port=PORT):
    """Bad-checksum frames to this computer's own address, which the floor,
    joining the group on the default interface only, gets as well."""
    args = ['--bad-checksum', '--to', room.ADDRESS, '--port', str(port), '--count', str(count)]
    if rate:
        args += ['--rate', str(rate)]
    harness.send(*args)


def drain_rate(count):
    """Datagrams per second handled (sent minus dropped) from the first sent
    until the socket's queue is empty."""
    _, dropped_before = udp_row(PORT)
    started = time.monotonic()
    junk(count)
    harness.wait_for(lambda: udp_row(PORT)[0] == 0, 120)
    elapsed = time.monotonic() - started
    handled = count - (udp_row(PORT)[1] - dropped_before)
    return handled / elapsed, handled


def cpu_ns(pid):
    """Nanoseconds the process has run on a CPU (the first field of schedstat)."""
    return int(pathlib.Path(f'/proc/{pid}/schedstat').read_text().split()[0])


def burst_drain(process, port, count):
    """A burst of count datagrams queued while the receiver is stopped, then
    drained: (datagrams per second of wall time, per second of the receiver's
    own CPU time, how many were queued). The CPU figure holds on a busy
    machine, where the wall time is mostly waiting for a CPU."""
    queued_before, dropped_before = udp_row(port)
    os.kill(process.pid, signal.SIGSTOP)
    try:
        junk(count, port=port)
        harness.wait_for(lambda: udp_row(port)[0] > queued_before, 5, step=0.001)
    finally:
        ran_before = cpu_ns(process.pid)
        started = time.monotonic()
        os.kill(process.pid, signal.SIGCONT)
    harness.wait_for(lambda: udp_row(port)[0] == 0, 60, step=0)
    elapsed = time.monotonic() - started
    ran = (cpu_ns(process.pid) - ran_before) / 1e9
    queued = count - (udp_row(port)[1] - dropped_before)
    return queued / elapsed, queued / max(ran, 1e-9), queued


class Floor:
    def __init__(self, port=PORT):
        started = time.monotonic()
        self.process = subprocess.Popen([str(FLOOR), str(port)])
        harness.wait_for(lambda: udp_row(port) is not None, 10, step=0.001)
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
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--short', action='store_true', help='each measure once, a few hundred datagrams')
    options = parser.parse_args()
    room.enter_private_network()
    if not FLOOR.exists() or not harness.TOLVANED.exists():
        print('linux bench: build the native tree first (scripts/build.sh native)', file=sys.stderr)
        return 1
    rounds = 1 if options.short else 3
    burst = 300 if options.short else 8000
    flood = 300 if options.short else 300000
    print('== tolvaned beside the floor (a program that only receives with recvmmsg)'
          + (' -- short run, figures only show it runs' if options.short else ''))
    starts = {'floor': [], 'tolvaned': []}
    memory = {'floor': [], 'tolvaned': []}
    mappings = {'floor': [], 'tolvaned': []}
    for _ in range(rounds):
        for name, make in (('floor', Floor), ('tolvaned', Agent)):
            receiver = make()
            try:
                time.sleep(0.2 if options.short else 1)
                starts[name].append(receiver.start_seconds)
                memory[name].append(rss_kib(receiver.process.pid))
                mappings[name].append(memory_by_mapping(receiver.process.pid))
            finally:
                receiver.close()
    for name in ('floor', 'tolvaned'):
        print(f'{name:9} start-up to a bound socket {statistics.median(starts[name]) * 1000:6.1f} ms '
              f'(median of {rounds}), idle memory {statistics.median(memory[name]):6.0f} KiB resident')
    print(f'tolvaned idle memory is {statistics.median(memory["tolvaned"]) / statistics.median(memory["floor"]):.2f}'
          ' x the floor\'s')
    print_breakdown(mappings)

    # Both receivers at once on ports of their own, the bursts alternating.
    receivers = {'floor': (Floor(PORT + 1), PORT + 1)}
    try:
        receivers['tolvaned'] = (Agent(), PORT)
        drains = {name: [] for name in receivers}
        for _ in range(1 if options.short else 9):
            for name, (receiver, port) in receivers.items():
                drains[name].append(burst_drain(receiver.process, port, burst))
    finally:
        for receiver, _ in receivers.values():
            receiver.close()
    for name, runs in drains.items():
        print(f'{name:9} drains a queued burst at {statistics.median(r[0] for r in runs):9.0f} datagrams/s, '
              f'{statistics.median(r[1] for r in runs):9.0f} per CPU second '
              f'(median of {len(runs)}, {min(r[2] for r in runs)}-{max(r[2] for r in runs)} queued)')
    wall, cpu = ([statistics.median(r[i] for r in drains['tolvaned']) / statistics.median(r[i] for r in drains['floor'])
                  for i in (0, 1)])
    print(f'tolvaned drains a queued burst at {cpu:.2f} x the floor\'s rate per CPU second ({wall:.2f} x by the clock)')

    for name, make in (('floor', Floor), ('tolvaned', Agent)):
        receiver = make()
        try:
            rate, handled = drain_rate(flood)
            print(f'{name:9} saturated: {rate:9.0f} datagrams/s handled ({handled} of {flood}, the rest dropped)')
        finally:
            receiver.close()
    print(f'(where the floor handles all {flood} saturated, the one sender is the limit, not the receivers)')

    agent = Agent(harness.config(AutoShutDown=1))
    try:
        best = None
        tries = 1 if options.short else 10
        for rate in ((2000,) if options.short else (20000, 50000, 100000, 200000)):
            obeyed, reached = obeyed_amid_junk(agent, rate, tries, 0.2 if options.short else 1.5)
            print(f'tolvaned junk at {rate:6}/s (sender reached {statistics.median(reached):7.0f}/s): '
                  f'command obeyed {obeyed}/{tries}')
            if obeyed < tries:
                break
            best = rate
        print(f'tolvaned highest junk rate with the command obeyed {tries}/{tries}: {best or "below the first"}/s')
    finally:
        agent.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
