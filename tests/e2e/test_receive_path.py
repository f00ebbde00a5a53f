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
import threading
import time

from harness import E2ETest

PORT = 8001
MAIN = '配置 Tolvane'
PROMPT = '系统提示'
LOG = '日志'
TRAY = 'Wine System Tray'
IDC_LOG_LIST = 1012
IDC_ENABLE = 1003
IDC_COUNTDOWN = 1008
ID_TRAY_PROPERTIES = 32777
IDCANCEL = 2
VK_ESCAPE = 0x1B

COUNTDOWN_STARTED = '关闭计算机倒计时开始(10秒)！'
NOT_ENABLED = '未选中"响应此中控设备的命令"！'
ALREADY_COUNTING_DOWN = '已在倒计时，忽略重复的关机命令！'
COPY_OF_CANCELLED = '刚刚取消了关机，忽略重复的关机命令！'
NOT_LISTENING = '未在监听：'
LISTENING_AGAIN = f'已恢复监听端口 {PORT}！'
NO_INTERFACE = '没有可加入组播组的网络接口'


def settings(port=PORT, **system):
    """A Config.ini bound to unit 12345; keyword arguments set SYSTEM keys (None leaves one out)."""
    values = {'CentralID': '12345', 'Enable': '1', 'AutoShutDown': '0', 'AutoStart': '0', **system}
    lines = ['[SYSTEM]'] + [f'{key}={value}' for key, value in values.items() if value is not None]
    return '\n'.join(lines + ['[COMM]', f'MulticastRecvPort={port}']) + '\n'


def log_texts(agent):
    """The content cell of every row of the event log."""
    rows = agent.drive('rows', LOG, IDC_LOG_LIST, check=False)
    return [row.split('\t')[-1].strip() for row in rows.splitlines()]


def wait_logged(agent, text, timeout=15):
    agent.wait_until(lambda: any(row.startswith(text) for row in log_texts(agent)), timeout=timeout,
                     what=f'"{text}" in the event log')
    return [row for row in log_texts(agent) if row.startswith(text)]


def prompt_shown(agent):
    return agent.drive('visible', PROMPT, check=False) == '1'


def tray_tooltip(agent):
    """The tooltip text of the tray icon, shown by moving the pointer onto it."""
    def xdo(*args):
        return subprocess.run(['xdotool', *map(str, args)], env=agent.env, capture_output=True, text=True,
                              timeout=30).stdout.strip()

    tray = agent.wait_until(lambda: xdo('search', '--onlyvisible', '--name', TRAY).split(), timeout=15,
                            what='the tray')[-1]
    box = dict(line.split('=', 1) for line in xdo('getwindowgeometry', '--shell', tray).splitlines())
    x, y, height = int(box['X']), int(box['Y']), int(box['HEIGHT'])
    # Away first: the tooltip shows afresh, with the text the icon has now.
    xdo('mousemove', 600, 600)
    agent.wait_until(lambda: agent.drive('tooltip', check=False) == '', timeout=10, what='no tooltip')
    xdo('mousemove', x + height // 2, y + height // 2)
    xdo('mousemove_relative', 1, 1)
    return agent.wait_until(lambda: agent.drive('tooltip', check=False), timeout=10, what='the tooltip')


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

    def room_on_loopback(self, route=True):
        """Loopback up as in the room the other tests use; route=False leaves multicast without a route."""
        ip('link', 'set', 'lo', 'up')
        ip('link', 'set', 'lo', 'multicast', 'on')
        ip('addr', 'add', '10.99.0.1/32', 'dev', 'lo')
        if route:
            self.route_multicast_over_loopback()

    @staticmethod
    def route_multicast_over_loopback():
        ip('route', 'add', '224.0.0.0/4', 'dev', 'lo', 'src', '10.99.0.1')

    def second_adapter(self, address=True):
        """A veth pair into a second namespace, whose only way out it is.
        Here vethA (10.2.0.1, only when address is true); there vethB
        (10.2.0.2) with the multicast route."""
        name = f'tolvane-peer-{os.getpid()}-{len(self._peers)}'
        ip('netns', 'add', name)
        self._peers.append(name)
        ip('link', 'add', 'vethA', 'type', 'veth', 'peer', 'name', 'vethB', 'netns', name)
        ip('link', 'set', 'vethA', 'up')
        ip('-n', name, 'link', 'set', 'lo', 'up')
        ip('-n', name, 'addr', 'add', '10.2.0.2/24', 'dev', 'vethB')
        ip('-n', name, 'link', 'set', 'vethB', 'up')
        ip('-n', name, 'route', 'add', '224.0.0.0/4', 'dev', 'vethB')
        if address:
            self.address_second_adapter()
        return name

    @staticmethod
    def address_second_adapter():
        ip('addr', 'add', '10.2.0.1/24', 'dev', 'vethA')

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
            agent.wait_until(lambda: agent.powered_off() or time.monotonic() > deadline, timeout=seconds + 1)

    def test_a_frame_sent_once_among_junk_is_obeyed(self):
        # Junk for four seconds, the one valid frame two seconds in: a
        # receiver that falls behind loses it when the socket overflows.
        for rate in (200, 1000, 5000):
            with self.subTest(junk_per_second=rate):
                agent = self.agent(config=settings(AutoShutDown=1))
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
        agent.wait_until(lambda: prompt_shown(agent), timeout=15, what='the prompt')
        agent.drive('key', PROMPT, VK_ESCAPE)
        agent.wait_until(lambda: agent.drive('find', PROMPT, check=False) == '', what='the prompt to close on Esc')
        cancelled = time.monotonic()
        time.sleep(1)
        agent.send('12345')  # a late copy, within the few seconds after the cancel

        while time.monotonic() - cancelled < 20:
            self.assertFalse(prompt_shown(agent), 'a copy opened another prompt')
            self.assertFalse(agent.powered_off(), 'a copy overruled the cancel')
            time.sleep(0.5)
        texts = log_texts(agent)
        self.assertEqual(texts.count(COUNTDOWN_STARTED), 1)
        self.assertEqual(texts.count(ALREADY_COUNTING_DOWN), 2)
        self.assertEqual(texts.count(COPY_OF_CANCELLED), 1)

        # A later press of the button prompts again.
        agent.send('12345')
        agent.wait_until(lambda: prompt_shown(agent), timeout=15, what='a prompt for the later command')
        agent.drive('command', PROMPT, IDCANCEL)
        agent.wait_until(lambda: agent.drive('find', PROMPT, check=False) == '', what='the prompt to close')
        self.assertTrue(agent.running())

    def test_a_start_that_cannot_listen_says_so_and_listens_once_it_can(self):
        held = []

        def hold_port(network):
            network.room_on_loopback()
            blocker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            blocker.bind(('0.0.0.0', PORT))  # without SO_REUSEADDR: the port is taken
            held.append(blocker)

        cases = [
            dict(name='port held by another socket', prepare=hold_port,
                 state=f'端口 {PORT}：', fix=lambda network: held.pop().close()),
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
                    agent = self.agent(config=settings(AutoShutDown=1))
                    agent.start(wait_window=False)
                    agent.wait_until(lambda: agent.drive('find', LOG, check=False), timeout=30, what='the log window')
                    if case['state'] is not None:
                        row = wait_logged(agent, NOT_LISTENING)[0]
                        self.assertTrue(row.startswith(NOT_LISTENING + case['state']), row)
                        self.assertEqual(tray_tooltip(agent), row)
                    case['fix'](network)
                    fixed = time.monotonic()
                    if case['state'] is not None:
                        wait_logged(agent, LISTENING_AGAIN, timeout=10)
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
                    agent = self.agent(config=settings(port=value))
                    agent.start(wait_window=False)
                    row = wait_logged(agent, NOT_LISTENING, timeout=30)[0]
                    shown = value.strip()
                    self.assertEqual(row, f'{NOT_LISTENING}端口设置 MulticastRecvPort="{shown}" 无效，应为 1 到 65535 的数字')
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
                    agent = self.agent(config=settings(AutoShutDown=1))
                    agent.start()
                    if not address_at_start:
                        network.address_second_adapter()
                        # Joined within the re-scan period (3 s), and said so.
                        wait_logged(agent, '已在网络接口 10.2.0.1 上加入组播组！', timeout=6)
                    network.run_in(peer, lambda: agent.send('12345'))
                    agent.wait_until(agent.powered_off, timeout=10, what='the power-off')
                    self.assertEqual(agent.read_config()['SYSTEM']['CentralIP'], '10.2.0.2')
                    agent.stop()
                finally:
                    network.close()

    def test_consent_box_shows_what_the_handler_accepts(self):
        agent = self.agent()
        agent.start()
        cases = [('1', True), (' 01', True), ('1abc', True), ('2', False), ('-1', False), ('99999999999', False),
                 ('0', False), ('', False), ('abc', False), (None, False)]
        for value, accepted in cases:
            with self.subTest(Enable=value):
                (agent.dir / 'Config.ini').write_bytes(settings(Enable=value).encode('gbk'))
                agent.drive('command', MAIN, ID_TRAY_PROPERTIES)  # shows the form, freshly loaded
                agent.wait_until(lambda: agent.drive('visible', MAIN, check=False) == '1', what='the form')
                self.assertEqual(agent.drive('checked', MAIN, IDC_ENABLE), '1' if accepted else '0')

                rows = len(log_texts(agent))
                agent.send('12345')
                agent.wait_until(lambda: len(log_texts(agent)) >= rows + 2, what='the verdict and the bytes')
                verdict = log_texts(agent)[rows]
                self.assertEqual(verdict, COUNTDOWN_STARTED if accepted else NOT_ENABLED)
                if accepted:
                    agent.wait_until(lambda: prompt_shown(agent), timeout=15, what='the prompt')
                    agent.drive('command', PROMPT, IDCANCEL)
                    agent.wait_until(lambda: agent.drive('find', PROMPT, check=False) == '', what='the prompt gone')
                    time.sleep(5.5)  # past the few seconds in which a command counts as a copy

    def test_power_off_at_once_shows_no_prompt_and_follows_within_two_seconds(self):
        for value in ('1', '-1'):
            with self.subTest(AutoShutDown=value):
                agent = self.agent(config=settings(AutoShutDown=value))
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
        agent.wait_until(lambda: prompt_shown(agent), timeout=15, what='the prompt')
        seen = []
        shown = time.monotonic()
        while time.monotonic() - shown < 3.8 and len(seen) < 3:
            label = agent.drive('text', PROMPT, IDC_COUNTDOWN, check=False)
            if label and (not seen or seen[-1] != label):
                seen.append(label)
        agent.drive('command', PROMPT, IDCANCEL)
        self.assertEqual(seen[:3], ['10', '9', '8'])
