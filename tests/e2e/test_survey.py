"""The room survey against the real tolvane.exe: the tray program and the
service each answer `tolvane-send --survey` once, with the right fields, write
one row "收到 X 的查询" and no refusal or audit line, and stay silent with
[SURVEY] Answer=0. The survey comes from the room's sender address."""

import json
import os
import socket
import subprocess
import time

from harness import BUILD, GROUP, E2ETest, config, exe_path, room, wait_until
from test_service_mode import ServiceTest
from vocabulary import audit_lines, log_texts, wait_logged

QUERY_ROW = f'收到 {room.ADDRESS} 的查询'


def survey(agent, *args, wait=2):
    out = subprocess.run([str(exe_path(agent.arch, 'send')), '--survey', '--port', str(agent.port), '--wait',
                          str(wait), '--json', *args], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def quiet_trail(test, agent, rows_before, lines_before):
    """Since the marks: rows only of the query, no refusal, no audit line."""
    rows = log_texts(agent)[rows_before:]
    test.assertTrue(rows, 'no row at all')
    test.assertEqual(set(rows), {QUERY_ROW}, rows)
    time.sleep(2)  # refusals are written held back; none may come
    test.assertEqual(audit_lines(agent)[lines_before:], [])


class SurveyTray(E2ETest):
    def test_the_tray_program_answers_once_with_its_facts(self):
        agent = self.agent(config=config(CentralID=12345, AutoShutDown=1)).start()
        rows, lines = len(log_texts(agent)), len(audit_lines(agent))
        report = survey(agent, '--id', '12345')
        self.assertEqual(len(report['answers']), 1, report)
        answer = report['answers'][0]
        self.assertEqual(answer['address'], room.ADDRESS)
        self.assertEqual((answer['platform'], answer['role']), ('windows', 'tray'))
        self.assertTrue(answer['listening'])
        self.assertIs(answer['would_obey'], True)
        self.assertIsNone(answer['why_not'])
        self.assertIs(answer['at_once'], True)
        self.assertIsNone(answer['tray'])  # a tray program is its own countdown
        self.assertIsNone(answer['last_command'])
        self.assertTrue(answer['host'])
        self.assertRegex(answer['version'], r'^\d+\.\d+\.\d+\.\d+$')
        # Wine stores no adapter settings: the agent cannot tell whether it would wake.
        self.assertEqual(report['summary']['text'], '1 answered: 1 would obey 12345; 1 not ready to wake (1 unknown)')
        wait_logged(agent, QUERY_ROW)
        quiet_trail(self, agent, rows, lines)
        # The three copies made one row.
        self.assertEqual(log_texts(agent)[rows:].count(QUERY_ROW), 1)

    def test_why_not_and_the_last_command(self):
        agent = self.agent(config=config(CentralID=12345, Enable=0)).start()
        agent.send('12345')  # refused: consent is off
        wait_logged(agent, '未选中')
        time.sleep(1.1)
        report = survey(agent, '--id', '12345')
        answer = report['answers'][0]
        self.assertIs(answer['would_obey'], False)
        self.assertEqual(answer['why_not'], 'consent off')
        self.assertEqual(answer['last_command']['outcome'], 'refused')
        self.assertLess(abs(answer['last_command']['time'] - time.time()), 30)
        time.sleep(1.1)
        report = survey(agent, '--id', '54321')
        self.assertEqual(report['answers'][0]['why_not'], 'another identity')
        self.assertEqual(report['summary']['text'],
                         '1 answered: 0 would obey 54321, 1 bound to another unit; 1 not ready to wake (1 unknown)')
        # Without --id it tells only that it is bound, never to what.
        time.sleep(1.1)
        report = survey(agent)
        self.assertIs(report['answers'][0]['bound'], True)
        self.assertIsNone(report['answers'][0]['would_obey'])
        self.assertNotIn('12345', json.dumps(report))

    def test_the_windows_sender_surveys_too(self):
        agent = self.agent(config=config(CentralID=12345)).start()
        out = agent.wine(BUILD / agent.arch / 'tools' / 'tolvane-send.exe', '--survey', '--port', str(agent.port),
                         '--wait', '2', '--id', '12345')
        self.assertEqual(out.returncode, 0, out.stderr)
        lines = out.stdout.decode(errors='replace').splitlines()
        self.assertEqual(lines[-1].strip(), '1 answered: 1 would obey 12345; 1 not ready to wake (1 unknown)', lines)
        self.assertEqual(lines[2].split()[1], room.ADDRESS, lines)

    def test_the_windows_sender_keeps_a_room_file_and_leaves_a_damaged_one(self):
        agent = self.agent(config=config(CentralID=12345)).start()
        send = BUILD / agent.arch / 'tools' / 'tolvane-send.exe'
        path = agent.dir / 'room.json'
        windows_path = 'C:\\Tolvane\\room.json'  # agent.dir
        damaged = '{"format": "tolvane-room", "version": 1, "pcs": [{"host": "pc-old", "macs": ["02:00"]}]}'
        path.write_text(damaged)
        out = agent.wine(send, '--survey', '--port', str(agent.port), '--wait', '1', '--room', windows_path)
        self.assertEqual(out.returncode, 1, out.stdout)
        self.assertIn(b'(pcs[0].macs[0]): expected an adapter', out.stderr)
        self.assertEqual(path.read_text(), damaged)

        path.write_text(damaged.replace('"02:00"', '"02:00:00:00:00:09"'))
        for _ in range(2):  # the second save replaces the first
            time.sleep(1.1)
            out = agent.wine(send, '--survey', '--port', str(agent.port), '--wait', '2', '--room', windows_path)
            self.assertEqual(out.returncode, 0, out.stderr)
        pcs = {pc['host']: pc for pc in json.loads(path.read_text())['pcs']}
        self.assertEqual(pcs['pc-old']['macs'], ['02:00:00:00:00:09'])
        self.assertEqual(pcs['pc-old']['last_seen'], '')
        tray = [pc for host, pc in pcs.items() if host != 'pc-old']
        self.assertEqual(len(tray), 1, pcs)
        self.assertEqual((tray[0]['platform'], tray[0]['role']), ('windows', 'tray'))
        self.assertIn(room.ADDRESS, tray[0]['addresses'])  # the addresses it listens on
        self.assertEqual(sorted(os.listdir(agent.dir)).count('room.json'), 1)
        self.assertFalse([name for name in os.listdir(agent.dir) if name.endswith('.tmp')])

    def test_answer_zero_is_silent_but_logged(self):
        text = config(CentralID=12345) + '[SURVEY]\nAnswer=0\n'
        agent = self.agent(config=text).start()
        rows, lines = len(log_texts(agent)), len(audit_lines(agent))
        report = survey(agent, '--id', '12345')
        self.assertEqual(report['answers'], [])
        wait_logged(agent, QUERY_ROW)
        quiet_trail(self, agent, rows, lines)

    def test_only_senders_the_allow_list_lets_in_get_answers(self):
        agent = self.agent(config=config(CentralID=12345, AllowedSenders='10.99.0.8, 10.1.0.0/16')).start()
        rows = len(log_texts(agent))
        self.assertEqual(survey(agent, '--id', '12345')['answers'], [])
        wait_logged(agent, QUERY_ROW)
        self.assertEqual(log_texts(agent)[rows:].count(QUERY_ROW), 1)
        # Read afresh for each request, as for each frame.
        (agent.dir / 'Config.ini').write_bytes(
            config(CentralID=12345, AllowedSenders=f'10.1.0.0/16 {room.ADDRESS}').encode('gbk'))
        time.sleep(1.1)
        report = survey(agent, '--id', '12345')
        self.assertEqual([a['address'] for a in report['answers']], [room.ADDRESS])

    def test_a_flood_gets_one_answer_a_second_none_larger_than_a_request(self):
        agent = self.agent(config=config(CentralID=12345)).start()
        request_size = 176
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        s.setblocking(False)
        answers, sizes = 0, set()
        start = time.monotonic()
        sent = 0
        while time.monotonic() - start < 4:
            if time.monotonic() - start < 3 and sent < (time.monotonic() - start) * 100:
                data = bytearray(request_size)
                data[0:6] = b'TVSYQ\x01'
                data[8:16] = os.urandom(8)
                data[174] = (sum(data[4:174]) + 1) % 256
                s.sendto(bytes(data), (GROUP, agent.port))
                sent += 1
            try:
                data, _ = s.recvfrom(2048)
                answers += 1
                sizes.add(len(data))
            except BlockingIOError:
                time.sleep(0.002)
        s.close()
        self.assertGreater(sent, 250)
        self.assertGreaterEqual(answers, 2)
        self.assertLessEqual(answers, 4)
        self.assertLessEqual(max(sizes), request_size)


# A second adapter in the room with a hardware address of its own (the room's
# loopback has none), and where Windows keeps the wake settings.
WAKE_MAC = '02:00:5e:10:00:01'
WAKE_ADDRESS = '10.98.0.2'
ADAPTER_CLASS_KEY = r'HKLM\SYSTEM\CurrentControlSet\Control\Class\{4d36e972-e325-11ce-bfc1-08002be10318}'
POWER_KEY = r'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Power'
WAKE_READY, WAKE_OFF = 1, 2
REASON_NONE, REASON_MAGIC_OFF, REASON_QUERY_FAILED, REASON_DEVICE_WAKE_OFF, REASON_FAST_STARTUP = 0, 3, 5, 6, 7
TOGGLE_OFF, TOGGLE_ON = 1, 2


def wake_answer(agent):
    """A version 2 request straight to the agent: its Fast Startup byte, and
    per listening address its adapter as (MAC, wake, reason); (None, {})
    when no answer came."""
    data = bytearray(384)
    data[0:6] = b'TVSYQ\x02'
    data[8:16] = os.urandom(8)
    data[382] = (sum(data[4:382]) + 1) % 256
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(3)
        s.sendto(bytes(data), (room.ADDRESS, agent.port))
        try:
            answer, _ = s.recvfrom(2048)
        except socket.timeout:
            return None, {}
    assert len(answer) == 384 and answer[4:6] == b'A\x02', answer[:8]
    adapters = {}
    for i in range(answer[36]):
        address = socket.inet_ntoa(answer[40 + 4 * i:44 + 4 * i])
        block = answer[176 + 24 * i:200 + 24 * i]
        adapters[address] = (':'.join(f'{b:02x}' for b in block[0:6]), block[6], block[7])
    return answer[168], adapters


class SurveyWake(E2ETest):
    def setUp(self):
        super().setUp()
        steps = [['ip', 'link', 'add', 'twake0', 'type', 'veth', 'peer', 'name', 'twake1'],
                 ['ip', 'link', 'set', 'twake0', 'address', WAKE_MAC],
                 ['ip', 'link', 'set', 'twake0', 'multicast', 'on', 'up'],
                 ['ip', 'link', 'set', 'twake1', 'up'],
                 ['ip', 'addr', 'add', f'{WAKE_ADDRESS}/24', 'dev', 'twake0']]
        self.addCleanup(subprocess.run, ['ip', 'link', 'del', 'twake0'], capture_output=True)
        for step in steps:
            subprocess.run(step, check=True, capture_output=True)

    def reg(self, agent, *args):
        out = agent.wine('reg', *args, '/f')
        self.assertEqual(out.returncode, 0, out.stderr)

    def test_the_answer_carries_each_adapters_mac_and_readiness(self):
        agent = self.agent(config=config(CentralID=12345)).start()
        wait_until(lambda: WAKE_ADDRESS in wake_answer(agent)[1], timeout=20, interval=1.1,
                   what='the second adapter joined')
        # No settings key names the adapter: its MAC, and "the system would not tell".
        time.sleep(1.1)
        self.assertEqual(wake_answer(agent)[1][WAKE_ADDRESS], (WAKE_MAC, 0, REASON_QUERY_FAILED))

        guid = agent.drive('adapter', WAKE_MAC)
        key = ADAPTER_CLASS_KEY + r'\0001'
        self.reg(agent, 'add', key, '/v', 'NetCfgInstanceId', '/d', guid)
        cases = [  # (registry changes, HybridShutdown, Fast Startup byte, expected (wake, reason))
            ([('*WakeOnMagicPacket', 'REG_SZ', '1')], 0, TOGGLE_OFF, (WAKE_READY, REASON_NONE)),
            ([('*WakeOnMagicPacket', 'REG_SZ', '0')], 0, TOGGLE_OFF, (WAKE_OFF, REASON_MAGIC_OFF)),
            ([('*WakeOnMagicPacket', 'REG_SZ', '1'), ('PnPCapabilities', 'REG_DWORD', '24')], 0, TOGGLE_OFF,
             (WAKE_OFF, REASON_DEVICE_WAKE_OFF)),
            ([('PnPCapabilities', 'REG_DWORD', '0'), ('HiberbootEnabled', 'REG_DWORD', '1')], 0, TOGGLE_ON,
             (WAKE_READY, REASON_NONE)),
            ([], 1, TOGGLE_ON, (WAKE_OFF, REASON_FAST_STARTUP)),
        ]
        for changes, hybrid, fast_startup, expected in cases:
            for name, kind, value in changes:
                self.reg(agent, 'add', POWER_KEY if name == 'HiberbootEnabled' else key, '/v', name, '/t', kind,
                         '/d', value)
            (agent.dir / 'Config.ini').write_bytes(config(CentralID=12345, HybridShutdown=hybrid).encode('gbk'))
            time.sleep(1.1)  # one answer a second to a source address
            startup, adapters = wake_answer(agent)
            with self.subTest(changes=changes, hybrid=hybrid):
                self.assertEqual(startup, fast_startup)
                self.assertEqual(adapters[WAKE_ADDRESS], (WAKE_MAC, *expected))


class SurveyService(ServiceTest):
    def test_the_service_answers_and_says_whether_a_tray_is_there(self):
        agent = self.installed(0)
        lines = len(audit_lines(agent))
        report = survey(agent, '--id', '12345')
        self.assertEqual(len(report['answers']), 1, report)
        answer = report['answers'][0]
        self.assertEqual((answer['platform'], answer['role']), ('windows', 'service'))
        self.assertIs(answer['would_obey'], True)
        self.assertIs(answer['at_once'], False)
        self.assertIs(answer['tray'], False)
        time.sleep(2)
        self.assertEqual([c for c in audit_lines(agent)[lines:] if c[1] == 'refused'], [])

        # With the tray program at the console, the service still answers
        # alone (the tray stands by) and says a tray is there.
        agent.start()
        rows = len(log_texts(agent))
        time.sleep(1.1)
        report = survey(agent, '--id', '12345')
        self.assertEqual([(a['role'], a['tray']) for a in report['answers']], [('service', True)])
        wait_logged(agent, QUERY_ROW)
        self.assertEqual(log_texts(agent)[rows:].count(QUERY_ROW), 1)
