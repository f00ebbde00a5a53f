"""The room survey on a room of PCs: each agent in a network namespace of its
own on one bridge, as PCs are on a switch, and the survey sent from one more.
The agents are tolvane-survey-agent (the agents' own responder behind a
socket, light enough for many) in one room and the real tolvaned in another.

The runner is already in a private network namespace; the namespaces made
here hang off it and go when the tests end."""

import json
import os
import pathlib
import secrets
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import harness

ROOT = pathlib.Path(__file__).resolve().parents[2]
AGENT = ROOT / 'build' / 'native' / 'tests' / 'survey' / 'tolvane-survey-agent'
SEND = ROOT / 'build' / 'native' / 'tools' / 'tolvane-send'
TOLVANED = ROOT / 'build' / 'native' / 'linux' / 'bin' / 'tolvaned'
GROUP = '231.10.5.84'
PORT = 8001
SUBNET = '10.78'  # the room's addresses: 10.78.0.1 the surveyor, agents from 10.78.0.10
ROOM_SIZE = 60
PREFIX = f'tvsv{os.getpid()}'

# Which agents are set up how: index -> the Config.ini text. The rest are
# bound to 12345 with consent on.
CONSENT_OFF = {3, 17, 41}
OTHER_UNIT = {5, 29}
UNBOUND = {11}
SILENT = {8, 50}  # [SURVEY] Answer=0
# [SYSTEM] AllowedSenders: a list without the surveyor, and one with it.
LIST_ELSEWHERE = {23, 47}
LIST_WITH_SURVEYOR = {14}
QUIET = SILENT | LIST_ELSEWHERE
AT_ONCE = {2, 33}
WAKE_ON_LAN = {7, 40}  # [SYSTEM] WakeOnLan=1: on a veth there is nothing to turn on


def config_text(i):
    identity = '' if i in UNBOUND else '54321' if i in OTHER_UNIT else '12345'
    lines = ['[SYSTEM]', f'CentralID={identity}', f'Enable={0 if i in CONSENT_OFF else 1}',
             f'AutoShutDown={1 if i in AT_ONCE else 0}']
    if i in LIST_ELSEWHERE:
        lines.append('AllowedSenders=10.78.0.2, 10.77.0.0/16')
    if i in LIST_WITH_SURVEYOR:
        lines.append(f'AllowedSenders=10.1.2.3 {SUBNET}.0.0/24')
    if i in WAKE_ON_LAN:
        lines.append('WakeOnLan=1')
    if i in SILENT:
        lines += ['[SURVEY]', 'Answer=0']
    lines += ['[COMM]', f'MulticastRecvPort={PORT}']
    return '\r\n'.join(lines) + '\r\n'


def address_of(i):
    return f'{SUBNET}.{i // 200}.{10 + i % 200}'


def ip(*args):
    subprocess.run(['ip', *args], check=True, capture_output=True, text=True)


def request_bytes(nonce, identity=''):
    """A survey request as core/SurveyMessage.h lays it out."""
    data = bytearray(176)
    data[0:6] = b'TVSYQ\x01'
    data[8:16] = nonce
    data[16] = len(identity)
    data[17:17 + len(identity)] = identity.encode()
    data[174] = (sum(data[4:174]) + 1) % 256
    return bytes(data)


class Room:
    """A bridge, a surveyor namespace and one namespace per agent."""

    def __init__(self, size):
        self.size = size
        self.namespaces = []
        self.agents = []
        self.folder = tempfile.TemporaryDirectory(prefix='tolvane-survey-')

    def add_namespace(self, name, address):
        ip('netns', 'add', name)
        self.namespaces.append(name)
        ip('link', 'add', f'{name}h', 'type', 'veth', 'peer', 'name', 'eth0', 'netns', name)
        ip('link', 'set', f'{name}h', 'master', f'{PREFIX}br', 'up')
        for step in (['link', 'set', 'lo', 'up'], ['link', 'set', 'eth0', 'up'],
                     ['addr', 'add', f'{address}/16', 'dev', 'eth0'],
                     ['route', 'add', '224.0.0.0/4', 'dev', 'eth0']):
            ip('-n', name, *step)

    def start(self):
        ip('link', 'add', f'{PREFIX}br', 'type', 'bridge', 'mcast_snooping', '0')
        ip('link', 'set', f'{PREFIX}br', 'up')
        self.add_namespace(f'{PREFIX}s', f'{SUBNET}.0.1')
        for i in range(self.size):
            name = f'{PREFIX}a{i}'
            self.add_namespace(name, address_of(i))
            config = pathlib.Path(self.folder.name, f'{i}.ini')
            config.write_text(config_text(i))
            out = open(pathlib.Path(self.folder.name, f'{i}.out'), 'w')
            agent = subprocess.Popen(['ip', 'netns', 'exec', name, *self.agent_command(i, config)], stdout=out,
                                     stderr=subprocess.STDOUT, env=self.agent_env())
            self.agents.append(agent)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if all(self.ready(i) for i in range(self.size)):
                return
            time.sleep(0.1)
        late = [i for i in range(self.size) if not self.ready(i)]
        raise RuntimeError(f'{len(late)} agents did not start; agent {late[0]}: {self.agent_output(late[0])!r}')

    def agent_command(self, i, config):
        return [str(AGENT), '--config', str(config), '--host', f'pc-{i:02d}', '--listen', address_of(i)]

    def agent_env(self):
        return None

    def ready(self, i):
        return self.agent_output(i).startswith('ready')

    def agent_output(self, i):
        return pathlib.Path(self.folder.name, f'{i}.out').read_text()

    def survey(self, *args):
        out = subprocess.run(['ip', 'netns', 'exec', f'{PREFIX}s', str(SEND), '--survey', *args],
                             capture_output=True, text=True, timeout=60)
        return out

    def in_surveyor(self, *command, timeout=60):
        return subprocess.run(['ip', 'netns', 'exec', f'{PREFIX}s', *command], capture_output=True, text=True,
                              timeout=timeout)

    def stop(self):
        for agent in self.agents:
            agent.terminate()
        for agent in self.agents:
            try:
                agent.wait(timeout=5)
            except subprocess.TimeoutExpired:
                agent.kill()
        for name in self.namespaces:
            subprocess.run(['ip', 'netns', 'del', name], capture_output=True)
        subprocess.run(['ip', 'link', 'del', f'{PREFIX}br'], capture_output=True)
        self.folder.cleanup()


class TolvanedRoom(Room):
    """The same room with tolvaned on each PC. They share one bus and logind
    stand-in (a unix socket reaches across network namespaces); each has a
    host name of its own (unshare -u) and its own Config.ini, log and socket."""

    def start(self):
        self.bus = harness.Bus(self.folder.name)
        self.logind = harness.Logind(self.bus, self.folder.name)
        super().start()

    def agent_command(self, i, config):
        folder = pathlib.Path(self.folder.name, f'pc{i}')
        folder.mkdir()
        return ['unshare', '-u', 'sh', '-c', f'hostname pc-{i:02d} && exec "$@"', 'sh', str(TOLVANED), '--config',
                str(config), '--socket', str(folder / 'tray.sock'), '--log-dir', str(folder)]

    def agent_env(self):
        return self.bus.env()

    def ready(self, i):
        audit = pathlib.Path(self.folder.name, f'pc{i}', 'Tolvane.log')
        return audit.exists() and '\tlistening\t' in audit.read_text(errors='replace')

    def stop(self):
        for agent in self.agents:
            agent.terminate()
        for thing in ('logind', 'bus'):
            if hasattr(self, thing):
                getattr(self, thing).stop()
        super().stop()


# Counts the answers a flood of requests from one address gets, each request
# with its own nonce; prints "sent N answers M largest L".
FLOOD = r'''
import os, socket, sys, time
target, seconds, rate = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
def request(nonce):
    data = bytearray(176)
    data[0:6] = b'TVSYQ\x01'
    data[8:16] = nonce
    data[174] = (sum(data[4:174]) + 1) % 256
    return bytes(data)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
s.setblocking(False)
sent = answers = largest = 0
start = time.monotonic()
while time.monotonic() - start < seconds + 1:
    if time.monotonic() - start < seconds and sent < (time.monotonic() - start) * rate:
        s.sendto(request(os.urandom(8)), (target, 8001))
        sent += 1
    try:
        data, _ = s.recvfrom(2048)
        answers += 1
        largest = max(largest, len(data))
    except BlockingIOError:
        time.sleep(0.001)
print('sent', sent, 'answers', answers, 'largest', largest)
'''



def flood_counts(test, out):
    """FLOOD's counts (sent, answers, largest) from its run, which must
    have ended well."""
    test.assertEqual(out.returncode, 0, out.stderr)
    words = out.stdout.split()
    return int(words[1]), int(words[3]), int(words[5])


def check_one_answer_a_second(test, out):
    """A 3 s flood of 200 requests a second from one address."""
    sent, answers, largest = flood_counts(test, out)
    test.assertGreater(sent, 400)
    test.assertGreaterEqual(answers, 3)
    test.assertLessEqual(answers, 4)  # 3 s of requests: the pause can end once more at the last edge
    test.assertLessEqual(largest, len(request_bytes(b'\0' * 8)))


# Sends one request to the group and prints the arrival of each answer, in
# milliseconds after the request, one per line.
ARRIVALS = r'''
import os, socket, sys, time
data = bytearray(176)
data[0:6] = b'TVSYQ\x01'
data[8:16] = os.urandom(8)
data[174] = (sum(data[4:174]) + 1) % 256
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
s.settimeout(0.1)
start = time.monotonic()
s.sendto(bytes(data), (sys.argv[1], 8001))
while time.monotonic() - start < 1.5:
    try:
        s.recvfrom(2048)
        print(round((time.monotonic() - start) * 1000))
    except socket.timeout:
        pass
'''


class SurveyRoomTest(unittest.TestCase):
    room = None
    room_class = Room
    agent = AGENT
    wake = 'unknown'  # the stand-in agent tells no adapter

    @classmethod
    def setUpClass(cls):
        if not cls.agent.exists() or not SEND.exists():
            raise unittest.SkipTest('build the native tree first (scripts/build.sh native)')
        started = time.monotonic()
        cls.room = cls.room_class(ROOM_SIZE)
        try:
            cls.room.start()
        except Exception:
            cls.room.stop()
            raise
        print(f'{cls.__name__}: {ROOM_SIZE} agents up in {time.monotonic() - started:.1f}s', file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        if cls.room:
            cls.room.stop()

    def setUp(self):
        # Each survey comes from the same address: past the once-a-second pause.
        time.sleep(1.1)

    def test_every_agent_is_counted_once_within_the_wait(self):
        before = [len(self.room.agent_output(i)) for i in range(ROOM_SIZE)]
        out = self.room.survey('--id', '12345', '--wait', '2', '--json')
        self.assertEqual(out.returncode, 0, out.stderr)
        report = json.loads(out.stdout)
        answers = report['answers']
        expected = [address_of(i) for i in range(ROOM_SIZE) if i not in QUIET]
        self.assertEqual([a['address'] for a in answers], sorted(expected, key=socket.inet_aton))
        self.assertEqual(report['summary']['duplicates'], 0)
        for answer in answers:
            i = [k for k in range(ROOM_SIZE) if address_of(k) == answer['address']][0]
            with self.subTest(agent=i):
                self.assertEqual(answer['host'], f'pc-{i:02d}')
                self.assertEqual((answer['platform'], answer['role']), ('linux', 'service'))
                self.assertTrue(answer['listening'])
                self.assertEqual(answer['addresses'], [address_of(i)])
                why_not = ('consent off' if i in CONSENT_OFF else
                           'another identity' if i in OTHER_UNIT | UNBOUND else None)
                self.assertEqual(answer['why_not'], why_not)
                self.assertIs(answer['would_obey'], why_not is None)
                self.assertIs(answer['bound'], i not in UNBOUND)
                self.assertIs(answer['at_once'], i in AT_ONCE)
                self.assertIs(answer['tray'], False)
                self.assertIsNone(answer['last_command'])
                self.assertGreaterEqual(answer['uptime_s'], 0)
                # The bound identity itself is never sent.
                self.assertNotIn('54321', json.dumps(answer))
        would_obey = ROOM_SIZE - len(QUIET | CONSENT_OFF | OTHER_UNIT | UNBOUND)
        self.assertEqual(report['summary']['text'],
                         f'{len(expected)} answered: {would_obey} would obey 12345, 3 consent off, '
                         f'2 bound to another unit, 1 not bound; {len(expected)} not ready to wake '
                         f'({len(expected)} {self.wake})')
        self.check_copies(before)

    def check_copies(self, before):
        # Every agent took one copy of the three, in the newer of its two
        # forms, and dropped the other five.
        for i in range(ROOM_SIZE):
            lines = self.room.agent_output(i)[before[i]:].splitlines()
            taken = [line for line in lines if line.split()[0] in ('answered', 'silent')]
            self.assertEqual(len(taken), 1, f'agent {i}: {lines}')
            self.assertEqual(taken[0].split()[-1], '384', f'agent {i}: {lines}')
            self.assertEqual(len(lines), 6, f'agent {i}: {lines}')

    def test_table_is_sorted_by_address_with_the_summary_last(self):
        out = self.room.survey('--wait', '2')
        self.assertEqual(out.returncode, 0, out.stderr)
        lines = out.stdout.splitlines()
        self.assertTrue(lines[1].startswith('PC '), lines[:3])
        rows = lines[2:-1]
        addresses = [row.split()[1] for row in rows]
        self.assertEqual(len(addresses), ROOM_SIZE - len(QUIET))
        self.assertEqual(addresses, sorted(addresses, key=socket.inet_aton))
        answered = ROOM_SIZE - len(QUIET)
        self.assertEqual(lines[-1], f'{answered} answered: {answered - 1} bound to a unit, 1 not bound; '
                                    f'{answered} not ready to wake ({answered} {self.wake})')
        self.assertIn('  wake  ', lines[1])
        unbound = [row for row in rows if row.split()[1] == address_of(next(iter(UNBOUND)))]
        self.assertIn('not bound', unbound[0])

    def test_answer_zero_or_a_list_without_the_surveyor_logs_the_request_and_stays_silent(self):
        before = {i: self.room.agent_output(i) for i in QUIET}
        out = self.room.survey('--wait', '1', '--json')
        report = json.loads(out.stdout)
        answered = {a['address'] for a in report['answers']}
        self.assertIn(address_of(next(iter(LIST_WITH_SURVEYOR))), answered)
        for i in QUIET:
            self.assertNotIn(address_of(i), answered)
            self.check_silent(i, before[i])

    def check_silent(self, i, before):
        new = self.room.agent_output(i)[len(before):].split()
        self.assertEqual(new[0], 'silent', new)

    def test_answers_are_spread_over_the_delay(self):
        out = self.room.in_surveyor(sys.executable, '-c', ARRIVALS, GROUP)
        self.assertEqual(out.returncode, 0, out.stderr)
        arrivals = [int(line) for line in out.stdout.split()]
        self.assertEqual(len(arrivals), ROOM_SIZE - len(QUIET))
        # Random delays up to 500 ms: many distinct 10 ms slots, not a few bursts.
        slots = {ms // 10 for ms in arrivals}
        self.assertGreaterEqual(len(slots), 20, sorted(arrivals))
        self.assertGreaterEqual(max(arrivals) - min(arrivals), 250, sorted(arrivals))

    def test_a_flood_gets_at_most_one_answer_a_second_and_none_larger(self):
        target = address_of(0)
        check_one_answer_a_second(self, self.room.in_surveyor(sys.executable, '-c', FLOOD, target, '3', '200'))

    def test_the_same_flood_to_the_group_gets_at_most_one_answer_a_second_from_each(self):
        answers = flood_counts(self, self.room.in_surveyor(sys.executable, '-c', FLOOD, GROUP, '2', '100'))[1]
        answering = ROOM_SIZE - len(QUIET)
        self.assertLessEqual(answers, 3 * answering)
        self.assertGreaterEqual(answers, 2 * answering)



class TolvanedRoomTest(SurveyRoomTest):
    """The room with the real tolvaned on every PC."""
    room_class = TolvanedRoom
    agent = TOLVANED

    wake = 'unsupported'  # a veth has no Wake-on-LAN

    def check_copies(self, before):
        pass  # tolvaned prints nothing per request; the tray rows show it (test_daemon_survey.py)

    def test_each_answer_carries_its_veth_adapter_and_no_wake(self):
        out = self.room.survey('--wait', '2', '--json')
        self.assertEqual(out.returncode, 0, out.stderr)
        answers = {a['address']: a for a in json.loads(out.stdout)['answers']}
        for i in sorted({0, 1, 12} | WAKE_ON_LAN):
            with self.subTest(agent=i):
                link = subprocess.run(['ip', '-n', f'{PREFIX}a{i}', '-j', 'link', 'show', 'eth0'], check=True,
                                      capture_output=True, text=True)
                mac = json.loads(link.stdout)[0]['address'].upper()
                answer = answers[address_of(i)]
                self.assertEqual((answer['form'], answer['wake']), (2, 'unsupported'))
                self.assertEqual(answer['adapters'], [{'address': address_of(i), 'name': 'eth0', 'mac': mac,
                                                       'wake': 'unsupported', 'reason': 'no wake support'}])
                self.assertIs(answer['wake_on_lan'], i in WAKE_ON_LAN)
                self.assertIsNone(answer['fast_startup'])
        # WakeOnLan=1 where there is nothing to turn on: a clear line, and the service runs on.
        for i in WAKE_ON_LAN:
            self.assertIn('网络接口 eth0 不支持魔术包唤醒', self.room.agent_output(i))
        self.assertNotIn('魔术包', self.room.agent_output(0))
        table = self.room.survey('--wait', '2').stdout
        self.assertIn('unsupported eth0', table)

    def check_silent(self, i, before):
        pass  # its row goes to the trays; none runs here


if __name__ == '__main__':
    unittest.main()
