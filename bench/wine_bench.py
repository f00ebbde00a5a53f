#!/usr/bin/env python3
"""Figures of the real program under Wine: start-up time and idle memory
beside a minimal program of ours, the time from a datagram sent to CentralIP
written, and the receive path under junk: datagrams per second received
beside the minimal program that only receives, CPU time per 10,000 junk
datagrams, and the highest junk rate at which one valid frame is still
obeyed every time; the same for the service (tolvane.exe /service) alone and
with tray programs and other clients connected to its pipe.

Runs inside a private network namespace, which it enters itself; once for
each build this machine can run (i686 only where 32-bit programs run).
Figures, not verdicts: nothing here fails on a slow machine.

  wine_bench.py           everything, after where the exes' bytes go (size_report.py)
  wine_bench.py memory    start-up and idle memory beside the minimal program only
  wine_bench.py service   the service's figures only
  wine_bench.py short     everything once with a few hundred datagrams and one
                          round each, for the test command: figures that only
                          show the benchmark still runs (x86_64 build only)
"""

import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / 'tests' / 'e2e'))

import harness  # noqa: E402
import size_report  # noqa: E402
from harness import room  # noqa: E402
from vocabulary import PROMPT, SERVICE_CONNECTED, audit_lines, run_switch, service_state, wait_logged  # noqa: E402


# How long the programs idle before their memory is read: long enough for
# every periodic job to have run once. The short mode's sizes stand beside.
IDLE_SECONDS = 30
SIZES = dict(rounds=5, idle=IDLE_SECONDS, frames=10, burst=1000000, junk=10000, tries=10, service_rounds=3)
SHORT_SIZES = dict(rounds=1, idle=3, frames=3, burst=300, junk=300, tries=1, service_rounds=1)
sizes = SIZES

# A copy of Config.ini read within this long of the file's last write is read
# again for the next frame (see ConfigSettingsStore): a frame sent after it
# meets a settled copy, as a command does that comes long after any edit.
SETTLE_SECONDS = 2.2


def bench_exe(arch, name):
    return harness.BUILD / arch / 'bench' / 'win' / name


def start_and_memory(arch, exe_name, caption):
    launch, private, working, threads = [], [], [], []
    minimal = bench_exe(arch, 'minimal-agent.exe')
    for _ in range(sizes['rounds']):
        with harness.Agent(arch=arch) as agent:
            shutil.copyfile(minimal, agent.dir / minimal.name)
            agent.drive('acp')  # the first process of a session starts Wine's services
            out = agent.wine(bench_exe(arch, 'bench-probe.exe'), 'launch', f'C:\\Tolvane\\{exe_name}', caption)
            launch.append(float(out.stdout.decode().strip()))
            time.sleep(sizes['idle'])
            out = agent.wine(bench_exe(arch, 'bench-probe.exe'), 'memory', exe_name)
            p, w, n = out.stdout.decode().split()
            private.append(int(p))
            working.append(int(w))
            threads.append(int(n))
    return tuple(statistics.median(figures) for figures in (launch, private, working, threads))


def written_latency(agent, path, before, after, between=lambda: None):
    """Ms from a datagram sent to this computer's own address until path
    holds after where it held before, for each of the frames; between runs
    after each one."""
    samples = []
    for _ in range(sizes['frames']):
        path.write_bytes(path.read_bytes().replace(after, before) if path.exists() else before)
        time.sleep(SETTLE_SECONDS)
        started = time.monotonic()
        agent.send('12345', '--to', room.ADDRESS)
        while after not in path.read_bytes():
            time.sleep(0.0005)
        samples.append((time.monotonic() - started) * 1000)
        between()
    return statistics.median(samples), min(samples), max(samples)


def central_ip_latency(arch):
    """Ms from the datagram sent to CentralIP in the file: median, least, most."""
    with harness.Agent(arch=arch) as agent:
        agent.start()
        # A frame that opened the countdown has it cancelled, before it runs
        # out; copies store CentralIP all the same.
        return written_latency(agent, agent.dir / 'Config.ini', b'CentralIP=0.0.0.0', b'CentralIP=10.99.0.1',
                               between=lambda: agent.drive('find', PROMPT, check=False) and close_prompt(agent))


def received_latency(arch):
    """The floor: ms from the datagram sent until the minimal program has
    written its sender into a file."""
    receiver = Receiver(arch, minimal=True, mark='received.txt')
    try:
        return written_latency(receiver.agent, receiver.agent.dir / 'received.txt', b'0.0.0.0', room.ADDRESS.encode())
    finally:
        receiver.close()


def close_prompt(agent):
    agent.wait_until(lambda: agent.drive('visible', PROMPT, check=False) == '1', 10, 'the prompt')
    agent.drive('command', PROMPT, '2')
    agent.wait_until(lambda: agent.drive('find', PROMPT, check=False) == '', 15, 'the prompt to close')


def sockets_on(port):
    """The kernel's rows of the UDP sockets bound to port, split into fields."""
    with open('/proc/net/udp') as table:
        return [fields for fields in (line.split() for line in list(table)[1:])
                if int(fields[1].split(':')[1], 16) == port]


def queued_and_dropped(port):
    """Datagrams waiting in, and dropped by, the UDP socket bound to port; None when there is none."""
    for fields in sockets_on(port):
        return int(fields[4].split(':')[1], 16), int(fields[12])
    return None


def cpu_seconds(pid):
    """User and system time of a process, all its threads."""
    with open(f'/proc/{pid}/stat') as stat:
        fields = stat.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def processes_of(agent, name):
    """Pids of the processes of agent's Wine prefix whose command line holds name."""
    found = []
    for entry in pathlib.Path('/proc').iterdir():
        if not entry.name.isdigit():
            continue
        try:
            cmdline = (entry / 'cmdline').read_bytes().decode(errors='replace')
            environ = (entry / 'environ').read_bytes().split(b'\0')
        except OSError:
            continue
        if name.lower() in cmdline.lower() and f'WINEPREFIX={agent.prefix}'.encode() in environ:
            found.append(int(entry.name))
    return found


class Receiver:
    """tolvane.exe, or the minimal program that only receives, listening on
    port 8001 of a fresh Wine session: the same socket path for both."""

    def __init__(self, arch, minimal, mark=None):
        """mark: a file, beside the program, that the minimal program writes
        each datagram's sender into."""
        self.agent = harness.Agent(config=harness.config(AutoShutDown=0), arch=arch)
        self.name = 'minimal-agent.exe' if minimal else 'tolvane.exe'
        if minimal:
            exe = bench_exe(arch, self.name)
            shutil.copyfile(exe, self.agent.dir / exe.name)
            self.agent.drive('acp')  # the session's services start before anything is measured
            quiet = dict(env=self.agent.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
            marking = [f'C:\\Tolvane\\{mark}'] if mark else []
            self.proc = subprocess.Popen(room.wine_command(self.agent.dir / exe.name, *marking), **quiet)
            self.agent.wait_until(lambda: queued_and_dropped(self.agent.port) is not None, 30, 'the minimal program')
        else:
            self.proc = None
            self.agent.start()

    def cpu(self):
        pids = processes_of(self.agent, self.name) + processes_of(self.agent, 'wineserver')
        return sum(cpu_seconds(pid) for pid in pids)

    def drained(self):
        self.agent.wait_until(lambda: queued_and_dropped(self.agent.port)[0] == 0, 300, 'the queue to drain')

    def junk(self, count, *args):
        """Bad-checksum datagrams sent to this computer's own address, so
        the minimal program, which joins no group, gets them too."""
        self.agent.send('12345', '--bad-checksum', '--to', room.ADDRESS, *args, count=count)

    def close(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait()
        self.agent.stop()


def saturated_rate(arch, minimal):
    """Datagrams per second a receiver gets through when more arrive than it
    can take: what it handled (sent minus dropped) over the time from the
    first one sent until its queue is empty."""
    receiver = Receiver(arch, minimal)
    try:
        return drain_rate(receiver, sizes['burst'])
    finally:
        receiver.close()


def drain_rate(receiver, count):
    _, dropped_before = queued_and_dropped(receiver.agent.port)
    started = time.monotonic()
    receiver.junk(count)
    receiver.drained()
    elapsed = time.monotonic() - started
    _, dropped = queued_and_dropped(receiver.agent.port)
    handled = count - (dropped - dropped_before)
    return handled / elapsed, handled, elapsed


def cpu_per_10000_junk(arch, minimal, rate=2000):
    """CPU seconds of the program and its wineserver per 10,000 junk
    datagrams sent at a rate both keep up with."""
    receiver = Receiver(arch, minimal)
    try:
        time.sleep(1)
        before = receiver.cpu()
        receiver.junk(sizes['junk'], '--rate', rate)
        receiver.drained()
        time.sleep(1)  # the log window's last rows
        return (receiver.cpu() - before) * 10000 / sizes['junk']
    finally:
        receiver.close()


def highest_obeyed_junk_rate(arch, rates=(2000, 5000, 10000, 20000, 50000), seconds=1.5):
    """The highest junk rate at which one valid frame, sent halfway through
    the junk, is obeyed (CentralIP written) in every one of tries; with the
    rate the sender reached, and how the first rate that fell short did."""
    best = None
    with harness.Agent(arch=arch) as agent:
        agent.start()
        tries = sizes['tries']
        for rate in rates:
            obeyed, reached = obeyed_amid_junk(agent, rate, tries, seconds)
            if obeyed < tries:
                return best, (rate, statistics.median(reached), obeyed)
            best = (rate, statistics.median(reached))
    return best, None


def obeyed_amid_junk(agent, rate, tries, seconds=1.5):
    """How many of tries frames, each sent halfway through seconds of junk at
    rate, were obeyed (CentralIP written); with the rates the sender reached.
    A countdown the frame opened is cancelled."""
    path = agent.dir / 'Config.ini'
    obeyed = 0
    reached = []
    for _ in range(tries):
        path.write_bytes(path.read_bytes().replace(b'CentralIP=10.99.0.1', b'CentralIP=0.0.0.0'))
        count = int(rate * seconds)

        def junk():
            started = time.monotonic()
            agent.send('12345', '--bad-checksum', '--rate', rate, count=count)
            reached.append(count / (time.monotonic() - started))

        flood = threading.Thread(target=junk)
        flood.start()
        time.sleep(seconds / 2)
        agent.send('12345')
        flood.join()
        agent.wait_until(lambda: queued_and_dropped(agent.port)[0] == 0, 60, 'the queue to drain')
        time.sleep(0.2)
        obeyed += b'CentralIP=10.99.0.1' in path.read_bytes()
        if agent.drive('find', PROMPT, check=False):
            close_prompt(agent)
    return obeyed, reached


class Service:
    """tolvane.exe installed as the service Tolvane in a fresh Wine session,
    with clients of its pipe: 'reading', the tray program; 'stopped', the
    tray program stopped once connected, so that it never reads again; 'idle',
    a program that holds the pipe open and never reads. One tray program per
    session: the second one ends at start."""

    def __init__(self, arch, clients=()):
        self.agent = harness.Agent(config=harness.config(AutoShutDown=0), arch=arch)
        self.stopped = []
        self.idle = []
        agent = self.agent
        agent.keep_session()
        code, printed = run_switch(agent, '/install')
        if code != 0:
            raise RuntimeError(f'/install: {printed}')
        agent.wait_until(lambda: service_state(agent) == 'RUNNING', 30, 'the service to run')
        agent.wait_until(lambda: any(c[1] == 'listening' for c in audit_lines(agent)), 30, 'the service to listen')
        for kind in clients:
            if kind == 'idle':
                quiet = dict(env=agent.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
                holder = subprocess.Popen(room.wine_command(harness.exe_path(arch, 'drive'), 'stallpipe', '100000'),
                                          **quiet)
                if holder.stdout.readline().strip() != b'connected':
                    raise RuntimeError('the idle client did not connect')
                self.idle.append(holder)
                continue
            agent.start(wait_window=False)
            agent.wait_until(lambda: agent.drive('find', harness.MAIN_CAPTION, check=False) != '', 30,
                             'the tray program')
            wait_logged(agent, SERVICE_CONNECTED, timeout=30)
            # Its receiver stands by: the service's socket is then the only one.
            agent.wait_until(lambda: len(sockets_on(agent.port)) == 1, 30, 'the tray to stand by')
            if kind == 'stopped':
                for pid in processes_of(agent, 'tolvane.exe'):
                    with open(f'/proc/{pid}/cmdline', 'rb') as cmdline:
                        if b'/service' not in cmdline.read():
                            os.kill(pid, signal.SIGSTOP)
                            self.stopped.append(pid)

    def junk(self, count, *args):
        self.agent.send('12345', '--bad-checksum', '--to', room.ADDRESS, *args, count=count)

    def drained(self):
        self.agent.wait_until(lambda: queued_and_dropped(self.agent.port)[0] == 0, 300, 'the queue to drain')

    def close(self):
        for pid in self.stopped:
            os.kill(pid, signal.SIGCONT)
        for holder in self.idle:
            holder.kill()
            holder.wait()
        self.agent.stop()


SERVICE_CLIENTS = (
    ('alone', ()),
    ('1 tray', ('reading',)),
    ('1 tray, 3 idle', ('reading', 'idle', 'idle', 'idle')),
    ('stopped tray, 3 idle', ('stopped', 'idle', 'idle', 'idle')),
)


def bench_service(arch, junk_rate=10000):
    tries = sizes['tries']
    # Round by round, so that a machine busy with other work weighs on every case alike.
    rates = {label: [] for label, _ in SERVICE_CLIENTS}
    for _ in range(sizes['service_rounds']):
        for label, clients in SERVICE_CLIENTS:
            service = Service(arch, clients)
            try:
                rates[label].append(drain_rate(service, sizes['burst'])[0])
            finally:
                service.close()
    alone = statistics.median(rates[SERVICE_CLIENTS[0][0]])
    for label, _ in SERVICE_CLIENTS:
        median = statistics.median(rates[label])
        each = ', '.join(f'{rate:.0f}' for rate in rates[label])
        print(f'received, service, {label:20s} {median:7.0f} datagrams/s at most, {median / alone:.2f}x alone '
              f'(median of {each})')
    # A command needs a tray that reads, or the service powers off.
    for label, clients in SERVICE_CLIENTS[1:3]:
        service = Service(arch, clients)
        try:
            obeyed, reached = obeyed_amid_junk(service.agent, junk_rate, tries)
        finally:
            service.close()
        print(f'one frame, service, {label:19s} obeyed {obeyed}/{tries} at {junk_rate} junk/s '
              f'(the sender reached {statistics.median(reached):.0f}/s)')


def bench_start_and_memory(arch):
    t, p, w, n = start_and_memory(arch, 'tolvane.exe', harness.MAIN_CAPTION)
    mt, mp, mw, mn = start_and_memory(arch, 'minimal-agent.exe', 'Minimal Agent')
    rounds, idle = sizes['rounds'], sizes['idle']
    print(f'start-up, tolvane.exe      {t:7.1f} ms to the hidden main window (median of {rounds}), '
          f'{t / mt:.2f}x minimal')
    print(f'idle memory, tolvane.exe   {p:7.0f} KiB private, {w:.0f} KiB working set, {n:.0f} threads, '
          f'after {idle} s idle; {p / mp:.2f}x minimal private')
    print(f'start-up, minimal program  {mt:7.1f} ms')
    print(f'idle memory, minimal prog. {mp:7.0f} KiB private, {mw:.0f} KiB working set, {mn:.0f} threads')


def bench_arch(arch):
    print(f'-- {arch} build under Wine')
    bench_start_and_memory(arch)
    median, low, high = central_ip_latency(arch)
    floor, floor_low, floor_high = received_latency(arch)
    frames = sizes['frames']
    print(f'datagram to CentralIP      {median:7.1f} ms median ({low:.1f} to {high:.1f}, {frames} frames); '
          f'{median / floor:.2f}x minimal')
    print(f'datagram to file, minimal  {floor:7.1f} ms median ({floor_low:.1f} to {floor_high:.1f})')
    for minimal, label in ((False, 'tolvane.exe'), (True, 'minimal program')):
        rate, handled, elapsed = saturated_rate(arch, minimal)
        print(f'received, {label:17s} {rate:7.0f} datagrams/s at most ({handled} in {elapsed:.2f} s; '
              f'before: 86/s with a 10 ms pause each)')
    for minimal, label in ((False, 'tolvane.exe'), (True, 'minimal program')):
        seconds = cpu_per_10000_junk(arch, minimal)
        print(f'CPU, {label:22s} {seconds * 1000:7.0f} ms per 10,000 junk datagrams (with its wineserver; '
              f'{sizes["junk"]} sent)')
    best, short = highest_obeyed_junk_rate(arch)
    if best:
        print(f'one frame obeyed {sizes["tries"]}/{sizes["tries"]} at {best[0]} junk/s (the sender reached {best[1]:.0f}/s; '
              f'before: lost at 200/s)')
    if short:
        print(f'                           at {short[0]} junk/s (reached {short[1]:.0f}/s): {short[2]}/{sizes["tries"]}')
    else:
        print('                           at every rate tried')
    bench_service(arch)


def main():
    global sizes
    part = sys.argv[1] if len(sys.argv) == 2 else None
    if part not in (None, 'memory', 'service', 'short'):
        print(__doc__, file=sys.stderr)
        return 2
    room.enter_private_network()  # may start this script again: print nothing before
    archs = room.archs()
    if part == 'short':
        sizes = SHORT_SIZES
        archs = [arch for arch in archs if arch == 'x86_64']
    if part is None:
        size_report.main()
    if room.skipped_line():
        print(f'bench: {room.skipped_line()}')
    session = harness.session()
    try:
        session.make_template()
        for arch in archs:
            if part == 'service':
                bench_service(arch)
            elif part == 'memory':
                print(f'-- {arch} build under Wine')
                bench_start_and_memory(arch)
            else:
                bench_arch(arch)
    finally:
        harness.close_session()
    return 0


if __name__ == '__main__':
    sys.exit(main())
