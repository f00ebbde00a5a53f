"""The packages a room is deployed with: msiexec installs, refuses bad
properties, upgrades and removes, under Wine; what each leaves on the PC is
read from the prefix and its registry, and the installed program is run.

Under Wine the firewall stores nothing: the rule's steps are seen by their
exit codes (a failed step fails the package), what they print, and the calls
that Wine's firewall channel names. The service
assertions need the exe's service mode (/install, /uninstall); where the exe
under test has none they are skipped, and the package is installed with
SERVICE=0, which a package without that step would need too."""

from harness import ROOT, E2ETest, config, exe_path
from vocabulary import (AUTOSTART_OFF, ERROR_INVALID_PARAMETER, EVENT_SOURCE_KEY, FIREWALL_ADDED, FIREWALL_REMOVED,
                        FIREWALL_TRACE, SERVICE_AUTO_START, SERVICE_CONNECTED, SERVICE_KEY, UNKNOWN_SWITCH,
                        autostart_value, build_package, cancel_prompt, firewall_calls, firewall_rule_added,
                        installed_folder, installed_products, msiexec, registry_dword, registry_value,
                        service_mode_built, service_running, wait_logged, wait_prompt)

ROOM = ('CENTRALID=12345', 'PORT=8002')
NO_SERVICE_MODE = 'the exe under test has no service mode (/install)'


def printed(out):
    """What the package's steps printed (they inherit msiexec's output)."""
    return out.stdout.decode('gbk', errors='replace')


class Packages(E2ETest):
    def installing_agent(self):
        """A fresh PC; the session held open, as services end with it. Returns
        the agent, whether the exe has a service mode, and the properties that
        every install adds for that."""
        agent = self.agent(config=None)
        agent.hold_session()
        service = service_mode_built(agent)
        return agent, service, () if service else ('SERVICE=0',)

    def install(self, agent, package, *properties):
        out = msiexec(agent, '/i', package, *properties, winedebug=FIREWALL_TRACE)
        self.assertEqual(out.returncode, 0, printed(out))
        return out

    def assert_nothing_installed(self, agent):
        _, folder = installed_folder(agent)
        self.assertFalse(folder.exists(), sorted(p.name for p in folder.iterdir()) if folder.exists() else '')
        self.assertEqual(installed_products(agent), [])
        self.assertIsNone(autostart_value(agent))
        self.assertIsNone(registry_value(agent, EVENT_SOURCE_KEY, 'EventMessageFile'))

    def test_silent_install_for_a_room_is_obeyed_on_its_port(self):
        agent, service, extra = self.installing_agent()
        out = self.install(agent, exe_path(agent.arch, 'msi'), *ROOM, 'HYBRIDSHUTDOWN=1', *extra)

        where, folder = installed_folder(agent)
        exe = f'{where}\\tolvane.exe'
        # The service, once started, writes its trail beside Config.ini.
        trail = ['Tolvane.log'] if service else []
        self.assertEqual(sorted(p.name for p in folder.iterdir()),
                         sorted(['Config.ini', 'README.txt', 'tolvane-send.exe', 'tolvane.exe'] + trail))
        self.assertEqual((folder / 'tolvane.exe').read_bytes(), exe_path(agent.arch, 'tolvane').read_bytes())
        self.assertEqual((folder / 'README.txt').read_bytes(), (ROOT / 'README.md').read_bytes())
        agent.dir, agent.port = folder, 8002
        self.assertEqual(agent.read_config(), {
            'SYSTEM': {'CentralID': '12345', 'Enable': '1', 'AutoShutDown': '0', 'AutoStart': '1',
                       'HybridShutdown': '1'},
            'COMM': {'MulticastRecvPort': '8002'}})
        self.assertEqual(autostart_value(agent), f'"{exe}"')
        self.assertEqual(registry_value(agent, EVENT_SOURCE_KEY, 'EventMessageFile'), exe)
        self.assertIn(FIREWALL_ADDED.format(8002, exe), printed(out))
        # /configure PORT= asks for a rule to move to the port (none here), then the rule is made.
        self.assertEqual(firewall_calls(out), [('rules.Item', 'L"Tolvane"')] + firewall_rule_added(8002, exe))
        with self.subTest('the service runs'):
            if not service:
                self.skipTest(NO_SERVICE_MODE)
            self.assertTrue(service_running(agent))
            self.assertEqual(registry_value(agent, SERVICE_KEY, 'ImagePath'), f'"{exe}" /service')
            # And at every boot, not only now.
            self.assertEqual(registry_dword(agent, SERVICE_KEY, 'Start'), SERVICE_AUTO_START)

        agent.start()
        if service:
            # Until the tray program is the service's face, nobody could cancel.
            wait_logged(agent, SERVICE_CONNECTED)
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)

    def test_refused_property_fails_the_install_says_why_and_leaves_nothing(self):
        agent, _, extra = self.installing_agent()
        log = agent.root / 'msi.log'
        # The words a refusal names, as they reach the property check.
        cases = ['CENTRALID=12a45', 'CENTRALID=12345678901', 'CENTRALID=-5', 'PORT=0', 'PORT=70000', 'PORT=80x',
                 'ENABLE=2', 'AUTOSHUTDOWN=yes', 'AUTOSTART=01', 'HYBRIDSHUTDOWN=2']
        for bad in cases:
            with self.subTest(bad):
                out = msiexec(agent, '/i', exe_path(agent.arch, 'msi'), 'CENTRALID=12345', bad, *extra, log=log)
                self.assertNotEqual(out.returncode, 0, printed(out))
                self.assert_nothing_installed(agent)
                self.assertIn(f'“{bad}”无效', log.read_bytes().decode('gbk', errors='replace'))

    def test_upgrade_keeps_config_and_audit_file(self):
        agent, service, extra = self.installing_agent()
        self.install(agent, exe_path(agent.arch, 'msi'), *ROOM, *extra)
        where, folder = installed_folder(agent)
        [version] = installed_products(agent)
        # The admin changed settings since, and the agent has written its trail.
        settings = ('[SYSTEM]\r\n; bound by the admin\r\nCentralID=12345\r\nCentralIP=10.0.0.7\r\nEnable=1\r\n'
                    'AutoShutDown=1\r\nAutoStart=1\r\n[COMM]\r\nMulticastRecvPort=8002\r\n[AUDIT]\r\nMaxBytes=4096\r\n'
                    ).encode('gbk')
        trail = '2026-12-15 09:05:07\tstart\t\t\t版本 1.0\t\r\n'.encode('gbk')
        (folder / 'Config.ini').write_bytes(settings)
        (folder / 'Tolvane.log').write_bytes(trail)
        major, minor, patch = map(int, version.split('.'))
        newer = build_package(agent, f'{major}.{minor}.{patch + 1}')

        with self.subTest('a refused property leaves the older version as it was'):
            out = msiexec(agent, '/i', newer, 'PORT=0', *extra)
            self.assertNotEqual(out.returncode, 0, printed(out))
            self.assertEqual(installed_products(agent), [version])
            self.assertTrue((folder / 'tolvane.exe').exists())
            self.assertEqual((folder / 'Config.ini').read_bytes(), settings)
            self.assertEqual(autostart_value(agent), f'"{where}\\tolvane.exe"')

        out = self.install(agent, newer, *extra)
        self.assertEqual(installed_products(agent), [f'{major}.{minor}.{patch + 1}'])
        self.assertEqual((folder / 'Config.ini').read_bytes(), settings)
        # Kept: the service only adds the lines of its stop (and start).
        self.assertTrue((folder / 'Tolvane.log').read_bytes().startswith(trail))
        # The older version's removal took them; the newer one set them again,
        # the rule on the port the kept file holds.
        exe = f'{where}\\tolvane.exe'
        self.assertEqual(autostart_value(agent), f'"{exe}"')
        self.assertIn(FIREWALL_ADDED.format(8002, exe), printed(out))
        # The older version's rule is asked for (and would be removed) before the new one is made.
        self.assertEqual(firewall_calls(out), [('rules.Item', 'L"Tolvane"')] + firewall_rule_added(8002, exe))
        with self.subTest('the service runs'):
            if not service:
                self.skipTest(NO_SERVICE_MODE)
            self.assertTrue(service_running(agent))

    def test_removal_takes_everything_but_config_and_audit_file(self):
        agent, service, extra = self.installing_agent()
        package = exe_path(agent.arch, 'msi')
        self.install(agent, package, *ROOM, *extra)
        _, folder = installed_folder(agent)
        settings = (folder / 'Config.ini').read_bytes()
        trail = '2026-12-15 09:05:07\tstart\t\t\t版本 1.0\t\r\n'.encode('gbk')
        (folder / 'Tolvane.log').write_bytes(trail)

        out = msiexec(agent, '/x', package, winedebug=FIREWALL_TRACE)
        self.assertEqual(out.returncode, 0, printed(out))
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ['Config.ini', 'Tolvane.log'])
        self.assertEqual((folder / 'Config.ini').read_bytes(), settings)
        # Kept: the service only adds the lines of its stop (and start).
        self.assertTrue((folder / 'Tolvane.log').read_bytes().startswith(trail))
        self.assertEqual(installed_products(agent), [])
        self.assertIsNone(autostart_value(agent))
        self.assertIsNone(registry_value(agent, EVENT_SOURCE_KEY, 'EventMessageFile'))
        self.assertIn(FIREWALL_REMOVED, printed(out))
        # Wine finds no rule to remove: the removal asks for it and stops there.
        self.assertEqual(firewall_calls(out), [('rules.Item', 'L"Tolvane"')])
        with self.subTest('the service is gone'):
            if not service:
                self.skipTest(NO_SERVICE_MODE)
            self.assertFalse(service_running(agent))
            self.assertIsNone(registry_value(agent, SERVICE_KEY, 'ImagePath'))


class InstallerSwitches(E2ETest):
    def test_each_switch_answers_with_its_status_and_ends(self):
        agent = self.agent(config=None)
        exe = r'C:\Tolvane\tolvane.exe'
        cases = [
            # (arguments, exit code, printed text, Config.ini afterwards)
            (['/firewall-add'], ERROR_INVALID_PARAMETER, 'MulticastRecvPort', b''),
            (['/configure', 'PORT=8003', 'CENTRALID=12a45'], ERROR_INVALID_PARAMETER, '“CENTRALID=12a45”无效', b''),
            # No Run value to remove on this PC: nothing left to do is done.
            (['/configure', 'AUTOSTART=0'], 0, AUTOSTART_OFF, None),
            (['/configure', 'PORT=8003'], 0, r'C:\Tolvane\Config.ini', None),
            (['/firewall-add'], 0, FIREWALL_ADDED.format(8003, exe), None),
            (['/firewall-add', '8004'], 0, FIREWALL_ADDED.format(8004, exe), None),
            (['/firewall-add', '8004x'], ERROR_INVALID_PARAMETER, '8004x', None),
            (['/firewall-remove'], 0, FIREWALL_REMOVED, None),
            (['/firewall-remove'], 0, FIREWALL_REMOVED, None),
            # An installer calling a switch this version lacks must not wait on an agent.
            (['/no-such-switch'], ERROR_INVALID_PARAMETER, UNKNOWN_SWITCH.format('/no-such-switch'), None),
        ]
        for args, status, text, config_after in cases:
            with self.subTest(' '.join(args)):
                out = agent.wine(agent.dir / 'tolvane.exe', *args, timeout=30)
                self.assertEqual(out.returncode, status)
                self.assertIn(text, printed(out))
                if config_after is not None:
                    self.assertEqual(agent.config_bytes(), config_after)
        self.assertEqual(agent.read_config()['COMM'], {'MulticastRecvPort': '8003'})
        self.assertEqual(agent.read_config()['SYSTEM']['AutoStart'], '0')
        self.assertIsNone(autostart_value(agent))

    def test_a_hand_written_config_is_read_as_the_agent_reads_it(self):
        """AutoStart=2 is off, as the settings form shows it; a port written
        with leading zeros is the port the receiver listens on."""
        exe = r'C:\Tolvane\tolvane.exe'
        agent = self.agent(config=config(AutoStart=2).replace('MulticastRecvPort=8001', 'MulticastRecvPort=008003'))
        before = agent.config_bytes()
        with self.subTest('/configure'):
            out = agent.wine(agent.dir / 'tolvane.exe', '/configure', timeout=30)
            self.assertEqual(out.returncode, 0)
            self.assertIn(AUTOSTART_OFF, printed(out))
            self.assertIsNone(autostart_value(agent))
            self.assertEqual(agent.config_bytes(), before)
        with self.subTest('/firewall-add'):
            out = agent.wine(agent.dir / 'tolvane.exe', '/firewall-add', timeout=30)
            self.assertEqual(out.returncode, 0)
            self.assertIn(FIREWALL_ADDED.format(8003, exe), printed(out))
