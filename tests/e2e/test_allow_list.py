"""The opt-in sender allow-list, [SYSTEM] AllowedSenders, on the real
tolvane.exe under Wine: a command from a listed sender is obeyed, one from
elsewhere is refused with its own row and audit line and never becomes
CentralIP, and a list that does not read obeys nobody. The settings form and
/configure refuse a bad list and write nothing; the package refuses one
before anything is installed.

The stranger is a second address on the namespace's loopback, which a socket
binds to send from; the room's own sender stays room.ADDRESS."""

import socket
import subprocess

from harness import E2ETest, config, exe_path
from vocabulary import (ERROR_INVALID_PARAMETER, IDOK, MAIN, PROMPT, RESOURCE, SAVE_CAPTION, SENDER, VK_RETURN,
                        audit_lines, cancel_prompt, central_ip, installed_folder, installed_products, log_texts,
                        msiexec, refused_count, show_form, visible, wait_gone, wait_logged, wait_prompt)

IDC_ALLOWED_SENDERS = RESOURCE['IDC_ALLOWED_SENDERS']
STRANGER = '10.99.0.9'
NOT_ALLOWED = '发送者 {} 不在允许的中控设备地址中！'
BAD_LIST = '设置 AllowedSenders 无效（{}），拒绝所有发送者的命令！'
HOST_BITS = '“{}”的主机位不为零，地址范围应写作 {}'


def frame(identity='12345'):
    """A shutdown frame as the unit sends it (core/FrameBuilder)."""
    body = bytes([0x24]) + identity.encode().ljust(10, b'\0')
    return bytes([0xA5, 0x5A, 0, 17]) + body + bytes([sum(body) % 256, 0x0D])


def send_from(address, port, data):
    """One datagram to the room's group from address, a local address of lo."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        sender.bind((address, 0))
        sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
        sender.sendto(data, ('231.10.5.84', port))


def printed(out):
    return out.stdout.decode('gbk', errors='replace')


class AllowList(E2ETest):
    def setUp(self):
        super().setUp()
        subprocess.run(['ip', 'addr', 'replace', f'{STRANGER}/32', 'dev', 'lo'], check=True)
        self.addCleanup(subprocess.run, ['ip', 'addr', 'del', f'{STRANGER}/32', 'dev', 'lo'])

    def test_inside_obeyed_outside_refused_with_its_row(self):
        agent = self.agent(config=config(AllowedSenders='10.99.0.0/30, 10.99.0.8'))
        agent.start()
        # The stranger's frame and a copy: one row each, one coalesced line.
        for _ in range(2):
            send_from(STRANGER, agent.port, frame())
        wait_logged(agent, NOT_ALLOWED.format(STRANGER))
        agent.wait_until(lambda: log_texts(agent).count(NOT_ALLOWED.format(STRANGER)) == 2, timeout=15,
                         what='a row for each of the stranger\'s frames')
        refused = [cells for cells in audit_lines(agent) if cells[1] == 'refused']
        self.assertEqual(len(refused), 1, refused)
        self.assertEqual(refused[0][2], STRANGER)
        self.assertTrue(refused[0][4].startswith(NOT_ALLOWED.format(STRANGER)), refused[0][4])
        self.assertEqual(refused_count(refused[0][4]), 1)
        self.assertFalse(visible(agent, PROMPT))
        self.assertIsNone(central_ip(agent))

        # The room's own sender is inside the range.
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)
        self.assertEqual(central_ip(agent), SENDER)

    def test_a_list_that_does_not_read_obeys_nobody(self):
        agent = self.agent(config=config(AllowedSenders=f'{SENDER}/24'))
        agent.start()
        agent.send()
        wait_logged(agent, BAD_LIST.format(HOST_BITS.format(f'{SENDER}/24', '10.99.0.0/24')))
        self.assertFalse(visible(agent, PROMPT))
        self.assertIsNone(central_ip(agent))

    def test_the_form_refuses_a_bad_list_and_saves_nothing(self):
        agent = self.agent()
        agent.start()
        show_form(agent)
        before = agent.config_bytes()
        agent.drive('settext', MAIN, IDC_ALLOWED_SENDERS, '10.99.0.1 10.99.0.5/24')
        agent.drive('key', MAIN, VK_RETURN)
        agent.wait_until(lambda: agent.drive('msgbox', SAVE_CAPTION, check=False), timeout=15,
                         what='the message box')
        self.assertIn(HOST_BITS.format('10.99.0.5/24', '10.99.0.0/24'), agent.drive('msgbox', SAVE_CAPTION))
        agent.drive('answer', SAVE_CAPTION, IDOK)
        wait_gone(agent, SAVE_CAPTION)
        self.assertEqual(agent.config_bytes(), before)

        agent.drive('settext', MAIN, IDC_ALLOWED_SENDERS, ' 10.99.0.1  10.99.0.4/30,')
        agent.drive('key', MAIN, VK_RETURN)
        agent.wait_until(lambda: agent.read_config()['SYSTEM'].get('AllowedSenders'), timeout=15,
                         what='the list saved')
        self.assertEqual(agent.read_config()['SYSTEM']['AllowedSenders'], '10.99.0.1,10.99.0.4/30')
        # Read afresh for the next frame: the stranger is not in the saved list.
        send_from(STRANGER, agent.port, frame())
        wait_logged(agent, NOT_ALLOWED.format(STRANGER))

    def test_configure_switch_and_package_refuse_a_bad_list(self):
        agent = self.agent(config=None)
        out = agent.wine(agent.dir / 'tolvane.exe', '/configure', 'CENTRALID=1', 'ALLOWEDSENDERS=10.0.0.1 10.0.0.9/24',
                         timeout=30)
        self.assertEqual(out.returncode, ERROR_INVALID_PARAMETER)
        self.assertIn(HOST_BITS.format('10.0.0.9/24', '10.0.0.0/24'), printed(out))
        self.assertEqual(agent.config_bytes(), b'')
        out = agent.wine(agent.dir / 'tolvane.exe', '/configure', 'ALLOWEDSENDERS=10.0.0.1, 10.0.0.0/24', timeout=30)
        self.assertEqual(out.returncode, 0, printed(out))
        self.assertEqual(agent.read_config()['SYSTEM']['AllowedSenders'], '10.0.0.1,10.0.0.0/24')

        agent.hold_session()
        log = agent.root / 'msi.log'
        out = msiexec(agent, '/i', exe_path(agent.arch, 'msi'), 'SERVICE=0', 'ALLOWEDSENDERS=10.0.0.1 256.0.0.1',
                      log=log)
        self.assertNotEqual(out.returncode, 0, printed(out))
        self.assertIn('“256.0.0.1”不是 IPv4 地址或地址范围', log.read_bytes().decode('gbk', errors='replace'))
        self.assertEqual(installed_products(agent), [])
        self.assertFalse(installed_folder(agent)[1].exists())

        # A list with blanks reaches /configure whole.
        out = msiexec(agent, '/i', exe_path(agent.arch, 'msi'), 'SERVICE=0', 'ALLOWEDSENDERS=10.99.0.1 10.99.0.4/30')
        self.assertEqual(out.returncode, 0, printed(out))
        agent.dir = installed_folder(agent)[1]
        self.assertEqual(agent.read_config()['SYSTEM']['AllowedSenders'], '10.99.0.1,10.99.0.4/30')
