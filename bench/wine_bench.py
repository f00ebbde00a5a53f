#!/usr/bin/env python3
"""Figures of the real program under Wine: start-up time and idle memory
beside a minimal program of ours, the time from a datagram sent to CentralIP
written, and how many datagrams per second the receiver gets through.

Runs inside a private network namespace, which it enters itself; once for
each build this machine can run (i686 only where 32-bit programs run).
Figures, not verdicts: nothing here fails on a slow machine.
"""

import pathlib
import shutil
import statistics
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / 'tests' / 'e2e'))

import harness  # noqa: E402
from harness import room  # noqa: E402

PROMPT = '系统提示'


def bench_exe(arch, name):
    return harness.BUILD / arch / 'bench' / 'win' / name


def start_and_memory(arch, exe_name, caption, rounds=5):
    launch, private, working = [], [], []
    minimal = bench_exe(arch, 'minimal-agent.exe')
    for _ in range(rounds):
        with harness.Agent(arch=arch) as agent:
            shutil.copyfile(minimal, agent.dir / minimal.name)
            agent.drive('acp')  # the first process of a session starts Wine's services
            out = agent.wine(bench_exe(arch, 'bench-probe.exe'), 'launch', f'C:\\Tolvane\\{exe_name}', caption)
            launch.append(float(out.stdout.decode().strip()))
            time.sleep(3)  # idle
            out = agent.wine(bench_exe(arch, 'bench-probe.exe'), 'memory', exe_name)
            p, w = out.stdout.decode().split()
            private.append(int(p))
            working.append(int(w))
    return statistics.median(launch), statistics.median(private), statistics.median(working)


def central_ip_latency(arch, frames=10):
    """Median ms from the datagram sent to CentralIP in the file."""
    samples = []
    with harness.Agent(arch=arch) as agent:
        agent.start()
        path = agent.dir / 'Config.ini'
        for _ in range(frames):
            text = path.read_bytes().replace(b'CentralIP=10.99.0.1', b'CentralIP=0.0.0.0')
            path.write_bytes(text)
            started = time.monotonic()
            agent.send('12345')
            while b'CentralIP=10.99.0.1' not in path.read_bytes():
                time.sleep(0.0005)
            samples.append((time.monotonic() - started) * 1000)
            agent.wait_until(lambda: agent.drive('visible', PROMPT, check=False) == '1', 10, 'the prompt')
            agent.drive('command', PROMPT, '2')
            agent.wait_until(lambda: agent.drive('find', PROMPT, check=False) == '', 15, 'the prompt to close')
    return statistics.median(samples), min(samples), max(samples)


def queued_and_dropped(port):
    with open('/proc/net/udp') as table:
        for fields in (line.split() for line in list(table)[1:]):
            if int(fields[1].split(':')[1], 16) == port:
                return int(fields[4].split(':')[1], 16), int(fields[12])
    return 0, 0


def receiver_rate(arch, burst=200):
    """Datagrams per second while a queue of rejected ones drains."""
    with harness.Agent(arch=arch) as agent:
        agent.start()
        _, dropped_before = queued_and_dropped(agent.port)
        agent.send('12345', '--bad-checksum', count=burst)
        started = time.monotonic()
        while queued_and_dropped(agent.port)[0] > 0:
            time.sleep(0.001)
        elapsed = time.monotonic() - started
        _, dropped = queued_and_dropped(agent.port)
        handled = burst - (dropped - dropped_before)
        return handled / elapsed, handled, elapsed


def bench_arch(arch):
    print(f'-- {arch} build under Wine')
    t, p, w = start_and_memory(arch, 'tolvane.exe', harness.MAIN_CAPTION)
    print(f'start-up, tolvane.exe      {t:7.1f} ms to the hidden main window (median of 5)')
    print(f'idle memory, tolvane.exe   {p:7d} KiB private, {w} KiB working set')
    t, p, w = start_and_memory(arch, 'minimal-agent.exe', 'Minimal Agent')
    print(f'start-up, minimal program  {t:7.1f} ms')
    print(f'idle memory, minimal prog. {p:7d} KiB private, {w} KiB working set')
    median, low, high = central_ip_latency(arch)
    print(f'datagram to CentralIP      {median:7.1f} ms median ({low:.1f} to {high:.1f}, 10 frames)')
    rate, handled, elapsed = receiver_rate(arch)
    print(f'receiver throughput        {rate:7.1f} datagrams/s ({handled} in {elapsed:.2f} s)')


def main():
    room.enter_private_network()
    if room.skipped_line():
        print(f'bench: {room.skipped_line()}')
    session = harness.session()
    try:
        session.make_template()
        for arch in room.archs():
            bench_arch(arch)
    finally:
        harness.close_session()
    return 0


if __name__ == '__main__':
    sys.exit(main())
