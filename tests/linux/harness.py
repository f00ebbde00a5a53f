"""The Linux agent's test bench, inside the room namespace run.py enters:

- Bus: a private dbus-daemon standing in for the system bus;
- Logind: python3-dbusmock's logind template on it, with the methods tolvaned
  calls added; every call lands in its log file, which calls() reads;
- Service: tolvaned from build/native/linux/bin, copied into a temp folder
  beside a fake tray, with its own Config.ini, log folder and socket;
- FakeTray: a copy of Debian's python3 named tolvane-tray running
  fake_tray.py, so /proc/PID/exe names a tray (Other runs the same script as
  plain python3: a client that is no tray);
- send(): frames from tools/tolvane-send, as the room's unit sends them.
"""

import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / 'scripts'))

import room  # noqa: E402

BUILD = pathlib.Path(os.environ.get('TOLVANE_LINUX_BUILD', ROOT / 'build' / 'native'))
TOLVANED = BUILD / 'linux' / 'bin' / 'tolvaned'
SEND = BUILD / 'tools' / 'tolvane-send'
DEBIAN_PYTHON = '/usr/bin/python3'
FAKE_TRAY = pathlib.Path(__file__).resolve().parent / 'fake_tray.py'
PORT = room.PORT
SENDER = room.ADDRESS
IDENTITY = '12345'
LOGIND = 'org.freedesktop.login1'
MANAGER_PATH = '/org/freedesktop/login1'
MANAGER = 'org.freedesktop.login1.Manager'
MOCK = 'org.freedesktop.DBus.Mock'

# What tolvaned's frames carry in the audit file and the rows (UTF-8 here).
TEXT_POWER_OFF_NOW = '立即关闭计算机！'
TEXT_COUNTDOWN = '关闭计算机倒计时开始(10秒)！'
TEXT_NOBODY = '无人登录，直接关闭计算机'
TEXT_NO_ANSWER = '托盘程序无应答，直接关闭计算机'
TEXT_CANCELLED = '用户取消了关机，计算机不关闭！'
TEXT_ALREADY = '已在倒计时，忽略重复的关机命令！'
TEXT_COPY_OF_CANCELLED = '刚刚取消了关机，忽略重复的关机命令！'

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def config(**keys):
    """The room's Config.ini with SYSTEM or COMM keys replaced or added (None removes one)."""
    lines = room.DEFAULT_CONFIG.splitlines()
    for key, value in keys.items():
        lines = [line for line in lines if not line.startswith(f'{key}=')]
        if value is not None:
            section = '[COMM]' if key.endswith('Port') or key == 'MulticastAddress' else '[SYSTEM]'
            lines.insert(lines.index(section) + 1, f'{key}={value}')
    return '\n'.join(lines) + '\n'


def wait_for(predicate, timeout, step=0.05):
    """predicate()'s first true value within timeout seconds, else None."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


def send(*args, identity=IDENTITY):
    """Sends one frame (or what args say) to the group, as the unit does."""
    subprocess.run([str(SEND), *args, identity], check=True, capture_output=True, timeout=30)


class Bus:
    """A private dbus-daemon that tolvaned takes for the system bus."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        conf = self.folder / 'bus.conf'
        conf.write_text(BUS_CONFIG.format(path=self.folder / 'system_bus_socket'))
        self.process = subprocess.Popen(['dbus-daemon', f'--config-file={conf}', '--nofork', '--print-address=1'],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.stop()
            raise RuntimeError('dbus-daemon gave no address')

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env['DBUS_SYSTEM_BUS_ADDRESS'] = self.address
        return env

    def stop(self):
        stop_process(self.process)


class Logind:
    """The logind stand-in: dbusmock's template with tolvaned's methods."""

    def __init__(self, bus, folder, power_off_with_flags=True, refuse=None):
        self.bus = bus
        self.log = pathlib.Path(folder) / 'logind.log'
        self.process = subprocess.Popen([DEBIAN_PYTHON, '-m', 'dbusmock', '--template', 'logind', '-l', str(self.log)],
                                        env=bus.env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            if not wait_for(self._ready, 15):
                raise RuntimeError(f'the logind stand-in did not start: {self.process.stderr.read1(4000)!r}')
            # refuse: (error name, message) that every power-off call raises.
            code = '' if refuse is None else f'raise dbus.exceptions.DBusException({refuse[1]!r}, name={refuse[0]!r})'
            self.add_method('SetWallMessage', 'sb', '', '')
            if power_off_with_flags:
                self.add_method('PowerOffWithFlags', 't', '', code)
            if refuse is not None:
                self.add_method('PowerOff', 'b', '', code)
            self.set_session_by_pid(None)
        except BaseException:
            # Nobody else will stop it: the caller never gets this object.
            self.stop()
            raise

    def _ready(self):
        if self.process.poll() is not None:
            raise RuntimeError(f'the logind stand-in ended: {self.process.stderr.read().decode(errors="replace")}')
        out = self.busctl('call', 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                          'NameHasOwner', 's', LOGIND, check=False)
        return out.strip() == 'b true'

    def busctl(self, *args, check=True):
        out = subprocess.run(['busctl', f'--address={self.bus.address}', *args], capture_output=True, text=True,
                             timeout=15)
        if check and out.returncode != 0:
            raise RuntimeError(f'busctl {" ".join(args)}: {out.stderr.strip()}')
        return out.stdout

    def mock(self, method, signature, *args, path=MANAGER_PATH):
        return self.busctl('call', LOGIND, path, MOCK, method, signature, *[str(a) for a in args])

    def add_method(self, name, in_sig, out_sig, code):
        self.mock('AddMethod', 'sssss', MANAGER, name, in_sig, out_sig, code)

    def add_session(self, session_id, seat='seat0', active=True, uid=None, user='student'):
        """uid: the session's user, by default the one the fake trays run as."""
        uid = os.getuid() if uid is None else uid
        self.mock('AddSession', 'ssusb', session_id, seat, uid, user, 'true' if active else 'false')

    def set_session_class(self, session_id, session_class):
        """A session's Class ("user", "greeter", ...)."""
        self.mock('UpdateProperties', 'sa{sv}', 'org.freedesktop.login1.Session', 1, 'Class', 's', session_class,
                  path=f'{MANAGER_PATH}/session/{session_id}')

    def set_session_by_pid(self, session_id):
        """GetSessionByPID answers with this session for every process; None: no session."""
        if session_id is None:
            code = ("raise dbus.exceptions.DBusException('PID does not belong to any known session', "
                    "name='org.freedesktop.login1.NoSessionForPID')")
        else:
            code = f"ret = dbus.ObjectPath('/org/freedesktop/login1/session/{session_id}')"
        self.add_method('GetSessionByPID', 'u', 'o', code)

    def calls(self, name=None):
        """[(time, method, arguments text)] from the stand-in's log, oldest first."""
        if not self.log.exists():
            return []
        found = []
        for line in self.log.read_text(errors='replace').splitlines():
            stamp, _, rest = line.partition(' ')
            method, _, args = rest.partition(' ')
            if ' raised: ' in line or not stamp.replace('.', '').isdigit():
                continue
            if name is None or method == name:
                found.append((float(stamp), method, args))
        return found

    def wait_call(self, name, timeout):
        return wait_for(lambda: self.calls(name), timeout)

    def stop(self):
        stop_process(self.process)


class Service:
    """tolvaned, copied into folder (beside where a fake tray goes), in the foreground."""

    def __init__(self, folder, bus, config_text=None, notify_socket=None, wait_listening=True, args=(),
                 journal=None, env=None):
        self.folder = pathlib.Path(folder)
        if not TOLVANED.exists():
            raise FileNotFoundError(f'{TOLVANED} is missing: run scripts/build.sh native first')
        self.exe = self.folder / 'tolvaned'
        shutil.copy2(TOLVANED, self.exe)
        self.config = self.folder / 'Config.ini'
        self.config.write_text(config() if config_text is None else config_text)
        self.log_dir = self.folder / 'log'
        self.socket = self.folder / 'run' / 'tray.sock'
        self.audit = self.log_dir / 'Tolvane.log'
        env = {**bus.env(), **(env or {})}
        env.pop('NOTIFY_SOCKET', None)
        if notify_socket is not None:
            env['NOTIFY_SOCKET'] = str(notify_socket)
        self.stderr = self.folder / 'tolvaned.stderr'
        command = [str(self.exe), '--config', str(self.config), '--socket', str(self.socket),
                   '--log-dir', str(self.log_dir), *args]
        if journal is not None:
            command = journal.wrap(command)
        with open(self.stderr, 'wb') as err:
            self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=err)
        problem = None
        if wait_listening and not self.wait_event('listening', 10):
            problem = f'tolvaned does not listen: {self.audit_lines()} {self.stderr.read_text()}'
        elif wait_listening and not wait_for(self.socket.exists, 5):
            problem = 'tolvaned made no tray socket'
        if problem:
            # Nobody else will stop it: the caller never gets this object.
            self.stop()
            raise RuntimeError(problem)

    def audit_lines(self):
        """Each line of Tolvane.log as its five cells (time, event, sender, identity, details)."""
        if not self.audit.exists():
            return []
        lines = []
        for line in self.audit.read_bytes().decode('utf-8').split('\r\n'):
            if line:
                lines.append(line.split('\t')[:5])
        return lines

    def events(self, event):
        return [cells for cells in self.audit_lines() if cells[1] == event]

    def wait_event(self, event, timeout, count=1):
        return wait_for(lambda: len(self.events(event)) >= count and self.events(event), timeout)

    def stop(self):
        stop_process(self.process)


class FakeTray:
    """fake_tray.py run by a program named tolvane-tray beside the service
    (as_tray), of that name in another folder (folder), or by Debian's python
    itself (a client that is no tray)."""

    def __init__(self, service, answer='cancel', delay=0.0, as_tray=True, stall=0.0, folder=None):
        program = DEBIAN_PYTHON
        if as_tray:
            program = pathlib.Path(folder or service.folder) / 'tolvane-tray'
            program.parent.mkdir(parents=True, exist_ok=True)
            if not program.exists():
                shutil.copy2(os.path.realpath(DEBIAN_PYTHON), program)
        self.messages = []
        self.process = subprocess.Popen([str(program), str(FAKE_TRAY), str(service.socket), answer, str(delay), str(stall)],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.pid = self.process.pid
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if not self.wait('connected', 5):
            self.process.kill()
            raise RuntimeError(f'the fake tray did not connect: {self.process.stderr.read()}')

    def _read(self):
        for line in self.process.stdout:
            self.messages.append(json.loads(line))

    def of_kind(self, kind):
        return [m for m in list(self.messages) if m['kind'] == kind]

    def wait(self, kind, timeout, count=1):
        return wait_for(lambda: len(self.of_kind(kind)) >= count and self.of_kind(kind), timeout)

    def kill(self):
        self.process.kill()
        self.process.wait()

    def stop(self):
        stop_process(self.process)


class NotifySocket:
    """A test-owned NOTIFY_SOCKET: the datagrams sd_notify sends to it."""

    def __init__(self, folder):
        self.path = pathlib.Path(folder) / 'notify.sock'
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(str(self.path))
        self.socket.settimeout(0.1)
        self.received = []

    def wait(self, text, timeout):
        def look():
            try:
                self.received.append(self.socket.recv(4096).decode('utf-8', 'replace'))
            except socket.timeout:
                pass
            return [r for r in self.received if text in r]
        return wait_for(look, timeout, step=0)

    def close(self):
        self.socket.close()


class Journal:
    """A test-owned journal socket: tolvaned runs in a private mount namespace
    whose /run/systemd/journal is this folder, so sd_journal_send reaches it
    (and the machine's /run stays untouched)."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder) / 'journal'
        self.folder.mkdir()
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(str(self.folder / 'socket'))
        self.socket.settimeout(0.1)
        self.entries = []

    def wrap(self, command):
        script = ('mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/journal && '
                  'mount --bind "$0" /run/systemd/journal && exec "$@"')
        return ['unshare', '-m', '--propagation', 'private', 'sh', '-c', script, str(self.folder), *command]

    def read(self, timeout=0.5):
        """The entries that came within timeout, as dicts of their fields."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                self.entries.append(self._parse(self.socket.recv(65536)))
            except socket.timeout:
                pass
        return self.entries

    @staticmethod
    def _parse(data):
        # The native protocol: NAME=value lines, or NAME, a newline, a
        # 64-bit little-endian size and that many bytes for a value with newlines.
        fields = {}
        while data:
            line, _, rest = data.partition(b'\n')
            if b'=' in line:
                name, _, value = line.partition(b'=')
                data = rest
            else:
                name, size = line, int.from_bytes(rest[:8], 'little')
                value, data = rest[8:8 + size], rest[8 + size + 1:]
            fields[name.decode()] = value.decode('utf-8', 'replace')
        return fields

    def close(self):
        self.socket.close()


class Room:
    """One test's world: a temp folder, the bus, logind, the service; what a
    test starts besides goes into its list and is stopped with it."""

    def __init__(self, config_text=None, start=True, notify=False, service_args=(), journal=False, service_env=None,
                 **logind):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix='tolvane-linux-'))
        self._stoppable = []
        try:
            self.bus = self._keep(Bus(self.folder))
            self.logind = self._keep(Logind(self.bus, self.folder, **logind))
            self.notify = self._keep(NotifySocket(self.folder)) if notify else None
            self.journal = self._keep(Journal(self.folder)) if journal else None
            self.service = None
            self.service_env = service_env
            if start:
                self.start(config_text, service_args=service_args)
        except BaseException:
            self.close()
            raise

    def _keep(self, thing):
        self._stoppable.append(thing)
        return thing

    def start(self, config_text=None, wait_listening=True, service_args=()):
        self.service = self._keep(Service(self.folder, self.bus, config_text,
                                          self.notify.path if self.notify else None, wait_listening,
                                          service_args, self.journal, self.service_env))
        return self.service

    def tray(self, **kwargs):
        return self._keep(FakeTray(self.service, **kwargs))

    def close(self):
        for thing in reversed(self._stoppable):
            try:
                if hasattr(thing, 'stop'):
                    thing.stop()
                else:
                    thing.close()
            except Exception:  # noqa: BLE001 - the rest must still stop
                pass
        shutil.rmtree(self.folder, ignore_errors=True)


def stop_process(process, timeout=5):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for stream in (process.stdout, process.stderr):
        if stream is not None:
            stream.close()
