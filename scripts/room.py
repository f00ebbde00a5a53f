#!/usr/bin/env python3
"""The simulated room every Wine run of this project happens in, set up in
this one place for the tests, the run command, the screenshots and the
benchmark:

- a private network namespace whose multicast is routed over its own
  loopback, so no datagram and no group join leaves this machine;
- an Xvfb on the first free display of one range, unless a local display is
  given;
- Wine with code page 936 (zh_CN.UTF-8), quiet, and started through its
  64-bit loader, which runs x86_64 exes on every machine and hands i686 exes
  to the 32-bit loader where the kernel runs 32-bit programs at all.

It also holds the room's Config.ini: the agent binds to unit 12345 and
listens on UDP port 8001.

As a command:
  room.py archs                 the builds this machine can run, one line
  room.py config                the room's Config.ini (CR LF line ends)
  room.py wine [--prefix DIR] [--netns NAME] [--keep-display] EXE ARGS...
                                runs a Windows exe in the room (a prefix is
                                made when DIR has none) and returns its status
"""

import argparse
import functools
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

WINE64 = '/usr/lib/wine/wine64'
WINE32 = '/usr/lib/wine/wine'
WINESERVER = '/usr/lib/wine/wineserver64'
ADDRESS = '10.99.0.1'
GROUP = '231.10.5.84'
DISPLAYS = range(90, 200)
ARCHS = ('x86_64', 'i686')
PORT = 8001
# The settings every run of the agent in the room starts from, unless it
# asks for others: the tests, scripts/run.sh and the benchmark.
DEFAULT_CONFIG = ('[SYSTEM]\nCentralID=12345\nEnable=1\nAutoShutDown=0\nAutoStart=0\n'
                  f'[COMM]\nMulticastRecvPort={PORT}\n')


# -- Wine ----------------------------------------------------------------------

@functools.lru_cache(maxsize=None)
def wine32_problem():
    """Why i686 exes cannot run here, or None when they can. Found by trying
    the 32-bit loader: some kernels have their 32-bit emulation switched off."""
    if not os.access(WINE32, os.X_OK):
        return f'{WINE32} is not installed'
    try:
        out = subprocess.run([WINE32, '--version'], capture_output=True, text=True, timeout=60)
    except OSError as error:
        return f'the 32-bit Wine loader does not start: {error.strerror} (the kernel runs no 32-bit programs)'
    if out.returncode != 0:
        return f'the 32-bit Wine loader exits {out.returncode}: {(out.stderr or out.stdout).strip()[:200]}'
    return None


def archs():
    """The builds this machine can run under Wine, x86_64 first."""
    return [a for a in ARCHS if a == 'x86_64' or wine32_problem() is None]


def skipped_line():
    """One line naming the build that cannot run here and why, or ''."""
    problem = wine32_problem()
    return f'i686 build not run on this machine: {problem}' if problem else ''


def wine_env(prefix=None, display=None, base=None):
    """The environment of every Wine process of the room."""
    env = dict(os.environ if base is None else base)
    env.update({
        'WINEDEBUG': os.environ.get('E2E_WINEDEBUG', '-all'),
        # Wine's ANSI code page follows the locale: zh_CN gives 936.
        'LC_ALL': 'zh_CN.UTF-8',
        # No Mono or Gecko installer prompts while a prefix is made.
        'WINEDLLOVERRIDES': 'mscoree,mshtml=',
        # Debian's wrappers pick the 32-bit loader whenever it is installed,
        # even where it cannot run; the 64-bit ones work everywhere.
        'WINELOADER': WINE64,
        'WINESERVER': WINESERVER,
    })
    if prefix is not None:
        env['WINEPREFIX'] = str(prefix)
    if display is not None:
        env['DISPLAY'] = display
    return env


def wine_command(*args):
    """A command line that runs a Windows program (or a Wine tool: reg, msiexec...)."""
    return [WINE64, *[str(a) for a in args]]


def is_32bit_exe(path):
    """The file is a PE image for i386 (machine 0x14c)."""
    try:
        with open(path, 'rb') as image:
            head = image.read(4096)
        offset = int.from_bytes(head[0x3c:0x40], 'little')
        return head[:2] == b'MZ' and head[offset:offset + 6] == b'PE\0\0\x4c\x01'
    except (OSError, ValueError):
        return False


def make_prefix(env, timeout=300):
    """wineboot -i in env's WINEPREFIX; waits until the registry is saved."""
    quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = subprocess.run(wine_command('wineboot', '-i'), timeout=timeout, **quiet)
    if out.returncode != 0:
        raise RuntimeError(f'wineboot -i exited {out.returncode} making {env["WINEPREFIX"]}')
    subprocess.run([WINESERVER, '-w'], timeout=120, **quiet)


def end_wineserver(env):
    """Ends every process of env's prefix and its wineserver."""
    subprocess.run([WINESERVER, '-k'], env=env, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# -- the network -----------------------------------------------------------------

def outside_interfaces():
    """Interfaces other than loopback that carry an address."""
    out = subprocess.run(['ip', '-o', 'addr', 'show'], capture_output=True, text=True, check=True).stdout
    return sorted({line.split()[1] for line in out.splitlines() if line.split()[1] != 'lo'})


def route_multicast_over_loopback():
    """Multicast stays on lo; the sender's address reads ADDRESS."""
    steps = [['ip', 'link', 'set', 'lo', 'up'],
             ['ip', 'link', 'set', 'lo', 'multicast', 'on'],
             ['ip', 'addr', 'replace', f'{ADDRESS}/32', 'dev', 'lo'],
             ['ip', 'route', 'replace', '224.0.0.0/4', 'dev', 'lo', 'src', ADDRESS]]
    for step in steps:
        out = subprocess.run(step, capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError(f'{" ".join(step)}: {out.stderr.strip()}')


def enter_private_network(argv=None):
    """Makes this process live in a private network namespace with the room's
    routes: re-runs it under `unshare -n` when it can see a real interface."""
    if outside_interfaces():
        if os.environ.get('TOLVANE_ROOM_ENTERED'):
            raise RuntimeError(f'still not private after unshare -n: {", ".join(outside_interfaces())}')
        os.environ['TOLVANE_ROOM_ENTERED'] = '1'
        argv = argv or [sys.executable, *sys.argv]
        os.execvp('unshare', ['unshare', '-n', *argv])
    route_multicast_over_loopback()


# -- the display -------------------------------------------------------------------

def _display_taken(n):
    """X display n has a live server (Xvfb itself clears a stale lock)."""
    try:
        pid = int(pathlib.Path(f'/tmp/.X{n}-lock').read_text().strip())
    except (OSError, ValueError):
        return os.path.exists(f'/tmp/.X11-unix/X{n}')
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


class Xvfb:
    """A headless X server on the first free display of DISPLAYS."""

    def __init__(self):
        self.proc = None
        self.display = None

    def start(self):
        for n in DISPLAYS:
            if _display_taken(n):
                continue
            proc = subprocess.Popen(['Xvfb', f':{n}', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while proc.poll() is None and not os.path.exists(f'/tmp/.X11-unix/X{n}'):
                if time.monotonic() > deadline:
                    proc.kill()
                    proc.wait()
                    raise RuntimeError(f'Xvfb :{n} did not start within 10 s')
                time.sleep(0.05)
            if proc.poll() is None:
                self.proc, self.display = proc, f':{n}'
                return self.display
            # Another run took the number meanwhile: try the next one.
        raise RuntimeError(f'no free X display between :{DISPLAYS[0]} and :{DISPLAYS[-1]}')

    def stop(self):
        if self.proc and self.proc.poll() is None:
            # SIGTERM lets Xvfb remove its lock file and socket.
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()


# -- the command ---------------------------------------------------------------------

def run_wine(args):
    """room.py wine: one Windows program in the room; its exit status."""
    if args.netns:
        if not os.environ.get('TOLVANE_ROOM_ENTERED'):
            os.environ['TOLVANE_ROOM_ENTERED'] = '1'
            os.execvp('ip', ['ip', 'netns', 'exec', args.netns, sys.executable, *sys.argv])
        route_multicast_over_loopback()
    else:
        enter_private_network()

    exe = pathlib.Path(args.exe)
    if is_32bit_exe(exe) and wine32_problem():
        print(f'room: cannot run {exe}: {wine32_problem()}; run the x86_64 build instead', file=sys.stderr)
        return 126
    display = os.environ.get('DISPLAY', '') if args.keep_display else ''
    if display and not display.startswith(':'):
        print(f'room: DISPLAY={display} is a network display, which the room cannot reach; '
              'use a local one or leave it out', file=sys.stderr)
        return 2
    temporary = None if args.prefix else tempfile.mkdtemp(prefix='tolvane-prefix-')
    prefix = pathlib.Path(args.prefix or temporary).resolve()
    xvfb = Xvfb()
    try:
        if not display:
            display = xvfb.start()
        env = wine_env(prefix, display)
        if not (prefix / 'system.reg').exists():
            prefix.mkdir(parents=True, exist_ok=True)
            print(f'room: making the Wine prefix {prefix}', file=sys.stderr, flush=True)
            make_prefix(env)
        elif is_32bit_exe(exe) and not (prefix / 'drive_c' / 'windows' / 'syswow64' / 'kernel32.dll').exists():
            print(f'room: the Wine prefix {prefix} was made where 32-bit programs could not run, so it cannot '
                  f'run {exe.name}; remove the folder to have it made again', file=sys.stderr)
            return 126
        proc = subprocess.Popen(wine_command(exe, *args.args), env=env)
        try:
            return proc.wait()
        except KeyboardInterrupt:
            return 130
    finally:
        if (prefix / 'system.reg').exists() or temporary:
            end_wineserver(wine_env(prefix, display))
        xvfb.stop()
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest='command', required=True)
    sub.add_parser('archs', help='print the builds this machine can run under Wine')
    sub.add_parser('config', help="print the room's Config.ini")
    wine = sub.add_parser('wine', help='run a Windows exe in the room')
    wine.add_argument('--prefix', help='Wine prefix to use (made when missing); default a temporary one')
    wine.add_argument('--netns', help='a named network namespace (ip netns) instead of a private one')
    wine.add_argument('--keep-display', action='store_true', help='use a local $DISPLAY instead of an Xvfb')
    wine.add_argument('exe')
    wine.add_argument('args', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.command == 'archs':
        print(' '.join(archs()))
        if skipped_line():
            print(skipped_line(), file=sys.stderr)
        return 0
    if args.command == 'config':
        sys.stdout.write(DEFAULT_CONFIG.replace('\n', '\r\n'))
        return 0
    return run_wine(args)


if __name__ == '__main__':
    sys.exit(main())
