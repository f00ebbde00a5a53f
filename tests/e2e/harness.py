"""End-to-end test bench: the real tolvane.exe under Wine on Xvfb, fed by the
native tolvane-send, all inside the private network namespace that run.py
checks and prepares.

One Xvfb and one template Wine prefix serve the whole run; every Agent gets a
hard-link clone of the template with its own wineserver, so tests cannot see
each other's registry, windows or processes.
"""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / 'scripts'))

import room  # noqa: E402

BUILD = pathlib.Path(os.environ.get('TOLVANE_E2E_BUILD', ROOT / 'build'))
PORT = room.PORT
GROUP = room.GROUP
MAIN_CAPTION = '配置 Tolvane'
LOG_CAPTION = '日志'
DEFAULT_CONFIG = room.DEFAULT_CONFIG



def config(**system):
    """DEFAULT_CONFIG with SYSTEM keys replaced or added (None removes one)."""
    lines = DEFAULT_CONFIG.splitlines()
    for key, value in system.items():
        lines = [line for line in lines if not line.startswith(f'{key}=')]
        if value is not None:
            lines.insert(1, f'{key}={value}')
    return '\n'.join(lines) + '\n'


# The arch of an Agent that does not ask for one; run.py --arch changes it.
# x86_64 runs on every machine, i686 only where 32-bit programs run.
default_arch = 'x86_64'


def exe_path(arch, name):
    paths = {'tolvane': f'{arch}/windows/app/tolvane.exe',
             'drive': f'{arch}/tests/driver/tolvane-drive.exe',
             'msi': f'{arch}/tolvane-{"x64" if arch == "x86_64" else "x86"}.msi',
             'send': 'native/tools/tolvane-send'}
    path = BUILD / paths[name]
    if not path.exists():
        raise FileNotFoundError(f'{path} is missing: run scripts/build.sh first')
    return path


def wait_until(predicate, timeout=10.0, what='', interval=0.1):
    """Polls predicate until it returns something true; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f'timed out after {timeout:g} s waiting for {what or predicate}')
        time.sleep(interval)


def _end(proc):
    if proc and proc.poll() is None:
        try:
            proc.kill()
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass


class Session:
    """What one run shares: the work folder, Xvfb and the template prefix."""

    def __init__(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix='tolvane-e2e-'))
        self.display = None
        self.xvfb = room.Xvfb()
        self.template = None
        self.template_seconds = None
        self.acp = None
        self.agents = set()
        self._lock = threading.Lock()
        self._serial = 0

    def next_serial(self):
        with self._lock:
            self._serial += 1
            return self._serial

    def env(self, prefix=None):
        return room.wine_env(prefix, self.display)

    def start_xvfb(self):
        if self.display:
            return
        self.display = self.xvfb.start()
        os.environ['DISPLAY'] = self.display

    def make_template(self):
        """One prefix made by wineboot; a 64-bit prefix runs both builds."""
        if self.template:
            return self.template
        self.start_xvfb()
        prefix = self.work / 'template'
        started = time.monotonic()
        env = self.env(prefix)
        room.make_prefix(env)
        with tempfile.TemporaryFile() as out:
            subprocess.run(room.wine_command(exe_path(default_arch, 'drive'), 'acp'), env=env,
                           stdin=subprocess.DEVNULL, stdout=out, timeout=60)
            out.seek(0)
            self.acp = out.read().decode(errors='replace').strip()
        # The registry files are complete only once the server has saved them.
        subprocess.run([room.WINESERVER, '-w'], env=env, timeout=120)
        self.template_seconds = time.monotonic() - started
        self.template = prefix
        return prefix

    def close(self):
        for agent in list(self.agents):
            agent.stop()
        if self.template:
            folder = server_folder(self.template)
            if folder:
                shutil.rmtree(folder, ignore_errors=True)
        self.xvfb.stop()
        self.display = None
        shutil.rmtree(self.work, ignore_errors=True)


_session = None


def session():
    global _session
    if _session is None:
        _session = Session()
    return _session


def close_session():
    global _session
    if _session is not None:
        _session.close()
        _session = None


def server_folder(prefix):
    """The folder that holds the wineserver socket of prefix, if known."""
    try:
        name = (pathlib.Path(prefix) / 'wineserver').read_text().strip()
    except OSError:
        return None
    folder = pathlib.Path('/tmp') / name
    return folder if name.startswith('wine-') and folder.is_dir() else None


def _parse_config(text):
    sections = {}
    current = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith('[') and line.endswith(']'):
            current = sections.setdefault(line[1:-1], {})
        elif '=' in line and current is not None:
            key, value = line.split('=', 1)
            current[key.strip()] = value.strip()
    return sections


class Agent:
    """One test's world: a folder with tolvane.exe and Config.ini in a prefix
    of its own, served by its own wineserver."""

    def __init__(self, config=DEFAULT_CONFIG, arch=None, winedebug=None, relay=()):
        """winedebug: the WINEDEBUG of tolvane.exe alone (e.g. '-all,+relay'),
        whose output wine_log() reads; the room's quiet default otherwise.
        relay: functions the relay trace shows (e.g. 'user32.ExitWindowsEx'),
        set before any process of the session starts, so that the session's
        services trace them too."""
        self.arch = arch or default_arch
        self.winedebug = winedebug
        self.session = session()
        template = self.session.make_template()
        self.root = self.session.work / f'agent-{self.session.next_serial()}'
        self.prefix = self.root / 'prefix'
        self.root.mkdir()
        subprocess.run(['cp', '-al', str(template), str(self.prefix)], check=True)
        # wineserver rewrites these in place, which would reach the template
        # through the hard link.
        for name in ('system.reg', 'user.reg', 'userdef.reg'):
            path = self.prefix / name
            if path.exists():
                path.unlink()
                shutil.copyfile(template / name, path)
        self.dir = self.prefix / 'drive_c' / 'Tolvane'
        self.dir.mkdir()
        shutil.copyfile(exe_path(self.arch, 'tolvane'), self.dir / 'tolvane.exe')
        if config is not None:
            (self.dir / 'Config.ini').write_bytes(config.encode('gbk'))
        match = re.search(r'^\s*MulticastRecvPort\s*=\s*(\d+)', config or '', re.M)
        self.port = int(match.group(1)) if match else 0
        if relay:
            with open(self.prefix / 'user.reg', 'a', encoding='ascii') as reg:
                reg.write(f'\n[Software\\\\Wine\\\\Debug]\n"RelayInclude"="{";".join(relay)}"\n')
        self.env = self.session.env(self.prefix)
        self.last_drive_status = None
        self._proc = None
        self._sentinel = None
        self._server = None
        self._log = open(self.root / 'wine.log', 'wb')
        self.session.agents.add(self)
        try:
            self._start_server()
        except BaseException:
            self.stop()
            raise

    def _start_server(self):
        # Debian's wineserver keeps its socket under a /tmp/wine-XXXXXX folder
        # whose name it records in the prefix; the clone must get its own.
        (self.prefix / 'wineserver').unlink(missing_ok=True)
        self._server = subprocess.Popen([room.WINESERVER, '-f', '-p60'], env=self.env,
                                        stdout=self._log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        st = os.stat(self.prefix)

        def ready():
            if self._server.poll() is not None:
                raise RuntimeError(f'wineserver for {self.prefix} ended at once')
            folder = server_folder(self.prefix)
            return folder and (folder / f'server-{st.st_dev:x}-{st.st_ino:x}' / 'socket').exists()

        wait_until(ready, timeout=20, what='wineserver')

    def restart_server(self):
        """Ends this session and starts a fresh wineserver: what the registry
        says of the desktop (its size, its dpi) holds from the next process on."""
        room.end_wineserver(self.env)
        self._server.wait(timeout=30)
        self._start_server()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # -- the program -------------------------------------------------------

    def start(self, wait_window=True, limited=False):
        """limited: as a user without administrator rights, through the
        driver, which then stands for the program (it waits for it)."""
        self.hold_session()
        quiet = dict(env=self.env, stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)
        if self.winedebug is not None:
            quiet['env'] = dict(self.env, WINEDEBUG=self.winedebug)
        command = room.wine_command(self.dir / 'tolvane.exe')
        if limited:
            exe = 'C:\\' + '\\'.join((self.dir / 'tolvane.exe').relative_to(self.prefix / 'drive_c').parts)
            command = room.wine_command(exe_path(self.arch, 'drive'), 'limited', exe)
        self._proc = subprocess.Popen(command, cwd=self.dir, **quiet)
        if wait_window:
            self.wait_until(lambda: self.drive('find', MAIN_CAPTION, check=False) != '',
                            timeout=30, what=f'the window "{MAIN_CAPTION}"')
            # The log window is made a moment later, in the main window's
            # initialisation, after the tray icon.
            self.wait_until(lambda: self.drive('find', LOG_CAPTION, check=False) != '',
                            timeout=30, what=f'the window "{LOG_CAPTION}"')
            # The window exists a moment before its initialisation has joined
            # the group; a frame sent in between would be lost. A program
            # that never listens is for the test to notice, not for start().
            if self.port:
                try:
                    wait_until(self.listening, timeout=10)
                except AssertionError:
                    pass
        return self

    def hold_session(self):
        """Starts, once, a process of the session that we never end: if it
        dies while we did not kill it, ExitWindowsEx ended the session. It also
        keeps the session, and with it any service, alive between programs."""
        if self._sentinel is None:
            # The first process of a session starts Wine's services; let that
            # happen once, before processes whose ends we watch.
            self.drive('acp')
            self._start_sentinel(self.env)

    def _start_sentinel(self, env):
        """A sentinel that did not live past its start says nothing of a
        power-off (Wine now and then fails to start a process): start another."""
        for _ in range(3):
            self._sentinel = subprocess.Popen(room.wine_command(exe_path(self.arch, 'drive'), 'sleep', '100000'),
                                              env=env, stdin=subprocess.DEVNULL, stdout=self._log,
                                              stderr=subprocess.STDOUT)
            time.sleep(0.5)
            if self._sentinel.poll() is None:
                return

    def keep_session(self, winedebug=None):
        """Starts the sentinel alone, as the session's first process: Wine's
        services (ours among them) then write to wine.log, with winedebug.
        Services do not keep a session alive; the sentinel does."""
        env = dict(self.env, WINEDEBUG=winedebug) if winedebug else self.env
        self._start_sentinel(env)
        # Only then another process: whichever comes first starts the services.
        wait_until(self._services_running, timeout=30, what="the session's services")
        wait_until(lambda: self.drive('acp', check=False) != '', timeout=30, what='the session')
        return self

    def _services_running(self):
        mark = f'WINEPREFIX={self.prefix}'.encode()
        for entry in os.scandir('/proc'):
            if not entry.name.isdigit():
                continue
            try:
                with open(f'/proc/{entry.name}/cmdline', 'rb') as f:
                    if b'services.exe' not in f.read():
                        continue
                with open(f'/proc/{entry.name}/environ', 'rb') as f:
                    if mark in f.read().split(b'\0'):
                        return True
            except OSError:
                continue
        return False

    def listening(self):
        """A UDP socket of this session is bound to port and the group is joined on lo."""
        inodes = set()
        for proc in (self._proc, self._server):
            try:
                for fd in os.scandir(f'/proc/{proc.pid}/fd'):
                    target = os.readlink(fd.path)
                    if target.startswith('socket:['):
                        inodes.add(target[8:-1])
            except OSError:
                pass
        with open('/proc/net/udp') as table:
            bound = any(int(f[1].split(':')[1], 16) == self.port and f[9] in inodes
                        for f in (line.split() for line in list(table)[1:]))
        group = ''.join(f'{int(octet):02X}' for octet in reversed(GROUP.split('.')))
        with open('/proc/net/igmp') as table:
            joined = group in table.read()
        return bound and joined

    @property
    def registry_view(self):
        """The reg.exe switch for the registry view the exe under test writes to."""
        return '/reg:32' if self.arch == 'i686' else '/reg:64'

    def wine_log(self):
        """What the session's processes wrote to their standard error: Wine's
        debug channels, decoded as the relay trace writes them."""
        return (self.root / 'wine.log').read_bytes().decode('utf-8', errors='replace')

    def kill(self):
        """Ends tolvane.exe at once, as a crash or the task manager would."""
        _end(self._proc)

    def running(self):
        return self._proc is not None and self._proc.poll() is None

    def powered_off(self):
        return self._sentinel is not None and self._sentinel.poll() is not None

    # -- its settings file -------------------------------------------------

    def config_bytes(self):
        path = self.dir / 'Config.ini'
        return path.read_bytes() if path.exists() else b''

    def read_config(self):
        return _parse_config(self.config_bytes().decode('gbk', errors='replace'))

    # -- acting on it ------------------------------------------------------

    def send(self, identity='12345', *args, count=1):
        """Sends with the native tolvane-send; returns the bytes of one frame."""
        cmd = [str(exe_path(self.arch, 'send'))]
        if not any(a == '--port' or str(a).startswith('--port=') for a in args):
            cmd += ['--port', str(self.port)]
        if count != 1:
            cmd += ['--count', str(count)]
        cmd += [str(a) for a in args]
        if identity is not None:
            cmd.append(str(identity))
        out = subprocess.run(cmd, capture_output=True, timeout=120)
        if out.returncode != 0:
            raise AssertionError(f'{" ".join(cmd)} failed ({out.returncode}): {out.stderr.decode(errors="replace")}')
        # "sent 17 bytes to 231.10.5.84:8001: 00 00 ... 00"
        match = re.search(r'^sent \d+ bytes to \S+?:\d+:\s*([0-9A-Fa-f ]*)$', out.stdout.decode(errors='replace'), re.M)
        return bytes.fromhex(match.group(1)) if match else b''

    def drive(self, *args, check=True):
        """Runs tolvane-drive.exe in this prefix; its answer decoded from GBK."""
        out = self._run_wine([exe_path(self.arch, 'drive'), *args])
        self.last_drive_status = out.returncode
        if check and out.returncode != 0:
            raise AssertionError(f'tolvane-drive {" ".join(map(str, args))} failed ({out.returncode}): '
                                 f'{out.stderr.decode("gbk", errors="replace").strip()}')
        return out.stdout.decode('gbk', errors='replace').strip()

    def wine(self, *args, timeout=60, winedebug=None):
        """Runs a Windows program or Wine tool in this prefix and waits; with
        winedebug, Wine's debug channels of it and its children go to its stderr."""
        return self._run_wine(args, timeout, winedebug)

    def _run_wine(self, args, timeout=60, winedebug=None):
        # Output goes through files, not pipes: a process that starts the
        # session's services hands its handles on to them, and a pipe would
        # then stay open long after the process itself has ended.
        cmd = room.wine_command(*args)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            env = self.env if winedebug is None else dict(self.env, WINEDEBUG=winedebug)
            proc = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(cmd, proc.returncode, out.read(), err.read())

    def screenshot(self, path):
        subprocess.run(['import', '-display', self.session.display, '-window', 'root', str(path)],
                       check=True, timeout=30)

    def wait_until(self, predicate, timeout=10.0, what=''):
        return wait_until(predicate, timeout, what)

    # -- the end -----------------------------------------------------------

    def stop(self):
        for proc in (self._proc, self._sentinel):
            _end(proc)
        if self._server and self._server.poll() is None:
            # Ends every process still attached to this prefix, then the server.
            room.end_wineserver(self.env)
            try:
                self._server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._server.send_signal(signal.SIGKILL)
                self._server.wait(timeout=10)
        self._log.close()
        folder = server_folder(self.prefix)
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)
        self.session.agents.discard(self)


class E2ETest(unittest.TestCase):
    """Base class: self.agent(...) makes an Agent that is stopped after the test."""

    def agent(self, config=DEFAULT_CONFIG, arch=None, winedebug=None, relay=()):
        agent = Agent(config=config, arch=arch, winedebug=winedebug, relay=relay)
        self.addCleanup(agent.stop)
        return agent
