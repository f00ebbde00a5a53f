"""A Debian 12 system booted under the real systemd with systemd-nspawn, for
the .deb to be installed, run and removed as on a classroom PC.

- root_tarball(): the root, made once with mmdebstrap from this machine's own
  apt sources and kept as a tarball in build/systemd-root/ (its name holds a
  digest of the packages in it, so a changed list makes a new one).
- Room: two network namespaces joined by a veth pair, one for the container,
  one for tolvane-send. Nothing leaves them.
- Machine: the root unpacked afresh, booted in the room's container
  namespace; run() runs a command inside (nsenter), wait_off() waits for the
  container to end and gives nspawn's exit status.

Every step that cannot be done on this machine raises with the reason: the
suite fails clearly rather than passing without having booted anything."""

import glob
import hashlib
import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import uuid

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = ROOT / 'build'
CACHE = BUILD / 'systemd-root'
SEND = BUILD / 'native' / 'tools' / 'tolvane-send'
SUITE = 'bookworm'
# What the booted system needs besides the package's own dependencies: the
# init system, the system bus, logind with its PAM module for the seat0
# session, and a user for that session (made by the hook below).
BASE_PACKAGES = ['systemd', 'systemd-sysv', 'dbus', 'libpam-systemd', 'libsystemd0']
USER = 'student'
PATH = '/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin'


class Unavailable(RuntimeError):
    """This machine lacks something the suite needs; the message says what."""


def _need(*programs):
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        raise Unavailable(f'{", ".join(missing)} not installed (scripts/setup.sh installs them)')


def package_dependencies(deb):
    """The package names of the .deb's Depends, the first of each choice."""
    depends = subprocess.run(['dpkg-deb', '-f', str(deb), 'Depends'], check=True,
                             capture_output=True, text=True).stdout
    names = []
    for item in depends.split(','):
        first = item.split('|')[0].strip()
        if first:
            names.append(first.split()[0].split(':')[0])
    return names


def apt_sources():
    """This machine's own apt sources files: the registries the root comes from."""
    files = [f for f in ['/etc/apt/sources.list', *sorted(glob.glob('/etc/apt/sources.list.d/*'))]
             if os.path.isfile(f) and f.endswith(('.list', '.sources')) and os.path.getsize(f) > 0]
    if not files:
        raise Unavailable('no apt sources in /etc/apt/sources.list or /etc/apt/sources.list.d')
    return files


def root_tarball(deb, log=print):
    """The cached root for the .deb's dependencies; made with mmdebstrap
    (a few minutes, from Debian's registries) when missing."""
    return root_of(sorted(set(BASE_PACKAGES + package_dependencies(deb))), log)


def root_of(packages, log=print):
    """The cached root holding these packages."""
    digest = hashlib.sha256(' '.join([SUITE, *packages]).encode()).hexdigest()[:12]
    tarball = CACHE / f'{SUITE}-{digest}.tar'
    if tarball.exists():
        return tarball
    _need('mmdebstrap')
    CACHE.mkdir(parents=True, exist_ok=True)
    partial = tarball.with_suffix('.partial.tar')
    log(f'making the root {tarball.name} with mmdebstrap ({", ".join(packages)})')
    started = time.monotonic()
    command = ['mmdebstrap', '--quiet', '--variant=minbase', f'--include={",".join(packages)}',
               f'--customize-hook=chroot "$1" useradd --create-home --shell /bin/sh {USER}',
               # The journal kept on disk, to be read after the container ended.
               '--customize-hook=mkdir -p "$1/var/log/journal"',
               SUITE, str(partial), *apt_sources()]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode != 0:
        partial.unlink(missing_ok=True)
        raise Unavailable(f'mmdebstrap failed ({result.returncode}):\n{result.stderr[-3000:]}')
    partial.rename(tarball)
    log(f'made the root in {time.monotonic() - started:.0f}s')
    return tarball


def _ip(*args, netns=None):
    command = ['ip', *(['-n', netns] if netns else []), *args]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise Unavailable(f'{" ".join(command)}: {result.stderr.strip()}')


class Room:
    """The container's network namespace and the sender's, joined by a veth
    pair; the sender routes multicast over it. CONTAINER and SENDER are the
    two ends' addresses; OTHER is a second sender address."""
    CONTAINER = '10.77.0.1'
    SENDER = '10.77.0.2'
    OTHER = '10.77.0.3'

    def __init__(self):
        _need('ip')
        tag = f'{os.getpid() % 100000}'
        self.container_ns = f'tolvane-sd-c{tag}'
        self.sender_ns = f'tolvane-sd-s{tag}'
        self.sender_link = f'tsd{tag}s'
        try:
            _ip('netns', 'add', self.container_ns)
            _ip('netns', 'add', self.sender_ns)
            _ip('link', 'add', self.sender_link, 'netns', self.sender_ns, 'type', 'veth',
                'peer', 'name', 'eth0', 'netns', self.container_ns)
            _ip('link', 'set', 'lo', 'up', netns=self.container_ns)
            _ip('link', 'set', 'lo', 'up', netns=self.sender_ns)
            _ip('addr', 'add', f'{self.SENDER}/24', 'dev', self.sender_link, netns=self.sender_ns)
            _ip('addr', 'add', f'{self.OTHER}/24', 'dev', self.sender_link, netns=self.sender_ns)
            _ip('link', 'set', self.sender_link, 'up', netns=self.sender_ns)
            _ip('route', 'add', '224.0.0.0/4', 'dev', self.sender_link, 'src', self.SENDER, netns=self.sender_ns)
            # The container's end is set up here, not by its own network tools
            # (the root has none): the agent finds it up when it starts.
            _ip('addr', 'add', f'{self.CONTAINER}/24', 'dev', 'eth0', netns=self.container_ns)
            _ip('link', 'set', 'eth0', 'up', netns=self.container_ns)
        except Exception:
            self.close()
            raise

    @property
    def container_path(self):
        return f'/run/netns/{self.container_ns}'

    def send(self, identity, *args, source=None):
        """One frame from the sender's namespace, from source (SENDER unless said)."""
        _ip('route', 'replace', '224.0.0.0/4', 'dev', self.sender_link, 'src', source or self.SENDER,
            netns=self.sender_ns)
        # tolvane-send leaves by every interface from its first address;
        # --interface names the address itself.
        subprocess.run(['ip', 'netns', 'exec', self.sender_ns, str(SEND), '--interface', source or self.SENDER, *args,
                        identity],
                       check=True, capture_output=True, timeout=30)

    def close(self):
        for ns in (self.sender_ns, self.container_ns):
            subprocess.run(['ip', 'netns', 'del', ns], capture_output=True)


class Machine:
    """The root unpacked into a fresh folder and booted with systemd-nspawn."""

    def __init__(self, tarball, room):
        _need('systemd-nspawn', 'nsenter', 'tar')
        self.room = room
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix='tolvane-sd-', dir=BUILD))
        self.root = self.folder / 'root'
        self.root.mkdir()
        subprocess.run(['tar', '-C', str(self.root), '-xf', str(tarball)], check=True)
        self.process = None
        self.pid = None
        self.console = self.folder / 'console.log'

    def boot(self, timeout=60):
        """Boots the root and waits until systemd says the system is up."""
        token = uuid.uuid4().hex
        # Where PID 1 is no systemd there is no machined nor a scope to make:
        # the container runs in the caller's own cgroup, unregistered.
        alone = [] if os.path.isdir('/run/systemd/system') else ['--register=no', '--keep-unit']
        with open(self.console, 'ab') as console:
            self.process = subprocess.Popen(
                ['systemd-nspawn', '-q', '-b', '-D', str(self.root), *alone,
                 f'--network-namespace-path={self.room.container_path}', '--link-journal=no',
                 '--resolv-conf=off', '--timezone=off', '--console=read-only',
                 f'--setenv=TOLVANE_TEST_BOOT={token}'],
                stdin=subprocess.DEVNULL, stdout=console, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + timeout
        while self.pid is None:
            if self.process.poll() is not None:
                raise RuntimeError(f'systemd-nspawn ended ({self.process.returncode}):\n{self.console_text()}')
            if time.monotonic() > deadline:
                raise RuntimeError(f'no container init after {timeout}s:\n{self.console_text()}')
            self.pid = self._init_pid(token)
            time.sleep(0.1)
        # systemctl answers once systemd has made its private socket.
        state = ''
        while not state and time.monotonic() < deadline:
            state = self.run('systemctl', 'is-system-running', '--wait', check=False,
                             timeout=max(5, deadline - time.monotonic())).stdout.strip()
            time.sleep(0 if state else 0.1)
        if state not in ('running', 'degraded'):
            raise RuntimeError(f'the system is {state!r}:\n{self.console_text()}')
        return state

    @staticmethod
    def _init_pid(token):
        """The container's PID 1, known by the token in its environment."""
        for status in glob.glob('/proc/[0-9]*/status'):
            try:
                nspid = [line for line in open(status) if line.startswith('NSpid:')][0].split()[1:]
                if len(nspid) < 2 or nspid[-1] != '1':
                    continue
                environ = open(status[:-len('status')] + 'environ', 'rb').read()
            except (OSError, IndexError):
                continue
            if f'TOLVANE_TEST_BOOT={token}'.encode() in environ.split(b'\0'):
                return int(nspid[0])
        return None

    def console_text(self):
        return self.console.read_text(errors='replace')[-4000:] if self.console.exists() else ''

    def run(self, *command, check=True, input=None, timeout=60):
        """Runs a command inside the booted system, as root."""
        result = subprocess.run(['nsenter', '-t', str(self.pid), '-a', 'env', '-i', f'PATH={PATH}',
                                 'LANG=C.UTF-8', *command],
                                input=input, capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError(f'{" ".join(command)} exited {result.returncode}:\n{result.stdout}{result.stderr}')
        return result

    def put(self, source, name):
        """Copies a file into the root (outside /tmp, which is a tmpfs there)
        and gives its path inside."""
        inside = pathlib.Path('/var/cache/tolvane-test') / name
        (self.root / inside.relative_to('/')).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, self.root / inside.relative_to('/'))
        return str(inside)

    def file(self, path):
        """A file of the root, read from outside."""
        return self.root / pathlib.Path(path).relative_to('/')

    def journal(self, *args):
        """The system's journal, read from outside (also after the end)."""
        return subprocess.run(['journalctl', '-D', str(self.root / 'var/log/journal'), '--no-pager',
                               *args], capture_output=True, text=True).stdout

    def wait_off(self, timeout=60):
        """Waits for the container to end; nspawn's exit status (0: powered off)."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()  # nspawn powers the container off on SIGTERM
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
