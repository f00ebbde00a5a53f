"""tolvane-send --wake in a room of network namespaces: a sender on two
networks (as a PC with a second adapter) and a PC on each, where a packet
socket stands in for a switched-off adapter that watches for its wake-up
packet. Nothing leaves the runner's private namespace."""

import os
import pathlib
import socket
import subprocess
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SEND = ROOT / 'build' / 'native' / 'tools' / 'tolvane-send'
PREFIX = f'tvwk{os.getpid()}'
# Two networks, one bridge each; the sender is .1 on both.
NETWORKS = {'a': '10.81', 'b': '10.82'}
PCS = {'pc0': ('a', '02:00:00:81:00:10'), 'pc1': ('b', '02:00:00:82:00:10')}

# Prints "ready", then for SECONDS the destination address of every UDP
# datagram to port PORT that is the wake-up packet of MAC, one line at the end.
LISTENER = r'''
import socket, struct, sys, time
mac, port, seconds = bytes.fromhex(sys.argv[1].replace(':', '')), int(sys.argv[2]), float(sys.argv[3])
wanted = b'\xff' * 6 + mac * 16
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0800))
s.bind(('eth0', 0))
s.settimeout(0.1)
print('ready', flush=True)
seen = []
end = time.monotonic() + seconds
while time.monotonic() < end:
    try:
        frame = s.recv(2048)
    except socket.timeout:
        continue
    packet = frame[14:]
    if len(packet) < 28 or packet[9] != 17:
        continue
    udp = packet[(packet[0] & 15) * 4:]
    if struct.unpack('!H', udp[2:4])[0] == port and udp[8:] == wanted:
        seen.append(socket.inet_ntoa(packet[16:20]))
print(' '.join(seen), flush=True)
'''


def ip(*args):
    subprocess.run(['ip', *args], check=True, capture_output=True, text=True)


def address_of(pc):
    net = PCS[pc][0]
    return f'{NETWORKS[net]}.0.{10 + list(PCS).index(pc)}'


class TwoNetworks:
    """The sender's namespace on both networks and a namespace per PC,
    each PC with its address on its network and the group routed there."""

    def __init__(self):
        self.namespaces = []

    def start(self):
        sender = f'{PREFIX}s'
        ip('netns', 'add', sender)
        self.namespaces.append(sender)
        ip('-n', sender, 'link', 'set', 'lo', 'up')
        for net, subnet in NETWORKS.items():
            bridge = f'{PREFIX}{net}'
            ip('link', 'add', bridge, 'type', 'bridge', 'mcast_snooping', '0')
            ip('link', 'set', bridge, 'up')
            ip('link', 'add', f'{PREFIX}s{net}', 'type', 'veth', 'peer', 'name', f'eth{net}', 'netns', sender)
            ip('link', 'set', f'{PREFIX}s{net}', 'master', bridge, 'up')
            ip('-n', sender, 'addr', 'add', f'{subnet}.0.1/16', 'dev', f'eth{net}')
            ip('-n', sender, 'link', 'set', f'eth{net}', 'up')
        # The sender's routing table sends multicast out of etha only, as a
        # PC's default route picks one adapter of several.
        ip('-n', sender, 'route', 'add', '224.0.0.0/4', 'dev', 'etha')
        for pc, (net, mac) in PCS.items():
            name = f'{PREFIX}{pc}'
            ip('netns', 'add', name)
            self.namespaces.append(name)
            ip('link', 'add', f'{name}h', 'type', 'veth', 'peer', 'name', 'eth0', 'netns', name)
            ip('link', 'set', f'{name}h', 'master', f'{PREFIX}{net}', 'up')
            ip('-n', name, 'link', 'set', 'eth0', 'address', mac)
            ip('-n', name, 'link', 'set', 'eth0', 'up')
            ip('-n', name, 'link', 'set', 'lo', 'up')
            ip('-n', name, 'addr', 'add', f'{address_of(pc)}/16', 'dev', 'eth0')
            ip('-n', name, 'route', 'add', '224.0.0.0/4', 'dev', 'eth0')

    def stop(self):
        for name in self.namespaces:
            subprocess.run(['ip', 'netns', 'del', name], capture_output=True)
        for net in NETWORKS:
            subprocess.run(['ip', 'link', 'del', f'{PREFIX}{net}'], capture_output=True)

    def send(self, *args, timeout=60):
        return subprocess.run(['ip', 'netns', 'exec', f'{PREFIX}s', str(SEND), *args], capture_output=True,
                              text=True, timeout=timeout)


class WakeRoom(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.room = TwoNetworks()
        try:
            cls.room.start()
        except Exception:
            cls.room.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.room.stop()

    def wake(self, *args, port=9):
        """Runs tolvane-send in the sender with listeners on every PC; returns
        its output and, per PC, the addresses its wake-up packets came to."""
        listeners = {}
        for pc, (_, mac) in PCS.items():
            listener = subprocess.Popen(['ip', 'netns', 'exec', f'{PREFIX}{pc}', sys.executable, '-c', LISTENER,
                                         mac, str(port), '2'], stdout=subprocess.PIPE, text=True)
            self.assertEqual(listener.stdout.readline().strip(), 'ready')
            listeners[pc] = listener
        out = self.room.send(*args)
        seen = {pc: sorted(listener.communicate(timeout=10)[0].split()) for pc, listener in listeners.items()}
        return out, seen

    def test_every_pc_of_every_network_hears_its_packet_three_times_on_both_addresses(self):
        out, seen = self.wake('--wake', '--mac', PCS['pc0'][1], '--mac', PCS['pc1'][1].upper().replace(':', '-'))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(seen['pc0'], ['10.81.255.255'] * 3 + ['255.255.255.255'] * 3)
        self.assertEqual(seen['pc1'], ['10.82.255.255'] * 3 + ['255.255.255.255'] * 3)
        self.assertIn('UDP port 9: etha 10.81.255.255 255.255.255.255; ethb 10.82.255.255 255.255.255.255',
                      out.stdout)
        self.assertIn(f'sent for {PCS["pc1"][1]}', out.stdout)

    def test_only_the_named_adapter_and_to_one_address_when_asked(self):
        out, seen = self.wake('--wake', '--mac', PCS['pc1'][1], '--to', '10.82.255.255', '--port', '7', port=7)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(seen, {'pc0': [], 'pc1': ['10.82.255.255'] * 3})

    def test_a_sender_with_no_network_says_so(self):
        out = subprocess.run(['unshare', '-n', str(SEND), '--wake', '--mac', PCS['pc0'][1]], capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(out.returncode, 1)
        self.assertIn('no network to wake on', out.stderr)
