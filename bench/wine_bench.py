#!/usr/bin/env python3
"""Figures of the real program under Wine: start-up time and idle memory
beside a minimal program of ours, the time from a datagram sent to CentralIP
written, and how many datagrams per second the receiver gets through.

Runs inside a private network namespace (bench/run.sh does `unshare -n`).
Figures, not verdicts: nothing here fails on a slow machine.
"""

import pathlib
import shutil
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / 'tests' / 'e2e'))

import harness  # noqa: E402
import run  # noqa: E402

ARCH = 'i686'
PROBE = harness.BUILD / ARCH / 'bench' / 'win' / 'bench-probe.exe'
MINIMAL = harness.BUILD / ARCH / 'bench' / 'win' / 'minimal-agent.exe'
PROMPT = '系统提示'


def start_and_memory(exe_name, caption, rounds=5):
    launch, private, working = [], [], []
    for _ in range(rounds):
        with harness.Agent(arch=ARCH) as agent:
            shutil.copyfile(MINIMAL, agent.dir / MINIMAL.name)
            agent.drive('acp')  # the first process of a session starts Wine's services
            out = agent.wine(PROBE, 'launch', f'C:\\Tolvane\\{exe_name}', caption)
            launch.append(float(out.stdout.decode().strip()))
            time.sleep(3)  # idle
            out = agent.wine(PROBE, 'memory', exe_name)
            p, w = out.stdout.decode().split()
            private.append(int(p))
            working.append(int(w))
    return statistics.median(launch), statistics.median(private), statistics.median(working)


def central_ip_latency(frames=10):
    """Median ms from the datagram sent to CentralIP in the file."""
    samples = []
    with harness.Agent(arch=ARCH) as agent:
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


def receiver_rate(burst=200):
    """Datagrams per second while a queue of rejected ones drains."""
    with harness.Agent(arch=ARCH) as agent:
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


def main():
    if run.outside_interfaces():
        print('bench: start it in a private network namespace (bench/run.sh does)', file=sys.stderr)
        return 2
    run.route_multicast_over_loopback()
    session = harness.session()
    try:
        session.make_template()
        t, p, w = start_and_memory('tolvane.exe', harness.MAIN_CAPTION)
        print(f'start-up, tolvane.exe      {t:7.1f} ms to the hidden main window (median of 5)')
        print(f'idle memory, tolvane.exe   {p:7d} KiB private, {w} KiB working set')
        t, p, w = start_and_memory('minimal-agent.exe', 'Minimal Agent')
        print(f'start-up, minimal program  {t:7.1f} ms')
        print(f'idle memory, minimal prog. {p:7d} KiB private, {w} KiB working set')
        median, low, high = central_ip_latency()
        print(f'datagram to CentralIP      {median:7.1f} ms median ({low:.1f} to {high:.1f}, 10 frames)')
        rate, handled, elapsed = receiver_rate()
        print(f'receiver throughput        {rate:7.1f} datagrams/s ({handled} in {elapsed:.2f} s, 10 ms pause each)')
    finally:
        harness.close_session()
    return 0


if __name__ == '__main__':
    sys.exit(main())
