"""tolvaned with a second network: a veth pair from the runner's namespace
(where tolvaned runs, 10.2.0.1/24 on vethA) into a peer namespace (10.2.0.2/24,
multicast routed out there), as a classroom PC's adapter and its segment."""

import json
import os
import subprocess
import sys
import unittest

import harness
from harness import Room, config
from survey_request import REQUESTER, requester_args

LOCAL, PEER = '10.2.0.1', '10.2.0.2'
# An address of no network of tolvaned's: the victim of a forged request.
VICTIM = '192.0.2.7'


def ip(*args):
    subprocess.run(['ip', *args], check=True, capture_output=True, text=True)


def link_index(name):
    out = subprocess.run(['ip', '-j', 'link', 'show', name], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)[0]['ifindex']


class Peer:
    """The peer namespace and the veth pair into it (vethA here, eth0 there)."""

    def __init__(self):
        self.name = f'tvnet{os.getpid()}'
        ip('netns', 'add', self.name)
        ip('-n', self.name, 'link', 'set', 'lo', 'up')
        self.make_link()

    def make_link(self, index=None):
        ip('link', 'add', 'vethA', *(['index', str(index)] if index else []), 'type', 'veth', 'peer', 'name', 'eth0',
           'netns', self.name)
        ip('addr', 'add', f'{LOCAL}/24', 'dev', 'vethA')
        ip('link', 'set', 'vethA', 'up')
        for step in (['addr', 'add', f'{PEER}/24', 'dev', 'eth0'], ['link', 'set', 'eth0', 'up'],
                     ['route', 'add', '224.0.0.0/4', 'dev', 'eth0']):
            ip('-n', self.name, *step)

    def run(self, *command, timeout=30):
        return subprocess.run(['ip', 'netns', 'exec', self.name, *command], capture_output=True, text=True,
                              timeout=timeout)

    def close(self):
        subprocess.run(['ip', 'link', 'del', 'vethA'], capture_output=True)
        subprocess.run(['ip', 'netns', 'del', self.name], capture_output=True)


class SecondNetworkTest(unittest.TestCase):
    def setUp(self):
        self.room = Room(config(AutoShutDown='1'))
        self.addCleanup(self.room.close)
        self.peer = Peer()
        self.addCleanup(self.peer.close)
        joined = self.room.service.wait_event('interface-joined', 3, count=2)
        self.assertTrue(joined and joined[-1][4] == LOCAL, self.room.service.audit_lines())

    def test_a_survey_request_forged_from_off_the_network_draws_no_answer(self):
        # The victim's address on the forger's adapter, and a way back to it
        # from tolvaned: only the check of the source keeps the answer home.
        ip('-n', self.peer.name, 'addr', 'add', f'{VICTIM}/32', 'dev', 'eth0')
        ip('route', 'add', f'{VICTIM}/32', 'via', PEER)
        tray = self.room.tray()
        # Forged first, and again after the real one: neither uses the budget.
        out = self.peer.run(sys.executable, '-c', REQUESTER, harness.room.GROUP, str(harness.PORT), PEER,
                            *requester_args([VICTIM, PEER, VICTIM]))
        self.assertEqual(0, out.returncode, out.stderr)
        self.assertEqual([f'{VICTIM} 0', f'{PEER} 1', f'{VICTIM} 0'], out.stdout.split('\n')[:3])
        rows = [m['text'] for m in tray.of_kind('LogText') if '查询' in m['text']]
        self.assertEqual([f'收到 {PEER} 的查询'], rows)
        self.assertIsNone(self.room.service.process.poll())

    def test_an_adapter_made_anew_under_its_name_index_and_address_within_one_look_is_joined_again(self):
        index = link_index('vethA')
        joined = len(self.room.service.events('interface-joined'))
        # Stopped, tolvaned sees the link go and come back as one change:
        # the same name, index and address as before.
        self.room.service.process.send_signal(19)  # SIGSTOP
        try:
            ip('link', 'del', 'vethA')
            self.peer.make_link(index)
        finally:
            self.room.service.process.send_signal(18)  # SIGCONT
        self.assertEqual(index, link_index('vethA'))
        again = self.room.service.wait_event('interface-joined', 3, count=joined + 1)
        self.assertTrue(again, self.room.service.audit_lines())
        self.assertEqual(LOCAL, again[-1][4])
        out = self.peer.run(str(harness.SEND), harness.IDENTITY)
        self.assertEqual(0, out.returncode, out.stderr)
        self.assertTrue(self.room.logind.wait_call('PowerOffWithFlags', 3), self.room.service.audit_lines())
        self.assertEqual(PEER, self.room.service.events('command')[-1][2])


if __name__ == '__main__':
    unittest.main()
