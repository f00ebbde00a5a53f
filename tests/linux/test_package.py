"""The .deb a Linux room is deployed with: its contents and control data, the
systemd unit, and install, upgrade, remove and purge with pre-seeded debconf
answers. Each life cycle runs dpkg --root on a throw-away root of its own with
the maintainer scripts run chrootless (DPKG_ROOT), so debconf's database, the
unit's enablement and Config.ini all stay inside that root.

The package is built by scripts/package-deb.sh from the native build. A part
not built in this tree (tolvaned, tolvane-tray, the autostart entry, the
journal catalog) is replaced by a stand-in of this file, and the run says so;
the stand-in tolvaned follows the /configure rules closely enough for the
maintainer scripts to be checked against it."""

import atexit
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / 'scripts'))
import room  # noqa: E402
BIN = ROOT / 'build' / 'native' / 'linux' / 'bin'
PACKAGING = ROOT / 'linux' / 'packaging'
VERSION = re.search(r'project\(Tolvane VERSION ([0-9.]+)', (ROOT / 'CMakeLists.txt').read_text()).group(1)
HIGHER = VERSION + '.1'

STANDIN_TOLVANED = r'''#!/usr/bin/python3
# Stand-in for tolvaned --configure: checks every NAME=VALUE, then writes the
# given keys, defaults the missing ones, keeps every other byte, and switches
# the autostart entry by AutoStart as written.
import ipaddress, re, sys
args = sys.argv[1:]
config, autostart = '/etc/tolvane/Config.ini', '/etc/xdg/autostart/tolvane-tray.desktop'
while args and args[0] in ('--config', '--autostart'):
    if args[0] == '--config': config = args[1]
    else: autostart = args[1]
    args = args[2:]
assert args[0] == '--configure'
table = {'CENTRALID': ('SYSTEM', 'CentralID', None, r'[0-9]{1,10}'),
         'PORT': ('COMM', 'MulticastRecvPort', '8001', r'[0-9]{1,5}'),
         'ENABLE': ('SYSTEM', 'Enable', '1', r'[01]'),
         'AUTOSHUTDOWN': ('SYSTEM', 'AutoShutDown', '0', r'[01]'),
         'AUTOSTART': ('SYSTEM', 'AutoStart', '1', r'[01]'),
         'ALLOWEDSENDERS': ('SYSTEM', 'AllowedSenders', None, r'[0-9./, \t]*[0-9][0-9./, \t]*')}
def sender_list(value):
    entries = [ipaddress.IPv4Network(e, strict=True) for e in re.split(r'[ ,\t]+', value.strip(' ,\t'))]
    return ','.join(str(n.network_address) if n.prefixlen == 32 else str(n) for n in entries)
given = {}
for word in args[1:]:
    name, _, value = word.partition('=')
    if value and name == 'ALLOWEDSENDERS':
        try:
            value = sender_list(value)
        except ValueError:
            value = '!'
    if value and (not re.fullmatch(table[name][3], value)
                  or name == 'PORT' and not 1 <= int(value) <= 65535):
        sys.exit(f'"{word}" is invalid; nothing written to {config}')
    if value:
        given[name] = value
try:
    lines = open(config, 'rb').read().decode('latin-1').splitlines(keepends=True)
except FileNotFoundError:
    lines = []
def find(section, key):
    inside = False
    for i, line in enumerate(lines):
        s = line.strip()
        if s.startswith('['):
            inside = s[1:].split(']')[0].strip().lower() == section.lower()
        elif inside and '=' in s and s.split('=')[0].strip().lower() == key.lower():
            return i, s.split('=', 1)[1].strip()
    return None, ''
def put(section, key, value):
    i, _ = find(section, key)
    if i is not None:
        lines[i] = f'{key}={value}\r\n' if lines[i].endswith('\r\n') else f'{key}={value}\n'
        return
    for j, line in enumerate(lines):
        if line.strip().startswith('[') and line.strip()[1:].split(']')[0].strip().lower() == section.lower():
            k = j + 1
            while k < len(lines) and not lines[k].strip().startswith('['):
                k += 1
            lines.insert(k, f'{key}={value}\n')
            return
    lines.extend([f'[{section}]\n', f'{key}={value}\n'])
for name, (section, key, default, _) in table.items():
    if name in given:
        put(section, key, given[name])
    elif default is not None and find(section, key)[0] is None:
        put(section, key, default)
open(config, 'wb').write(''.join(lines).encode('latin-1'))
try:
    entry = [l for l in open(autostart).read().splitlines() if not l.startswith('Hidden=')]
    if find('SYSTEM', 'AutoStart')[1] != '1':
        entry.append('Hidden=true')
    open(autostart, 'w').write('\n'.join(entry) + '\n')
except FileNotFoundError:
    pass
'''

STANDIN_TRAY = '#!/bin/sh\nexit 0\n'
STANDIN_DESKTOP = '[Desktop Entry]\nType=Application\nName=Tolvane\nExec=/usr/bin/tolvane-tray\n'
STANDIN_CATALOG = '-- 00000000000000000000000000000000\nSubject: stand-in\n\nstand-in\n'

# What an admin's Config.ini may hold beyond the five values: a comment,
# CentralIP written by the agent, CRLF lines, blanks, a value in code page 936.
ADMIN_CONFIG = (b'; room 101\r\n[SYSTEM]\r\nCentralID = 12345\r\nCentralIP=10.77.0.1\r\nEnable=1\r\n'
                b'AutoShutDown=0\r\nAutoStart=1\r\nRoom=\xbd\xcc\xca\xd2101\r\n\r\n'
                b'[COMM]\r\nMulticastRecvPort=8002\r\n\r\n[AUDIT]\r\nMaxBytes=65536\r\n')

_built = {}


def build_packages():
    """The package of this build and one of a higher version made from it, built
    once per run. Returns (package, higher package, names of stand-ins)."""
    if _built:
        return _built['packages']
    work = pathlib.Path(tempfile.mkdtemp(prefix='tolvane-deb-'))
    atexit.register(shutil.rmtree, work, ignore_errors=True)
    parts = work / 'parts'
    parts.mkdir()
    standins = []

    def part(name, real, text, mode=0o755):
        if real.is_file():
            return real
        standins.append(name)
        path = parts / name
        path.write_text(text)
        path.chmod(mode)
        return path

    bin_dir = work / 'bin'
    bin_dir.mkdir()
    for name, text in (('tolvaned', STANDIN_TOLVANED), ('tolvane-tray', STANDIN_TRAY)):
        (bin_dir / name).symlink_to(part(name, BIN / name, text))
    desktop = part('tolvane-tray.desktop', PACKAGING / 'tolvane-tray.desktop', STANDIN_DESKTOP, 0o644)
    catalog = part('tolvane.catalog', PACKAGING / 'tolvane.catalog', STANDIN_CATALOG, 0o644)

    def package(version):
        out = subprocess.run(
            [str(ROOT / 'scripts' / 'package-deb.sh'), '--version', version, '--out', str(work / version),
             '--bin', str(bin_dir), '--desktop', str(desktop), '--catalog', str(catalog)],
            capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise AssertionError(f'package-deb.sh failed:\n{out.stderr}')
        return pathlib.Path(out.stdout.strip())

    _built['packages'] = (package(VERSION), package(HIGHER), standins)
    if standins:
        print(f'\npackage: stand-ins for what this tree has not built: {", ".join(standins)}', flush=True)
    return _built['packages']


def run(*command, **kwargs):
    return subprocess.run(list(command), capture_output=True, text=True, timeout=120, **kwargs)


class ThrowAwayRoot:
    """An empty dpkg database and a debconf database of its own under a
    temporary folder; dpkg runs the maintainer scripts chrootless with
    DPKG_ROOT set, as for a system being built."""

    def __init__(self, folder):
        self.path = pathlib.Path(folder)
        dpkg = self.path / 'var/lib/dpkg'
        for sub in ('info', 'updates', 'triggers'):
            (dpkg / sub).mkdir(parents=True)
        (dpkg / 'status').touch()
        (dpkg / 'available').touch()
        (self.path / 'var/cache/debconf').mkdir(parents=True)
        (self.path / 'etc').mkdir(exist_ok=True)
        shutil.copy('/etc/debconf.conf', self.path / 'etc/debconf.conf')
        self.env = dict(os.environ, DPKG_ROOT=str(self.path), DEBIAN_FRONTEND='noninteractive', LC_ALL='C.UTF-8')

    def __truediv__(self, relative):
        return self.path / relative.lstrip('/')

    def seed(self, *lines):
        """Pre-seeds debconf answers, as an admin would before apt install."""
        out = run('debconf-set-selections', input=''.join(f'tolvane {line}\n' for line in lines), env=self.env)
        assert out.returncode == 0, out.stderr

    def dpkg(self, *arguments, input=''):
        return run('dpkg', f'--root={self.path}', '--force-script-chrootless', '--force-depends',
                   '--force-unsafe-io', *arguments, env=self.env, input=input)

    def install(self, package):
        return self.dpkg('-i', str(package))

    def status(self):
        out = self.dpkg('-s', 'tolvane')
        found = re.search(r'^Status: (.*)$', out.stdout, re.M)
        return found.group(1) if found else 'not installed'

    def debconf(self):
        return (self / 'var/cache/debconf/config.dat').read_text()

    def config(self):
        return (self / 'etc/tolvane/Config.ini').read_bytes()


def ini_values(data):
    """{(section, key): value} of a Config.ini, names in upper case."""
    values, section = {}, ''
    for line in data.decode('latin-1').splitlines():
        line = line.strip()
        if line.startswith('['):
            section = line[1:].split(']')[0].strip().upper()
        elif '=' in line and not line.startswith(';'):
            key, value = line.split('=', 1)
            values.setdefault((section, key.strip().upper()), value.strip())
    return values


def filter_group(name):
    """The system calls of one SystemCallFilter= word, as systemd expands it."""
    if not name.startswith('@'):
        return {name}
    out = run('systemd-analyze', 'syscall-filter', '--no-pager', name).stdout
    calls = set()
    for line in out.splitlines()[1:]:
        word = line.strip()
        if word and not word.startswith('#'):
            calls |= filter_group(word)
    return calls


def unit_system_calls(unit):
    """The calls a unit's SystemCallFilter= lines allow (an allow list first,
    then lines that add to it or, with ~, take from it)."""
    allowed = set()
    for line in re.findall(r'(?m)^SystemCallFilter=(.*)$', unit):
        words = line.split()
        if words and words[0].startswith('~'):
            words[0] = words[0][1:]
            for word in words:
                allowed -= filter_group(word)
        else:
            for word in words:
                allowed |= filter_group(word)
    return allowed


def trace_names(path):
    """The names of the system calls in an strace -f output file."""
    return set(re.findall(r'(?m)^\d+\s+(?:<\.\.\. )?([a-z0-9_]+)[( ]', path.read_text(errors='replace')))


def traced_calls(output, *command):
    out = run('strace', '-f', '-qq', '-o', str(output), *command)
    assert out.returncode == 0, out.stderr
    return trace_names(output)


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.package, self.higher, self.standins = build_packages()


class Contents(PackageTest):
    def test_files_owners_and_modes(self):
        listing = run('dpkg-deb', '-c', str(self.package)).stdout
        entries = {}
        for line in listing.splitlines():
            mode, owner, _, _, _, path = line.split(None, 5)
            entries[path.removeprefix('.')] = (mode, owner)
        expected = {
            '/usr/sbin/tolvaned': '-rwxr-xr-x',
            '/usr/bin/tolvane-tray': '-rwxr-xr-x',
            '/usr/bin/tolvane-send': '-rwxr-xr-x',
            '/lib/systemd/system/tolvane.service': '-rw-r--r--',
            '/etc/xdg/autostart/tolvane-tray.desktop': '-rw-r--r--',
            '/usr/lib/systemd/catalog/tolvane.catalog': '-rw-r--r--',
            '/usr/lib/firewalld/services/tolvane.xml': '-rw-r--r--',
            '/etc/ufw/applications.d/tolvane': '-rw-r--r--',
            '/etc/tolvane/': 'drwxr-xr-x',
            # Where the catalog's Documentation: points, and Debian's own two.
            '/usr/share/doc/tolvane/README.md': '-rw-r--r--',
            '/usr/share/doc/tolvane/copyright': '-rw-r--r--',
            '/usr/share/doc/tolvane/changelog.gz': '-rw-r--r--',
        }
        for path, mode in expected.items():
            with self.subTest(path=path):
                self.assertIn(path, entries)
                self.assertEqual(entries[path], (mode, 'root/root'))
        # Config.ini is written by postinst, never unpacked over the admin's.
        self.assertNotIn('/etc/tolvane/Config.ini', entries)
        arch = run('dpkg', '--print-architecture').stdout.strip()
        self.assertEqual(self.package.name, f'tolvane_{VERSION}_{arch}.deb')

    def test_control_data(self):
        info = run('dpkg-deb', '-I', str(self.package)).stdout
        self.assertRegex(info, rf'(?m)^ Version: {re.escape(VERSION)}$')
        depends = re.search(r'(?m)^ Depends: (.*)$', info).group(1)
        self.assertIn('debconf', depends)
        if 'tolvaned' not in self.standins:
            self.assertIn('libsystemd0', depends)
        if 'tolvane-tray' not in self.standins:
            self.assertRegex(depends, r'libqt5widgets5')
        self.assertRegex(info, r'(?m)^ Recommends: .*\bdbus\b')
        # Only the ufw profile is the admin's to edit in place.
        with tempfile.TemporaryDirectory() as control:
            run('dpkg-deb', '-e', str(self.package), control)
            conffiles = pathlib.Path(control, 'conffiles').read_text().split()
            self.assertEqual(conffiles, ['/etc/ufw/applications.d/tolvane'])
            for script in ('config', 'postinst', 'prerm', 'postrm'):
                with self.subTest(script=script):
                    path = pathlib.Path(control, script)
                    self.assertEqual(path.stat().st_mode & 0o777, 0o755)
                    self.assertEqual(run('sh', '-n', str(path)).returncode, 0)

    def test_programs_are_stripped(self):
        with tempfile.TemporaryDirectory() as tree:
            run('dpkg-deb', '-x', str(self.package), tree)
            for path in ('usr/sbin/tolvaned', 'usr/bin/tolvane-tray', 'usr/bin/tolvane-send'):
                program = pathlib.Path(tree, path)
                if program.read_bytes()[:4] != b'\x7fELF':
                    continue  # a stand-in
                with self.subTest(path=path):
                    sections = run('readelf', '-S', '-W', str(program)).stdout
                    self.assertNotIn('.symtab', sections)
                    self.assertNotIn('.debug_', sections)

    def test_firewall_files_open_the_default_port(self):
        with tempfile.TemporaryDirectory() as tree:
            run('dpkg-deb', '-x', str(self.package), tree)
            firewalld = pathlib.Path(tree, 'usr/lib/firewalld/services/tolvane.xml')
            self.assertEqual(run('xmllint', '--noout', str(firewalld)).returncode, 0)
            self.assertIn('<port protocol="udp" port="8001"/>', firewalld.read_text())
            ufw = pathlib.Path(tree, 'etc/ufw/applications.d/tolvane').read_text()
            self.assertRegex(ufw, r'(?m)^\[Tolvane\]$')
            self.assertRegex(ufw, r'(?m)^ports=8001/udp$')


class Unit(PackageTest):
    def unit_copy(self, folder):
        """The unit as installed, with ExecStart at the program in the package."""
        tree = pathlib.Path(folder, 'tree')
        run('dpkg-deb', '-x', str(self.package), str(tree))
        unit = (tree / 'lib/systemd/system/tolvane.service').read_text()
        self.assertIn('ExecStart=/usr/sbin/tolvaned\n', unit)
        copy = pathlib.Path(folder, 'tolvane.service')
        copy.write_text(unit.replace('ExecStart=/usr/sbin/tolvaned', f'ExecStart={tree}/usr/sbin/tolvaned'))
        return copy

    def test_systemd_analyze_verify(self):
        with tempfile.TemporaryDirectory() as folder:
            out = run('systemd-analyze', 'verify', str(self.unit_copy(folder)))
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(out.stderr.strip(), '')

    def test_capabilities_allow_what_the_agent_does(self):
        # Under the unit's bounding set alone, root must still receive the
        # room's multicast and read /proc/PID/exe of a tray that runs as another
        # user (the check before a countdown); without CAP_SYS_PTRACE it cannot.
        unit = (PACKAGING / 'tolvane.service').read_text()
        caps = re.search(r'(?m)^CapabilityBoundingSet=(.*)$', unit).group(1).split()
        probe = textwrap.dedent('''
            import os, socket, struct, sys
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(('0.0.0.0', 8001))
            s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                         struct.pack('4s4si', socket.inet_aton('231.10.5.84'), bytes(4), 1))
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
            n = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, socket.NETLINK_ROUTE)
            n.bind((0, 0x10))  # RTMGRP_IPV4_IFADDR
            print(os.readlink(f'/proc/{sys.argv[1]}/exe'))
        ''')
        tray = subprocess.Popen(['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', 'sleep', '30'])
        self.addCleanup(tray.wait)
        self.addCleanup(tray.kill)
        while os.readlink(f'/proc/{tray.pid}/exe') != shutil.which('sleep'):
            time.sleep(0.01)  # still setpriv
        for bounding, works in ((caps, True), ([c for c in caps if c != 'CAP_SYS_PTRACE'], False)):
            with self.subTest(bounding=bounding):
                keep = ','.join(['-all'] + ['+' + c.removeprefix('CAP_').lower() for c in bounding])
                out = run('setpriv', f'--bounding-set={keep}', '--inh-caps=-all', '--no-new-privs',
                          '/usr/bin/python3', '-c', probe, str(tray.pid))
                if works:
                    self.assertEqual(out.returncode, 0, out.stderr)
                    self.assertEqual(out.stdout.strip(), shutil.which('sleep'))
                else:
                    self.assertIn('PermissionError', out.stderr)

    def test_system_call_filter_allows_what_the_agent_calls(self):
        # The filter answers EPERM to anything else, which the agent would take
        # for a failed write or socket: every call it makes while configuring,
        # starting and writing Config.ini must be allowed.
        if 'tolvaned' in self.standins:
            self.skipTest('tolvaned is not built in this tree')
        allowed = unit_system_calls((PACKAGING / 'tolvane.service').read_text())
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            config = folder / 'etc/Config.ini'
            config.parent.mkdir()
            config.write_bytes(ADMIN_CONFIG)
            config.chmod(0o644)
            desktop = folder / 'tolvane-tray.desktop'
            desktop.write_text(STANDIN_DESKTOP)
            called = traced_calls(folder / 'configure', str(BIN / 'tolvaned'), '--config', str(config),
                                  '--autostart', str(desktop), '--configure', 'CENTRALID=54321', 'AUTOSTART=0')
            self.assertIn(b'CentralID=54321', config.read_bytes())
            # Started, sent a command it takes (CentralIP written), stopped. The
            # system bus is a socket that does not exist, so nothing powers off.
            (folder / 'log').mkdir()
            config.write_bytes(ADMIN_CONFIG)
            env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=f'unix:path={folder}/no-bus')
            daemon = subprocess.Popen(['strace', '-f', '-qq', '-o', str(folder / 'daemon'), str(BIN / 'tolvaned'),
                                       '--config', str(config), '--socket', str(folder / 'tray.sock'),
                                       '--log-dir', str(folder / 'log')],
                                      env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(daemon.kill)
            deadline = time.monotonic() + 10
            while not (folder / 'tray.sock').exists() and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.5)
            run(str(ROOT / 'build/native/tools/tolvane-send'), '--port', '8002', '12345')
            written = f'CentralIP={room.ADDRESS}'.encode()
            while written not in config.read_bytes() and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertIn(written, config.read_bytes())
            time.sleep(0.5)  # the power-off attempt
            # strace passes no signal on: stop the agent itself.
            agent = pathlib.Path(f'/proc/{daemon.pid}/task/{daemon.pid}/children').read_text().split()[0]
            os.kill(int(agent), signal.SIGTERM)
            daemon.wait(timeout=10)
            called |= trace_names(folder / 'daemon')
        self.assertIn('bind', called)  # the trace saw the daemon start
        self.assertEqual(sorted(called - allowed), [])

    def test_exposure_stays_low(self):
        # Hardening lost in an edit shows here; the figure is in docs/linux.md.
        with tempfile.TemporaryDirectory() as folder:
            out = run('systemd-analyze', 'security', '--offline=true', '--no-pager', str(self.unit_copy(folder)))
            figure = float(re.search(r'Overall exposure level for tolvane\.service: ([0-9.]+)', out.stdout).group(1))
            self.assertLessEqual(figure, 2.5, out.stdout)


class LifeCycle(PackageTest):
    """Install, upgrade, remove and purge, each case on a root of its own."""

    def setUp(self):
        super().setUp()
        folder = tempfile.TemporaryDirectory(prefix='tolvane-root-')
        self.addCleanup(folder.cleanup)
        self.root = ThrowAwayRoot(folder.name)

    def assert_installed(self, out):
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(self.root.status(), 'install ok installed')

    def test_fresh_install_writes_the_seeded_values(self):
        self.root.seed('tolvane/centralid string 12345', 'tolvane/port string 8002',
                       'tolvane/autoshutdown boolean true', 'tolvane/allowedsenders string 10.0.0.1, 10.1.0.0/16')
        self.assert_installed(self.root.install(self.package))
        values = ini_values(self.root.config())
        self.assertEqual(values[('SYSTEM', 'ALLOWEDSENDERS')], '10.0.0.1,10.1.0.0/16')
        self.assertEqual(values[('SYSTEM', 'CENTRALID')], '12345')
        self.assertEqual(values[('COMM', 'MULTICASTRECVPORT')], '8002')
        self.assertEqual(values[('SYSTEM', 'AUTOSHUTDOWN')], '1')
        # Not seeded: the defaults of the Windows package.
        self.assertEqual(values[('SYSTEM', 'ENABLE')], '1')
        self.assertEqual(values[('SYSTEM', 'AUTOSTART')], '1')
        # Every session's tray reads it for its form.
        self.assertEqual((self.root / 'etc/tolvane/Config.ini').stat().st_mode & 0o777, 0o644)
        self.assertNotIn('Hidden=true', (self.root / 'etc/xdg/autostart/tolvane-tray.desktop').read_text())
        # Enabled for the next boot; not started, as systemd does not run the root.
        wants = self.root / 'etc/systemd/system/multi-user.target.wants/tolvane.service'
        self.assertEqual(os.readlink(wants), '/lib/systemd/system/tolvane.service')

    def test_interactive_install_asks_until_the_id_is_good_upgrade_asks_nothing(self):
        self.root.env['DEBIAN_FRONTEND'] = 'teletype'
        out = self.root.dpkg('-i', str(self.package), input='12a45\n12345\n')
        self.assert_installed(out)
        self.assertIn('"12a45" is not a unit ID', out.stdout)
        self.assertEqual(out.stdout.count('Central-control unit ID (CentralID):'), 2)
        # The port and the switches sit below the default priority: not asked.
        self.assertNotIn('MulticastRecvPort', out.stdout)
        self.assertEqual(ini_values(self.root.config())[('SYSTEM', 'CENTRALID')], '12345')
        # An upgrade asks nothing: the file holds the room's values.
        before = self.root.config()
        out = self.root.dpkg('-i', str(self.higher), input='')
        self.assert_installed(out)
        self.assertNotIn('CentralID', out.stdout)
        self.assertEqual(self.root.config(), before)

    def test_install_without_answers_writes_the_defaults(self):
        self.assert_installed(self.root.install(self.package))
        values = ini_values(self.root.config())
        self.assertEqual(values.get(('SYSTEM', 'CENTRALID'), ''), '')
        self.assertEqual(values[('COMM', 'MULTICASTRECVPORT')], '8001')
        self.assertEqual(values[('SYSTEM', 'ENABLE')], '1')

    def test_upgrade_keeps_the_admins_file(self):
        self.root.seed('tolvane/centralid string 11111')
        self.assert_installed(self.root.install(self.package))
        # The admin's own file since, and the tray's autostart switched off in it.
        config = ADMIN_CONFIG.replace(b'AutoStart=1', b'AutoStart=0')
        (self.root / 'etc/tolvane/Config.ini').write_bytes(config)
        self.assert_installed(self.root.install(self.higher))
        self.assertEqual(self.root.config(), config)
        self.assertIn(f'Version: {HIGHER}', self.root.dpkg('-s', 'tolvane').stdout)
        # The entry comes new with the package and follows the kept AutoStart.
        self.assertIn('Hidden=true', (self.root / 'etc/xdg/autostart/tolvane-tray.desktop').read_text())

    def test_upgrade_writes_only_what_is_seeded_then(self):
        self.assert_installed(self.root.install(self.package))
        (self.root / 'etc/tolvane/Config.ini').write_bytes(ADMIN_CONFIG)
        self.root.seed('tolvane/enable boolean false')
        self.assert_installed(self.root.install(self.higher))
        before = ADMIN_CONFIG.split(b'\r\n')
        after = self.root.config().split(b'\r\n')
        changed = [i for i, (a, b) in enumerate(zip(before, after)) if a != b]
        self.assertEqual(len(before), len(after))
        self.assertEqual([before[i] for i in changed], [b'Enable=1'])
        self.assertEqual(ini_values(self.root.config())[('SYSTEM', 'ENABLE')], '0')

    def test_bad_seeded_value_fails_and_writes_nothing(self):
        cases = [  # question, type, bad value, a good one
            ('port', 'string', '80x', '8001'), ('port', 'string', '65536', '65535'),
            ('centralid', 'string', '12a45', '12345'), ('centralid', 'string', '12345678901', '1234567890'),
            ('autostart', 'boolean', 'maybe', 'false'), ('wakeonlan', 'boolean', 'maybe', 'true'),
            ('allowedsenders', 'string', '10.0.0.5/24', '10.0.0.0/24')]
        for question, kind, bad, good in cases:
            with self.subTest(question=question, value=bad), \
                    tempfile.TemporaryDirectory(prefix='tolvane-root-') as folder:
                self.root = ThrowAwayRoot(folder)
                self.root.seed(f'tolvane/{question} {kind} {bad}')
                out = self.root.install(self.package)
                self.assertNotEqual(out.returncode, 0)
                self.assertIn(bad, out.stderr)
                self.assertFalse((self.root / 'etc/tolvane/Config.ini').exists())
                self.assertEqual(self.root.status(), 'install ok half-configured')
                # Put right, the same package configures.
                self.root.seed(f'tolvane/{question} {kind} {good}')
                self.assert_installed(self.root.dpkg('--configure', '-a'))
                self.assertTrue((self.root / 'etc/tolvane/Config.ini').exists())

    def test_reconfigure_offers_the_files_values(self):
        self.root.seed('tolvane/centralid string 11111')
        self.assert_installed(self.root.install(self.package))
        config = ADMIN_CONFIG.replace(b'AutoShutDown=0',
                                      b'AutoShutDown=1\r\nAllowedSenders = 10.0.0.0/8 10.9.9.9\r\nWakeOnLan=1')
        (self.root / 'etc/tolvane/Config.ini').write_bytes(config)
        # What dpkg-reconfigure does, which knows no DPKG_ROOT: postinst with
        # DEBCONF_RECONFIGURE set runs config first. Nothing answered here, so
        # the answers offered are the file's and the file stays as it is.
        self.root.env.update(DEBCONF_RECONFIGURE='1', DEBIAN_PRIORITY='low')
        out = run(str(self.root / 'var/lib/dpkg/info/tolvane.postinst'), 'configure', VERSION, env=self.root.env)
        self.assertEqual(out.returncode, 0, out.stderr)
        offered = dict(re.findall(r'Name: tolvane/(\w+)\nTemplate: .*\nValue: (.*)\n', self.root.debconf()))
        self.assertEqual(offered, {'centralid': '12345', 'port': '8002', 'enable': 'true',
                                   'autoshutdown': 'true', 'autostart': 'true',
                                   'allowedsenders': '10.0.0.0/8 10.9.9.9', 'wakeonlan': 'true'})
        self.assertEqual(self.root.config(), config)

    def test_bad_value_at_upgrade_keeps_the_file(self):
        self.assert_installed(self.root.install(self.package))
        (self.root / 'etc/tolvane/Config.ini').write_bytes(ADMIN_CONFIG)
        self.root.seed('tolvane/enable boolean false', 'tolvane/port string 0')
        out = self.root.install(self.higher)
        self.assertNotEqual(out.returncode, 0)
        self.assertEqual(self.root.config(), ADMIN_CONFIG)

    def test_remove_keeps_config_and_audit_purge_deletes_them(self):
        self.root.seed('tolvane/centralid string 12345')
        self.assert_installed(self.root.install(self.package))
        (self.root / 'etc/tolvane/Config.ini').write_bytes(ADMIN_CONFIG)
        # What a write cut off by a power cut leaves beside the file.
        (self.root / 'etc/tolvane/.Config.ini.Xq3z7A').write_bytes(ADMIN_CONFIG[:10])
        logs = self.root / 'var/log/tolvane'
        logs.mkdir(parents=True)
        for name in ('Tolvane.log', 'Tolvane.log.1'):
            (logs / name).write_text('2026-12-15 20:00:00\tservice-start\n')

        out = self.root.dpkg('--remove', 'tolvane')
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(self.root.config(), ADMIN_CONFIG)
        self.assertTrue((logs / 'Tolvane.log').exists() and (logs / 'Tolvane.log.1').exists())
        for gone in ('usr/sbin/tolvaned', 'usr/bin/tolvane-tray', 'etc/xdg/autostart/tolvane-tray.desktop',
                     'lib/systemd/system/tolvane.service'):
            with self.subTest(gone=gone):
                self.assertFalse(os.path.lexists(self.root / gone))
        self.assertIn('Name: tolvane/centralid', self.root.debconf())
        # Masked, so nothing starts it while the program is gone.
        self.assertEqual(os.readlink(self.root / 'etc/systemd/system/tolvane.service'), '/dev/null')

        out = self.root.dpkg('--purge', 'tolvane')
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertFalse((self.root / 'etc/tolvane').exists())
        self.assertFalse(logs.exists())
        self.assertFalse((self.root / 'etc/ufw/applications.d/tolvane').exists())
        self.assertFalse(os.path.lexists(self.root / 'etc/systemd/system/multi-user.target.wants/tolvane.service'))
        self.assertFalse(os.path.lexists(self.root / 'etc/systemd/system/tolvane.service'))
        self.assertNotIn('tolvane/', self.root.debconf())
        self.assertEqual(self.root.status(), 'not installed')

    def test_reinstall_after_remove_finds_the_binding(self):
        self.root.seed('tolvane/centralid string 12345')
        self.assert_installed(self.root.install(self.package))
        (self.root / 'etc/tolvane/Config.ini').write_bytes(ADMIN_CONFIG)
        self.assertEqual(self.root.dpkg('--remove', 'tolvane').returncode, 0)
        self.assert_installed(self.root.install(self.package))
        self.assertEqual(self.root.config(), ADMIN_CONFIG)
        self.assertFalse(os.path.lexists(self.root / 'etc/systemd/system/tolvane.service'))  # unmasked
        self.assertTrue((self.root / 'etc/systemd/system/multi-user.target.wants/tolvane.service').is_symlink())


if __name__ == '__main__':
    unittest.main()
