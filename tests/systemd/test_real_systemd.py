"""The .deb on a Debian 12 system booted under the real systemd and logind
(systemd-nspawn), as an admin deploys it: installed with dpkg and debconf
pre-seeded, frames from tolvane-send in a second network namespace, and the
system's journal, systemctl show, systemd-analyze security and Tolvane.log
read afterwards. Each class is one boot and one test: its steps run in the
order of their numbers, each a subtest, and a failed one fails the boot."""

import pathlib
import re
import subprocess
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import machine  # noqa: E402

ROOT = machine.ROOT
VERSION = re.search(r'project\(Tolvane VERSION ([0-9.]+)', (ROOT / 'CMakeLists.txt').read_text()).group(1)
HIGHER = VERSION + '.1'
IDENTITY = '123'
CONFIG = '/etc/tolvane/Config.ini'
AUDIT = '/var/log/tolvane/Tolvane.log'
# What the admin pre-seeds: the unit's ID; every other answer as offered.
PRESEED = f'tolvane tolvane/centralid string {IDENTITY}\n'
CAP_SYS_PTRACE = 19
CAP_NET_ADMIN = 12

shared = {}


def setUpModule():
    arch = subprocess.run(['dpkg', '--print-architecture'], capture_output=True, text=True).stdout.strip()
    deb = ROOT / 'build' / 'deb' / f'tolvane_{VERSION}_{arch}.deb'
    if not deb.exists():
        raise machine.Unavailable(f'{deb} is missing: scripts/build.sh native, then scripts/package-deb.sh')
    shared['folder'] = tempfile.TemporaryDirectory(prefix='tolvane-sd-debs-')
    shared['deb'] = deb
    shared['higher'] = repack(deb, HIGHER, pathlib.Path(shared['folder'].name))
    shared['tarball'] = machine.root_tarball(deb)
    shared['room'] = machine.Room()


def repack(deb, version, folder):
    """The same package at another version, for an upgrade (uncompressed:
    quicker than building it again)."""
    tree = folder / 'tree'
    subprocess.run(['dpkg-deb', '-R', str(deb), str(tree)], check=True)
    control = tree / 'DEBIAN' / 'control'
    control.write_text(re.sub(r'(?m)^Version: .*$', f'Version: {version}', control.read_text()))
    out = folder / f'tolvane_{version}.deb'
    subprocess.run(['dpkg-deb', '--root-owner-group', '-Znone', '--build', str(tree), str(out)], check=True,
                   capture_output=True)
    return out


def tearDownModule():
    if 'room' in shared:
        shared['room'].close()
    if 'folder' in shared:
        shared['folder'].cleanup()


def wait_for(probe, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


class Boot:
    """One boot of a fresh root with the package installed."""

    @classmethod
    def setUpClass(cls):
        cls.room = shared['room']
        started = time.monotonic()
        cls.machine = machine.Machine(shared['tarball'], cls.room)
        try:
            unpacked = time.monotonic()
            cls.machine.boot()
            booted = time.monotonic()
            cls.install(shared['deb'])
            print(f'  {cls.__name__}: root unpacked in {unpacked - started:.1f}s, booted in {booted - unpacked:.1f}s, '
                  f'package installed in {time.monotonic() - booted:.1f}s', flush=True)
        except BaseException:
            cls.machine.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.machine.close()

    def test_boot(self):
        for name in sorted(n for n in dir(self) if n.startswith('step_')):
            with self.subTest(name):
                getattr(self, name)()

    @classmethod
    def install(cls, deb):
        cls.machine.run('debconf-set-selections', input=PRESEED)
        inside = cls.machine.put(deb, pathlib.Path(deb).name)
        return cls.machine.run('dpkg', '-i', inside, input='')

    def show(self, *properties, unit='tolvane.service'):
        out = self.machine.run('systemctl', 'show', unit, *[f'--property={p}' for p in properties]).stdout
        return dict(line.split('=', 1) for line in out.splitlines() if '=' in line)

    def audit_lines(self):
        """Tolvane.log as cells (time, event, sender, identity, details)."""
        path = self.machine.file(AUDIT)
        if not path.exists():
            return []
        return [line.split('\t')[:5] for line in path.read_bytes().decode('utf-8').split('\r\n') if line]

    def events(self, event):
        return [cells for cells in self.audit_lines() if cells[1] == event]

    def wait_event(self, event, count=1, timeout=10):
        return wait_for(lambda: len(self.events(event)) >= count and self.events(event), timeout)

    def service_journal(self):
        return self.machine.run('journalctl', '--no-pager', '-o', 'cat', '-u', 'tolvane.service').stdout

    def assertPoweredOff(self, timeout):
        status = self.machine.wait_off(timeout)
        self.assertEqual(0, status, f'nspawn ended with {status} (0: powered off, 133: reboot, None: still up)')


class InstalledService(Boot, unittest.TestCase):
    """Installed, hardened, refusing, upgraded, then powered off through the
    real logind with a Config.ini that the sandbox keeps read-only."""

    def step_1_started_and_ready(self):
        state = self.show('ActiveState', 'SubState', 'Type', 'StatusText', 'NRestarts', 'UnitFileState')
        self.assertEqual(('active', 'running', 'notify', '0', 'enabled'),
                         (state['ActiveState'], state['SubState'], state['Type'], state['NRestarts'],
                          state['UnitFileState']), state)
        self.assertTrue(state['StatusText'].startswith('正在监听'), state['StatusText'])
        self.assertTrue(self.wait_event('listening'), self.audit_lines())
        self.assertEqual(1, len(self.events('service-start')), self.audit_lines())

    def step_2_hardening_in_force(self):
        pid = self.show('MainPID')['MainPID']
        status = self.machine.run('cat', f'/proc/{pid}/status').stdout
        fields = dict(re.findall(r'(?m)^(\w+):\s*(.*)$', status))
        self.assertEqual('2', fields['Seccomp'])
        self.assertEqual('1', fields['NoNewPrivs'])
        # CAP_NET_ADMIN where the system has it to give: this container's root has not.
        bounding = int(fields['CapBnd'], 16)
        self.assertIn(bounding, (1 << CAP_SYS_PTRACE, 1 << CAP_SYS_PTRACE | 1 << CAP_NET_ADMIN),
                      'only CAP_SYS_PTRACE and CAP_NET_ADMIN')
        self.assertEqual('cap_net_admin cap_sys_ptrace', self.show('CapabilityBoundingSet')['CapabilityBoundingSet'])
        security = self.machine.run('systemd-analyze', 'security', '--no-pager', 'tolvane.service').stdout
        exposure = float(re.search(r'Overall exposure level for tolvane\.service: ([0-9.]+)', security).group(1))
        self.assertLessEqual(exposure, 2.5, security[-2000:])
        # The config folder is the one place it may write.
        mounts = self.machine.run('cat', f'/proc/{pid}/mountinfo').stdout
        self.assertRegex(mounts, r'(?m)^\S+ \S+ \S+ \S+ / \S*\bro\b')

    def step_3_refusals(self):
        cases = (
            ('wrong identity', '54321', {}, '中控的ID不匹配'),
            ('not enabled', IDENTITY, {'Enable': '0'}, '未选中"响应此中控设备的命令"'),
        )
        config = self.machine.file(CONFIG)
        original = config.read_bytes()
        for count, (name, identity, settings, reason) in enumerate(cases, 1):
            with self.subTest(name):
                text = original.decode()
                for key, value in settings.items():
                    text = re.sub(rf'(?m)^{key}=.*$', f'{key}={value}', text)
                config.write_text(text)
                self.room.send(identity)
                refused = self.wait_event('refused', count)
                self.assertTrue(refused, self.audit_lines())
                self.assertIn(reason, refused[-1][4])
                self.assertIsNone(self.machine.process.poll(), 'still running')
        config.write_bytes(original)
        self.assertEqual([], self.events('power-off'))

    def step_4_upgrade_keeps_config_byte_for_byte(self):
        config = self.machine.file(CONFIG)
        # An admin's own comment and order, in CRLF: all of it must stay.
        config.write_bytes(b'; the admin\'s note\r\n' + config.read_bytes() + b'[Extra]\r\nKey = kept \r\n')
        before = config.read_bytes()
        started = len(self.events('service-start'))
        self.install(shared['higher'])
        self.assertEqual(before, config.read_bytes())
        self.assertEqual(HIGHER, self.machine.run('dpkg-query', '-W', '-f=${Version}', 'tolvane').stdout)
        self.assertTrue(self.wait_event('service-start', started + 1), 'restarted with the new program')
        self.assertEqual('active', self.show('ActiveState')['ActiveState'])

    def step_4w_wake_on_lan_that_cannot_be_set_is_a_line_not_a_stop(self):
        # The container's root holds no CAP_NET_ADMIN for its veth (which has
        # no Wake-on-LAN anyway): the service says so on joining it and runs on.
        self.machine.run('tolvaned', '--configure', 'WAKEONLAN=1')
        started = len(self.events('service-start'))
        self.machine.run('systemctl', 'restart', 'tolvane.service')
        self.assertTrue(self.wait_event('service-start', started + 1))
        self.assertTrue(wait_for(lambda: re.search('网络接口 eth0 (不支持魔术包唤醒|上开启)|无法在网络接口 eth0 上开启',
                                                   self.service_journal()), 10),
                        self.service_journal()[-2000:])
        self.assertEqual('active', self.show('ActiveState')['ActiveState'])
        self.machine.run('tolvaned', '--configure', 'WAKEONLAN=0')

    def step_5_a_link_out_of_the_writable_folder_is_refused_with_a_clear_line(self):
        outside = self.machine.file('/usr/local/etc/tolvane.ini')
        outside.parent.mkdir(parents=True, exist_ok=True)
        outside.write_bytes(self.machine.file(CONFIG).read_bytes().replace(b'\r\n', b'\n') +
                            b'[SYSTEM]\nCentralIP=10.9.9.9\n')
        self.machine.file(CONFIG).unlink()
        self.machine.file(CONFIG).symlink_to('/usr/local/etc/tolvane.ini')
        shared['outside'] = outside.read_bytes()
        configure = self.machine.run('tolvaned', '--configure', 'ENABLE=1', check=False)
        self.assertNotEqual(0, configure.returncode)
        self.assertIn('符号链接', configure.stdout + configure.stderr)
        self.assertEqual(shared['outside'], outside.read_bytes())
        self.machine.run('systemctl', 'restart', 'tolvane.service')
        failed = self.wait_event('settings-write-failed')
        self.assertTrue(failed, self.audit_lines())
        self.assertIn('/usr/local/etc/tolvane.ini', failed[0][4])
        self.assertIn('符号链接', self.machine.run('journalctl', '--no-pager', '-o', 'cat', '-u', 'tolvane.service',
                                                 'MESSAGE_ID=' + self.settings_failed_id()).stdout)

    def settings_failed_id(self):
        ids = (ROOT / 'linux' / 'daemon' / 'JournalIds.h').read_text()
        return re.search(r'SettingsWriteFailed, "([0-9a-f]{32})"', ids).group(1)

    def step_6_a_command_powers_off_through_logind_naming_its_sender(self):
        # From another address than the stored CentralIP, which cannot be
        # updated: every text names the sender all the same.
        sent = time.monotonic()
        self.room.send(IDENTITY, source=machine.Room.OTHER)
        self.assertPoweredOff(30)
        took = time.monotonic() - sent
        print(f'  power-off: the container ended {took:.1f}s after the frame', flush=True)
        power_off = self.events('power-off')
        self.assertEqual(1, len(power_off), self.audit_lines())
        self.assertIn(machine.Room.OTHER, power_off[0][4])
        self.assertNotIn('10.9.9.9', power_off[0][4])
        self.assertIn('无人登录', self.events('command')[-1][4])
        # The failed write is one line for the outage, not one per command.
        self.assertEqual(1, len(self.events('settings-write-failed')), self.audit_lines())
        self.assertEqual(shared['outside'], self.machine.file('/usr/local/etc/tolvane.ini').read_bytes())
        logind = self.machine.journal('-o', 'cat', '_COMM=systemd-logind')
        self.assertIn(f'中控设备 {machine.Room.OTHER} 要求关闭计算机', logind)
        self.assertIn('System is powering down', logind)

    def step_7_no_sigsys_and_no_eperm_in_the_journal(self):
        # The service's own lines and systemd's about it (a SIGSYS kill shows
        # there as status=31/SYS).
        journal = self.machine.journal('-o', 'cat', '-u', 'tolvane.service')
        self.assertIn('service-start', journal, 'the journal was kept on disk')
        for word in ('SIGSYS', 'status=31/SYS', 'Bad system call', 'EPERM', 'Operation not permitted'):
            self.assertNotIn(word, journal)
        self.assertEqual([], self.events('power-off-refused'))


class PackageLifeAndTray(Boot, unittest.TestCase):
    """Removed, purged and installed again, then a tray in an active seat0
    session is asked for the countdown, which runs out and powers off."""

    def step_1_remove_stops_the_service_and_keeps_the_files(self):
        config = self.machine.file(CONFIG).read_bytes()
        self.machine.run('dpkg', '--remove', 'tolvane')
        self.assertEqual('inactive', self.show('ActiveState')['ActiveState'])
        self.assertFalse(self.machine.file('/usr/sbin/tolvaned').exists())
        self.assertEqual(config, self.machine.file(CONFIG).read_bytes())
        self.assertTrue(self.machine.file(AUDIT).exists())
        self.assertEqual([], self.machine.run('pgrep', '-x', 'tolvaned', check=False).stdout.split())

    def step_2_purge_leaves_nothing(self):
        self.machine.run('dpkg', '--purge', 'tolvane')
        for path in ('/etc/tolvane', '/var/log/tolvane', '/etc/xdg/autostart/tolvane-tray.desktop',
                     '/etc/systemd/system/multi-user.target.wants/tolvane.service'):
            self.assertFalse(self.machine.file(path).exists() or self.machine.file(path).is_symlink(), path)
        self.assertEqual('', self.machine.run('debconf-show', 'tolvane', check=False).stdout.strip())
        self.assertEqual('not-found', self.show('LoadState')['LoadState'])

    def step_3_without_cap_sys_ptrace_the_tray_is_not_recognised_and_it_says_why(self):
        self.install(shared['deb'])
        self.assertEqual('active', self.show('ActiveState')['ActiveState'])
        # As an admin's drop-in that tightens the unit too far would.
        dropin = self.machine.file('/etc/systemd/system/tolvane.service.d/tight.conf')
        dropin.parent.mkdir(parents=True)
        dropin.write_text('[Service]\nCapabilityBoundingSet=~CAP_SYS_PTRACE\n')
        self.machine.run('systemctl', 'daemon-reload')
        self.machine.run('systemctl', 'restart', 'tolvane.service')
        self.machine.run('systemd-run', '--unit=student-tray', '-p', 'PAMName=login', '-p', f'User={machine.USER}',
                         '-p', 'Environment=XDG_SEAT=seat0', '-p', 'Environment=XDG_SESSION_CLASS=user',
                         '-p', 'Environment=XDG_SESSION_TYPE=x11', '-p', 'Environment=QT_QPA_PLATFORM=offscreen',
                         '/usr/bin/tolvane-tray')
        session = wait_for(lambda: self.seat0_session(), 10)
        self.assertTrue(session, self.machine.run('loginctl', 'list-sessions', check=False).stdout)
        said = wait_for(lambda: re.search(r'无法读取 /proc/[0-9]+/exe（Permission denied）', self.service_journal()), 15)
        self.assertTrue(said, self.service_journal())
        self.assertFalse(self.tray_there())
        # The unit as shipped: the tray, trying again, is recognised.
        dropin.unlink()
        self.machine.run('systemctl', 'daemon-reload')
        self.machine.run('systemctl', 'restart', 'tolvane.service')
        self.assertTrue(wait_for(self.tray_there, 15), 'the service never saw the tray:\n' + self.machine.run(
            'journalctl', '--no-pager', '-o', 'cat', '-u', 'student-tray', '-u', 'tolvane', check=False).stdout)

    def step_4_a_tray_in_the_active_seat0_session_gets_the_countdown(self):
        sent = time.monotonic()
        self.room.send(IDENTITY)
        counting = self.wait_event('command')
        self.assertTrue(counting, self.audit_lines())
        self.assertIsNone(self.machine.process.poll(), 'no power-off before the countdown ran out')
        self.assertPoweredOff(40)
        took = time.monotonic() - sent
        print(f'  countdown: the container ended {took:.1f}s after the frame', flush=True)
        self.assertGreaterEqual(took, 9.5)
        self.assertTrue(self.events('prompt-ran-out'), self.audit_lines())
        self.assertIn(machine.Room.SENDER, self.events('power-off')[0][4])

    def seat0_session(self):
        sessions = self.machine.run('loginctl', 'list-sessions', '--no-legend', check=False).stdout.split('\n')
        for line in sessions:
            words = line.split()
            if machine.USER in words and 'seat0' in words:
                props = self.machine.run('loginctl', 'show-session', words[0], check=False).stdout
                if 'Active=yes' in props and 'Class=user' in props:
                    return words[0]
        return None

    def tray_there(self):
        """Whether the service says it has a tray to ask (the room survey)."""
        out = subprocess.run(['ip', 'netns', 'exec', self.room.sender_ns, str(machine.SEND), '--survey',
                              '--to', machine.Room.CONTAINER, '--id', IDENTITY, '--wait', '1', '--json'],
                             capture_output=True, text=True, timeout=30).stdout
        return re.search(r'"tray"\s*:\s*true', out) is not None
