"""tolvane-send in a room of two networks (tests/linux/test_wake.py's): a
frame and a survey leave by every interface or by the one --interface names,
the survey keeps a room file, and --wake --room wakes the file's PCs and
reports which came back. Agents are tolvane-survey-agent; a PC that "wakes"
starts its agent when a packet socket sees its wake-up packet."""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest

from test_wake import LISTENER, PCS, PREFIX, ROOT, SEND, TwoNetworks, address_of, ip

AGENT = ROOT / 'build' / 'native' / 'tests' / 'survey' / 'tolvane-survey-agent'
CONFIG = '[SYSTEM]\r\nCentralID=12345\r\nEnable=1\r\n[COMM]\r\nMulticastRecvPort=8001\r\n'

# Prints "ready", then after SECONDS the number of datagrams that came to the
# group on port 8001.
FRAME_LISTENER = r'''
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('', 8001))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton('231.10.5.84') + socket.inet_aton(sys.argv[1]))
s.settimeout(0.1)
print('ready', flush=True)
count = 0
end = time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    try:
        s.recv(2048)
        count += 1
    except socket.timeout:
        pass
print(count, flush=True)
'''

# A switched-off PC: prints "ready", waits for its wake-up packet (LISTENER's
# test), then prints "woke" and becomes its agent.
WAKER = r'''
import os, socket, struct, sys
mac = bytes.fromhex(sys.argv[1].replace(':', ''))
wanted = b'\xff' * 6 + mac * 16
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0800))
s.bind(('eth0', 0))
print('ready', flush=True)
while True:
    packet = s.recv(2048)[14:]
    if len(packet) >= 28 and packet[9] == 17:
        udp = packet[(packet[0] & 15) * 4:]
        if struct.unpack('!H', udp[2:4])[0] == 9 and udp[8:] == wanted:
            break
print('woke', flush=True)
os.execv(sys.argv[2], sys.argv[2:])
'''


class SendRoom(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not AGENT.exists() or not SEND.exists():
            raise unittest.SkipTest('build the native tree first (scripts/build.sh native)')
        cls.room = TwoNetworks()
        cls.folder = tempfile.TemporaryDirectory(prefix='tolvane-wake-room-')
        cls.config = pathlib.Path(cls.folder.name, 'Config.ini')
        cls.config.write_text(CONFIG)
        try:
            cls.room.start()
        except Exception:
            cls.room.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.room.stop()
        cls.folder.cleanup()

    def setUp(self):
        self.agents = {}
        # Agents answer one survey a second from one address.
        time.sleep(1.1)

    def tearDown(self):
        for agent in self.agents.values():
            agent.kill()
            agent.wait()

    def in_pc(self, pc, *command, **kwargs):
        return subprocess.Popen(['ip', 'netns', 'exec', f'{PREFIX}{pc}', *command], stdout=subprocess.PIPE,
                                text=True, **kwargs)

    # What each PC's agent says of its adapter: pc1's is switched off for wake.
    WAKE = {'pc0': 'ready', 'pc1': 'off'}

    def agent_command(self, pc):
        return [str(AGENT), '--config', str(self.config), '--host', pc, '--listen', address_of(pc), '--adapter',
                f'eth0,{PCS[pc][1]},{self.WAKE[pc]}']

    def start_agent(self, pc):
        agent = self.in_pc(pc, *self.agent_command(pc))
        self.assertEqual(agent.stdout.readline().strip(), 'ready')
        self.agents[pc] = agent

    def stop_agent(self, pc):
        self.agents.pop(pc).kill()

    def survey(self, *args):
        out = self.room.send('--survey', '--wait', '1', '--json', *args)
        self.assertEqual(out.returncode, 0, out.stderr)
        return {a['host']: a['address'] for a in json.loads(out.stdout)['answers']}

    def room_file(self, text=None):
        path = pathlib.Path(self.folder.name, 'room.json')
        if text is not None:
            path.write_text(text)
        elif path.exists():
            path.unlink()
        return path


class EveryInterfaceTest(SendRoom):
    """The sender's multicast route goes out of etha only: without the fan-out
    the PC on the second network would hear nothing."""

    def frames_heard(self, *args):
        listeners = {}
        for pc in PCS:
            listener = self.in_pc(pc, sys.executable, '-c', FRAME_LISTENER, address_of(pc), '1.5')
            self.assertEqual(listener.stdout.readline().strip(), 'ready')
            listeners[pc] = listener
        out = self.room.send(*args, '12345')
        self.assertEqual(out.returncode, 0, out.stderr)
        return out, {pc: int(listener.communicate(timeout=10)[0]) for pc, listener in listeners.items()}

    def test_a_frame_reaches_both_networks_and_interface_picks_one(self):
        out, heard = self.frames_heard('--count', '2')
        self.assertEqual(heard, {'pc0': 2, 'pc1': 2})
        self.assertIn('from etha 10.81.0.1, ethb 10.82.0.1', out.stdout)
        out, heard = self.frames_heard('--interface', '10.82.0.1')
        self.assertEqual(heard, {'pc0': 0, 'pc1': 1})

    def test_a_survey_hears_both_networks_once_each_and_interface_only_its_own(self):
        for pc in PCS:
            self.start_agent(pc)
        out = self.room.send('--survey', '--wait', '1', '--json')
        self.assertEqual(out.returncode, 0, out.stderr)
        report = json.loads(out.stdout)
        self.assertEqual({a['host']: a['address'] for a in report['answers']},
                         {pc: address_of(pc) for pc in PCS})
        self.assertEqual(report['summary']['duplicates'], 0)
        time.sleep(1.1)
        self.assertEqual(self.survey('--interface', '10.82.0.1'), {'pc1': address_of('pc1')})

    def test_an_interface_with_two_addresses_carries_one_copy(self):
        # Each copy is a command of its own to the agents: a second address
        # on an interface must not make a second frame.
        ip('-n', f'{PREFIX}s', 'addr', 'add', '10.81.0.2/16', 'dev', 'etha')
        try:
            out, heard = self.frames_heard()
        finally:
            ip('-n', f'{PREFIX}s', 'addr', 'del', '10.81.0.2/16', 'dev', 'etha')
        self.assertEqual(heard, {'pc0': 1, 'pc1': 1})
        self.assertIn('from etha 10.81.0.1, ethb 10.82.0.1', out.stdout)

    def test_an_interface_address_that_is_not_local_is_refused(self):
        out = self.room.send('--interface', '10.99.0.1', '12345')
        self.assertEqual(out.returncode, 1)
        self.assertIn('--interface 10.99.0.1: bind to 10.99.0.1', out.stderr)


class RoomFileTest(SendRoom):
    def test_the_file_merges_answers_and_keeps_a_pc_that_did_not_answer(self):
        path = self.room_file()
        for pc in PCS:
            self.start_agent(pc)
        out = self.room.send('--survey', '--wait', '1', '--room', str(path))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(f'room file {path}: 2 PCs, 2 new, 2 answered', out.stdout)
        first = {pc['host']: pc for pc in json.loads(path.read_text())['pcs']}
        self.assertEqual(sorted(first), ['pc0', 'pc1'])
        self.assertEqual(first['pc1']['addresses'], [address_of('pc1')])
        self.assertEqual((first['pc1']['platform'], first['pc1']['role'], first['pc1']['version']),
                         ('linux', 'service', 'survey-agent'))
        self.assertRegex(first['pc1']['last_seen'], r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$')
        self.assertEqual(first['pc1']['macs'], [PCS['pc1'][1]])
        self.assertEqual(first['pc1']['wake'], {'state': 'off', 'adapter': 'eth0', 'reason': 'magic packet off',
                                                'since': first['pc1']['last_seen']})
        self.assertEqual(first['pc0']['wake']['state'], 'ready')

        self.stop_agent('pc1')
        time.sleep(1.1)  # a later second for the new last-seen time
        out = self.room.send('--survey', '--wait', '1', '--room', str(path))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn('2 PCs, 0 new, 1 answered, 1 kept as they were', out.stdout)
        second = {pc['host']: pc for pc in json.loads(path.read_text())['pcs']}
        self.assertEqual(second['pc1'], first['pc1'])
        self.assertGreater(second['pc0']['last_seen'], first['pc0']['last_seen'])
        self.assertEqual(sorted(os.listdir(self.folder.name)), ['Config.ini', 'room.json'])  # no temporary file left

    def test_an_answer_in_a_known_pcs_name_from_elsewhere_changes_nothing_and_is_told(self):
        path = self.room_file()
        self.start_agent('pc1')
        out = self.room.send('--survey', '--wait', '1', '--room', str(path))
        self.assertEqual(out.returncode, 0, out.stderr)
        known = json.loads(path.read_text())['pcs']
        # pc1 is switched off; an agent on pc0 calls itself pc1 and tells a
        # group address as its adapter.
        self.stop_agent('pc1')
        time.sleep(1.1)
        forger = self.in_pc('pc0', str(AGENT), '--config', str(self.config), '--host', 'pc1', '--listen',
                            address_of('pc0'), '--adapter', 'eth0,ff:ff:ff:ff:ff:ff,ready')
        self.agents['forger'] = forger
        self.assertEqual(forger.stdout.readline().strip(), 'ready')
        out = self.room.send('--survey', '--wait', '1', '--room', str(path))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(f'not confirmed: pc1 answered from {address_of("pc0")}, neither its address nor with its '
                      'adapter; its entry was kept', out.stdout)
        after = json.loads(path.read_text())['pcs']
        self.assertEqual(after[0].pop('unconfirmed'), [address_of('pc0')])
        self.assertEqual(after, known)
        out = self.room.send('--wake', '--room', str(path))  # the file still reads
        self.assertEqual(out.returncode, 0, out.stderr)

    def test_a_damaged_file_is_refused_with_its_place_and_left_as_it_was(self):
        self.start_agent('pc0')
        good = '{"format": "tolvane-room", "version": 1, "pcs": [{"host": "pc9"}]}'
        cases = [
            ('{"format": "tolvane-room", "version": 1, "pcs": [{"host": "pc9"},]}', 'line 1, column 66'),
            (good.replace('"pc9"}', '"pc9", "macs": ["02:00:00:00:00"]}'), 'pcs[0].macs[0]'),
            (good.replace('1', '2'), 'version 2 is not known here'),
            (good.replace('[{', '{').replace('}]', '}'), 'pcs): expected a list, found an object'),
            (good[:-3], 'the file ends'),
        ]
        for text, place in cases:
            with self.subTest(place=place):
                path = self.room_file(text)
                out = self.room.send('--survey', '--wait', '1', '--room', str(path))
                self.assertEqual(out.returncode, 1, out.stdout)
                self.assertIn(f'room file {path}: ', out.stderr)
                self.assertIn(place, out.stderr)
                self.assertIn('the file was left as it is', out.stderr)
                self.assertEqual(path.read_text(), text)
                self.assertEqual(out.stdout, '')  # refused before it surveyed


class WakeFromRoomTest(SendRoom):
    ROOM = {'format': 'tolvane-room', 'version': 1, 'pcs': [
        {'host': 'pc0', 'addresses': [address_of('pc0')], 'macs': [PCS['pc0'][1]], 'platform': 'linux',
         'role': 'service', 'version': 'survey-agent', 'wake': {'state': 'ready', 'adapter': 'eth0',
                                                                 'since': '2026-12-14T08:00:00Z'},
         'last_seen': '2026-12-15T17:02:11Z'},
        {'host': 'pc1', 'addresses': [address_of('pc1')], 'macs': [PCS['pc1'][1]],
         'wake': {'state': 'off', 'adapter': 'eth0', 'reason': 'magic packet off', 'since': '2026-12-15T16:00:00Z'},
         'last_seen': '2026-12-15T17:02:12Z'}]}

    def packets_seen(self, *args):
        listeners = {}
        for pc, (_, mac) in PCS.items():
            listener = self.in_pc(pc, sys.executable, '-c', LISTENER, mac, '9', '2')
            self.assertEqual(listener.stdout.readline().strip(), 'ready')
            listeners[pc] = listener
        out = self.room.send(*args)
        return out, {pc: len(listener.communicate(timeout=10)[0].split()) for pc, listener in listeners.items()}

    def test_every_pc_of_the_file_or_only_the_named_ones(self):
        path = self.room_file(json.dumps(self.ROOM))
        out, seen = self.packets_seen('--wake', '--room', str(path))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(seen, {'pc0': 6, 'pc1': 6})
        out, seen = self.packets_seen('--wake', '--room', str(path), '--only', 'pc1')
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(seen, {'pc0': 0, 'pc1': 6})
        self.assertIn(f'sent for {PCS["pc1"][1]}', out.stdout)
        self.assertNotIn(PCS['pc0'][1], out.stdout)

    def test_an_unknown_only_name_or_a_missing_file_is_an_error(self):
        path = self.room_file(json.dumps(self.ROOM))
        out = self.room.send('--wake', '--room', str(path), '--only', 'pc1,pc7')
        self.assertEqual(out.returncode, 2)
        self.assertIn('--only pc7: no PC of that name in', out.stderr)
        self.assertIn('(it has: pc0, pc1)', out.stderr)
        self.assertEqual(out.stdout, '')
        out = self.room.send('--wake', '--room', str(path) + '.none')
        self.assertEqual(out.returncode, 1)
        self.assertIn('make one with --survey --room', out.stderr)

    def test_the_report_times_the_pc_that_woke_and_lists_the_one_that_did_not(self):
        path = self.room_file(json.dumps(self.ROOM))
        waker = self.in_pc('pc0', sys.executable, '-c', WAKER, PCS['pc0'][1], *self.agent_command('pc0'))
        self.agents['pc0'] = waker
        self.assertEqual(waker.stdout.readline().strip(), 'ready')
        started = time.monotonic()
        out = self.room.send('--wake', '--room', str(path), '--wait', '5', '--json')
        took = time.monotonic() - started
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(waker.stdout.readline().strip(), 'woke')
        report = json.loads(out.stdout)
        rows = {row['host']: row for row in report['pcs']}
        self.assertTrue(rows['pc0']['back'])
        self.assertEqual(rows['pc0']['address'], address_of('pc0'))
        self.assertGreater(rows['pc0']['after_s'], 0)
        self.assertLess(rows['pc0']['after_s'], 5)
        self.assertFalse(rows['pc1']['back'])
        self.assertEqual(rows['pc1']['readiness'], 'wake off on eth0 (magic packet off) since 2026-12-15')
        self.assertEqual(rows['pc1']['last_seen'], '2026-12-15T17:02:12Z')
        self.assertEqual(report['summary']['text'], '1 of 2 PCs back within 5 s, 1 missing')
        self.assertGreaterEqual(took, 5)  # waited the whole time for pc1
        self.assertIn('wake-up packets, 3 times each', out.stderr)

    def test_survey_the_room_then_wake_it_from_the_file_it_saved(self):
        path = self.room_file()
        for pc in PCS:
            self.start_agent(pc)
        out = self.room.send('--survey', '--wait', '1', '--room', str(path))
        self.assertEqual(out.returncode, 0, out.stderr)
        saved = {pc['host']: pc for pc in json.loads(path.read_text())['pcs']}
        for pc in PCS:  # the room goes off for the night
            self.stop_agent(pc)
        waker = self.in_pc('pc0', sys.executable, '-c', WAKER, PCS['pc0'][1], *self.agent_command('pc0'))
        self.agents['pc0'] = waker
        self.assertEqual(waker.stdout.readline().strip(), 'ready')
        out = self.room.send('--wake', '--room', str(path), '--wait', '4')
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(f'sent for {PCS["pc0"][1]}\nsent for {PCS["pc1"][1]}\n', out.stdout)
        self.assertRegex(out.stdout, r'\npc0 +after \d+\.\d s +10\.81\.0\.10 ')
        since = saved['pc1']['wake']['since'][:10]
        self.assertRegex(out.stdout, rf'\npc1 +missing +- +{saved["pc1"]["last_seen"]} +'
                                     rf'wake off on eth0 \(magic packet off\) since {since}\n')
        self.assertTrue(out.stdout.endswith('1 of 2 PCs back within 4 s, 1 missing\n'), out.stdout)
        self.assertEqual(json.loads(path.read_text())['pcs'], list(saved.values()))  # a wake leaves the file as it is

    def test_the_report_ends_once_every_pc_is_back(self):
        path = self.room_file(json.dumps(self.ROOM))
        self.start_agent('pc1')
        started = time.monotonic()
        out = self.room.send('--wake', '--room', str(path), '--only', 'pc1', '--wait', '30')
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertLess(time.monotonic() - started, 10)
        lines = out.stdout.splitlines()
        self.assertEqual(lines[-1], '1 of 1 PCs back within 30 s')
        self.assertRegex(out.stdout, r'\npc1 +after \d+\.\d s +10\.82\.0\.11 ')


if __name__ == '__main__':
    unittest.main()
