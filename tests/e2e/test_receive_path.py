"""The receive path of the real tolvane.exe under junk, repeated commands and
networks that are not ready or have more than one interface.

Tests that need a network of their own enter a private network namespace
with this thread before the agent starts, so its wineserver, Wine processes
and every sender they run live there; a second namespace joined by a veth
pair stands in for a second adapter. Nothing leaves this machine.
"""

import ctypes
import os
import socket
import subprocess
import sys
import threading
import time

from harness import PORT, E2ETest, config, room
from survey_request import REQUESTER, requester_args
from vocabulary import (ALREADY_COUNTING_DOWN, BAD_PORT, COPY_OF_CANCELLED, COUNTDOWN_STARTED, ID_TRAY_PROPERTIES,
                        IDC_COUNTDOWN, IDC_ENABLE, IDCANCEL, JOINED_INTERFACE, LISTENING_AGAIN, LOG, MAIN,
                        NO_INTERFACE, NOT_ENABLED, NOT_LISTENING, PORT_ERROR, PROMPT, VK_ESCAPE, audit_lines,
                        cancel_prompt, central_ip, log_texts, tray_tooltip, visible, wait_gone, wait_prompt)


def rows_starting(agent, text, timeout=15):
    """The log rows that start with text, once there is one."""
    def found():
        return [row for row in log_texts(agent) if row.startswith(text)]
    return agent.wait_until(found, timeout=timeout, what=f'"{text}" in the event log')


def with_port(text, value):
    return text.replace(f'MulticastRecvPort={PORT}', f'MulticastRecvPort={value}')


# -- network namespaces ------------------------------------------------------

CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), 'setns')


def ip(*args):
    out = subprocess.run(['ip', *map(str, args)], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f'ip {" ".join(map(str, args))}: {out.stderr.strip()}')


class PrivateNetwork:
    """A network namespace that this thread enters, and with it every process
    it starts from then on. Its loopback is down until a test sets it up."""

    def __init__(self):
        self._home = os.open('/proc/thread-self/ns/net', os.O_RDONLY)
        if _libc.unshare(CLONE_NEWNET) != 0:
            error = ctypes.get_errno()
            os.close(self._home)
            raise OSError(error, 'unshare(CLONE_NEWNET)')
        self._own = os.open('/proc/thread-self/ns/net', os.O_RDONLY)
        self._peers = []

    @staticmethod
    def room_on_loopback(route=True):
        """Loopback as in the room of the other tests; route=False leaves
        multicast without a route."""
        if route:
            room.route_multicast_over_loopback()
            return
        ip('link', 'set', 'lo', 'up')
        ip('link', 'set', 'lo', 'multicast', 'on')
        ip('addr', 'add', f'{room.ADDRESS}/32', 'dev', 'lo')

    @staticmethod
    def route_multicast_over_loopback():
        room.route_multicast_over_loopback()

    def second_adapter(self, address=True):
        """A veth pair into a second namespace, whose only way out it is.
        Here vethA (10.2.0.1, only when address is true); there vethB
        (10.2.0.2) with the multicast route."""
        name = f'tolvane-peer-{os.getpid()}-{len(self._peers)}'
        ip('netns', 'add', name)
        self._peers.append(name)
        ip('-n', name, 'link', 'set', 'lo', 'up')
        self._veth(name, address)
        return name

    def replace_second_adapter(self, name, local='vethC'):
        """Deletes the veth pair and makes another with the same addresses: a
        new interface under the old address. Under a new name it gets a new
        index; under the same name (local='vethA') Wine gives it the index
        it first saw for that name, as Windows keeps an adapter's index when
        it is disabled and enabled."""
        ip('link', 'del', 'vethA')  # and vethB with it
        self._veth(name, True, local=local)

    def _veth(self, name, address, local='vethA'):
        ip('link', 'add', local, 'type', 'veth', 'peer', 'name', 'vethB', 'netns', name)
        ip('link', 'set', local, 'up')
        ip('-n', name, 'addr', 'add', '10.2.0.2/24', 'dev', 'vethB')
        ip('-n', name, 'link', 'set', 'vethB', 'up')
        ip('-n', name, 'route', 'add', '224.0.0.0/4', 'dev', 'vethB')
        if address:
            self.address_second_adapter(local)

    @staticmethod
    def address_second_adapter(local='vethA'):
        ip('addr', 'add', '10.2.0.1/24', 'dev', local)

    def run_in(self, name, action):
        """action() with this thread in the namespace name, then back here."""
        fd = os.open(f'/run/netns/{name}', os.O_RDONLY)
        try:
            _setns(fd)
            try:
                return action()
            finally:
                _setns(self._own)
        finally:
            os.close(fd)

    def close(self):
        _setns(self._home)
        for name in self._peers:
            subprocess.run(['ip', 'netns', 'del', name], capture_output=True)
        os.close(self._own)
        os.close(self._home)


def udp_sockets():
    """Local ports of the UDP sockets in this thread's network namespace."""
    with open('/proc/net/udp') as table:
        return [int(line.split()[1].split(':')[1], 16) for line in list(table)[1:]]


class ReceivePath(E2ETest):
    def private_network(self):
        network = PrivateNetwork()
        self.addCleanup(network.close)  # runs after the agent's own cleanup
        return network

    def obeyed_within(self, agent, seconds, send):
        """Calls send() every second until the agent powers off (AutoShutDown=1)."""
        deadline = time.monotonic() + seconds
        while not agent.powered_off():
            self.assertLess(time.monotonic(), deadline, f'not obeyed within {seconds} s')
            send()
            pause = min(time.monotonic() + 1, deadline)
            agent.wait_until(lambda: agent.powered_off() or time.monotonic() > pause, timeout=2)

    def test_a_frame_sent_once_among_junk_is_obeyed(self):
        # Junk for four seconds, the one valid frame two seconds in: a
        # receiver that falls behind loses it when the socket overflows.
        for rate in (200, 1000, 5000):
            with self.subTest(junk_per_second=rate):
                agent = self.agent(config=config(AutoShutDown=1))
                agent.start()
                failures = []

                def junk():
                    try:
                        agent.send('12345', '--bad-checksum', '--rate', rate, count=rate * 4)
                    except AssertionError as error:
                        failures.append(error)

                flood = threading.Thread(target=junk)
                flood.start()
                try:
                    time.sleep(2)
                    # The windows answer within the driver's 5 s while the flood goes on.
                    self.assertEqual(agent.drive('text', MAIN, 0), MAIN)
                    self.assertFalse(agent.powered_off())
                    agent.send('12345')
                    agent.wait_until(agent.powered_off, timeout=15, what='the power-off')
                finally:
                    flood.join()
                self.assertEqual(failures, [])
                agent.stop()

    def test_repeats_open_one_prompt_and_a_cancel_sticks(self):
        agent = self.agent()
        agent.start()
        # A unit that sends its command three times.
        agent.send('12345', '--interval-ms', 100, count=3)
        wait_prompt(agent)
        agent.drive('key', PROMPT, VK_ESCAPE)
        wait_gone(agent, PROMPT)
        cancelled = time.monotonic()
        time.sleep(1)
        agent.send('12345')  # a late copy, within the few seconds after the cancel

        while time.monotonic() - cancelled < 20:
            self.assertFalse(visible(agent, PROMPT), 'a copy opened another prompt')
            self.assertFalse(agent.powered_off(), 'a copy overruled the cancel')
            time.sleep(0.5)
        texts = log_texts(agent)
        self.assertEqual(texts.count(COUNTDOWN_STARTED), 1)
        self.assertEqual(texts.count(ALREADY_COUNTING_DOWN), 2)
        self.assertEqual(texts.count(COPY_OF_CANCELLED), 1)

        # A later press of the button prompts again.
        agent.send('12345')
        wait_prompt(agent)
        cancel_prompt(agent)

    def test_a_start_that_cannot_listen_says_so_and_listens_once_it_can(self):
        held = []

        def hold_port(network):
            network.room_on_loopback()
            blocker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            blocker.bind(('0.0.0.0', PORT))  # without SO_REUSEADDR: the port is taken
            held.append(blocker)

        cases = [
            dict(name='port held by another socket', prepare=hold_port,
                 state=PORT_ERROR.format(PORT), fix=lambda network: held.pop().close()),
            dict(name='no interface up', prepare=lambda network: None,
                 state=NO_INTERFACE, fix=lambda network: network.room_on_loopback()),
            dict(name='no multicast route', prepare=lambda network: network.room_on_loopback(route=False),
                 state=None, fix=lambda network: network.route_multicast_over_loopback()),
        ]
        for case in cases:
            with self.subTest(case['name']):
                network = PrivateNetwork()
                try:
                    case['prepare'](network)
                    agent = self.agent(config=config(AutoShutDown=1))
                    agent.start(wait_window=False)
                    agent.wait_until(lambda: agent.drive('find', LOG, check=False), timeout=30, what='the log window')
                    if case['state'] is not None:
                        row = rows_starting(agent, NOT_LISTENING)[0]
                        self.assertTrue(row.startswith(NOT_LISTENING + case['state']), row)
                        self.assertEqual(tray_tooltip(agent), row)
                    case['fix'](network)
                    fixed = time.monotonic()
                    if case['state'] is not None:
                        rows_starting(agent, LISTENING_AGAIN.format(PORT), timeout=10)
                    self.obeyed_within(agent, 10 - (time.monotonic() - fixed), lambda: agent.send('12345'))
                    agent.stop()
                finally:
                    for blocker in held:
                        blocker.close()
                    held.clear()
                    network.close()

    def test_a_port_setting_that_is_no_port_is_reported_and_no_port_is_opened(self):
        for value in ('80010', '', '0', '-8001', '8001x'):
            with self.subTest(MulticastRecvPort=value):
                network = PrivateNetwork()
                try:
                    network.room_on_loopback()
                    agent = self.agent(config=with_port(config(), value))
                    agent.start(wait_window=False)
                    row = rows_starting(agent, NOT_LISTENING, timeout=30)[0]
                    self.assertEqual(row, NOT_LISTENING + BAD_PORT.format(value))
                    self.assertEqual(tray_tooltip(agent), row)
                    # Never some other port ("80010" is 14474 modulo 65536; empty would be any).
                    self.assertEqual(udp_sockets(), [])
                    agent.stop()
                finally:
                    network.close()

    def test_a_command_that_arrives_only_on_a_second_interface_is_obeyed(self):
        # Multicast is routed over loopback, the first interface; the unit
        # sits behind the second one.
        for address_at_start in (True, False):
            with self.subTest(address_at_start=address_at_start):
                network = PrivateNetwork()
                try:
                    network.room_on_loopback()
                    peer = network.second_adapter(address=address_at_start)
                    agent = self.agent(config=config(AutoShutDown=1))
                    agent.start()
                    if not address_at_start:
                        network.address_second_adapter()
                        # Joined within the re-scan period (3 s), and said so.
                        rows_starting(agent, JOINED_INTERFACE.format('10.2.0.1'), timeout=6)
                    network.run_in(peer, lambda: agent.send('12345'))
                    agent.wait_until(agent.powered_off, timeout=10, what='the power-off')
                    self.assertEqual(central_ip(agent), '10.2.0.2')
                    agent.stop()
                finally:
                    network.close()

    def test_an_adapter_that_comes_back_with_its_address_within_one_scan_is_joined_again(self):
        # Under a new name (a new index), and under the same name: the same
        # interface and address as before, so only adding the membership
        # again tells that it was lost.
        for name, local in (('new name', 'vethC'), ('same name', 'vethA')):
            with self.subTest(name):
                network = PrivateNetwork()
                try:
                    network.room_on_loopback()
                    peer = network.second_adapter()
                    agent = self.agent(config=config(AutoShutDown=1))
                    agent.start()

                    def joins():
                        return [c for c in audit_lines(agent) if [c[1], c[4]] == ['interface-joined', '10.2.0.1']]

                    agent.wait_until(joins, timeout=15, what='the join on the second adapter')
                    # Gone and back in well under the re-scan period (3 s).
                    started = time.monotonic()
                    network.replace_second_adapter(peer, local)
                    self.assertLess(time.monotonic() - started, 1)
                    agent.wait_until(lambda: len(joins()) == 2, timeout=10, what='the join told again')
                    self.obeyed_within(agent, 10, lambda: network.run_in(peer, lambda: agent.send('12345')))
                    self.assertEqual(central_ip(agent), '10.2.0.2')
                    agent.stop()
                finally:
                    network.close()

    def test_a_survey_request_forged_from_off_the_network_draws_no_answer(self):
        # The forger sits behind the second adapter with the victim's address
        # on its own, and the agent has a way back to the victim: only the
        # check of the source keeps the answer home.
        network = self.private_network()
        network.room_on_loopback()
        peer = network.second_adapter()
        ip('-n', peer, 'addr', 'add', '192.0.2.7/32', 'dev', 'vethB')
        ip('route', 'add', '192.0.2.7/32', 'via', '10.2.0.2')
        agent = self.agent(config=config(AutoShutDown=1))
        agent.start()
        agent.wait_until(lambda: [c for c in audit_lines(agent) if [c[1], c[4]] == ['interface-joined', '10.2.0.1']],
                         timeout=15, what='the join on the second adapter')

        # Forged first, and again after the real one: neither uses the budget.
        sources = ['192.0.2.7', '10.2.0.2', '192.0.2.7']
        out = network.run_in(peer, lambda: subprocess.run(
            [sys.executable, '-c', REQUESTER, room.GROUP, str(agent.port), '10.2.0.2', *requester_args(sources)],
            capture_output=True, text=True, timeout=30))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout.split('\n')[:3], ['192.0.2.7 0', '10.2.0.2 1', '192.0.2.7 0'])
        rows = [row for row in log_texts(agent) if '查询' in row]
        self.assertEqual(rows, ['收到 10.2.0.2 的查询'])
        agent.stop()

    def test_consent_box_shows_what_the_handler_accepts(self):
        agent = self.agent()
        agent.start()
        cases = [('1', True), (' 01', True), ('1abc', True), ('2', False), ('-1', False), ('99999999999', False),
                 ('0', False), ('', False), ('abc', False), (None, False)]
        for value, accepted in cases:
            with self.subTest(Enable=value):
                (agent.dir / 'Config.ini').write_bytes(config(Enable=value).encode('gbk'))
                agent.drive('command', MAIN, ID_TRAY_PROPERTIES)  # shows the form, freshly loaded
                agent.wait_until(lambda: visible(agent, MAIN), what='the form')
                self.assertEqual(agent.drive('checked', MAIN, IDC_ENABLE), '1' if accepted else '0')

                rows = len(log_texts(agent))
                agent.send('12345')
                agent.wait_until(lambda: len(log_texts(agent)) >= rows + 2, what='the verdict and the bytes')
                verdict = log_texts(agent)[rows]
                self.assertEqual(verdict, COUNTDOWN_STARTED if accepted else NOT_ENABLED)
                if accepted:
                    wait_prompt(agent)
                    cancel_prompt(agent)
                    time.sleep(5.5)  # past the few seconds in which a command counts as a copy

    def test_power_off_at_once_shows_no_prompt_and_follows_within_two_seconds(self):
        for value in ('1', '-1'):
            with self.subTest(AutoShutDown=value):
                agent = self.agent(config=config(AutoShutDown=value))
                agent.start()
                agent.send('12345')
                sent = time.monotonic()
                while not agent.powered_off() and time.monotonic() - sent < 2:
                    self.assertEqual(agent.drive('find', PROMPT, check=False), '', 'a prompt appeared')
                elapsed = time.monotonic() - sent
                self.assertTrue(agent.powered_off(), f'no power-off {elapsed:.1f} s after the command')
                agent.stop()

    def test_countdown_starts_at_ten_and_reads_nine_then_eight(self):
        agent = self.agent()
        agent.start()
        agent.send('12345')
        wait_prompt(agent)
        seen = []
        shown = time.monotonic()
        while time.monotonic() - shown < 3.8 and len(seen) < 3:
            label = agent.drive('text', PROMPT, IDC_COUNTDOWN, check=False)
            if label and (not seen or seen[-1] != label):
                seen.append(label)
        agent.drive('command', PROMPT, IDCANCEL)
        self.assertEqual(seen[:3], ['10', '9', '8'])
