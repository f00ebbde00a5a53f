"""tolvaned against the logind stand-in, fake trays and real datagrams."""

import os
import pathlib
import re
import resource
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import harness
from harness import (IDENTITY, SENDER, TEXT_ALREADY, TEXT_CANCELLED, TEXT_COUNTDOWN, TEXT_NO_ANSWER, TEXT_NOBODY,
                     TEXT_POWER_OFF_NOW, Room, config, send, wait_for)
from test_daemon_survey import survey

ACTIVE = dict(AutoShutDown='0')
TEXT_NO_IDENTITY = '未设置中控的ID，不响应任何中控设备的命令！（1 次）'


class Ended:
    """A process the test did not start itself, killed when the room closes."""

    def __init__(self, pid):
        self.pid = pid

    def stop(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass


class RoomTest(unittest.TestCase):
    def room(self, config_text=None, **kwargs):
        room = Room(config_text, **kwargs)
        self.addCleanup(room.close)
        return room

    def assertNoPowerOff(self, room, within):
        time.sleep(within)
        self.assertEqual([], room.logind.calls('PowerOffWithFlags') + room.logind.calls('PowerOff'))


class FrameTest(RoomTest):
    def test_frames_are_accepted_or_refused_with_their_verdict(self):
        # (name, tolvane-send arguments, identity, Config.ini keys, event, details)
        rows = [
            ('accepted', [], IDENTITY, {}, 'command', TEXT_POWER_OFF_NOW),
            ('bad checksum', ['--bad-checksum'], IDENTITY, {}, 'refused', '数据校验和出错！（1 次）'),
            ('other unit', [], '54321', {}, 'refused', '中控的ID不匹配！（1 次）'),
            ('no unit identity set', [], IDENTITY, {'CentralID': ''}, 'refused', TEXT_NO_IDENTITY),
            ('other command', ['--command', '0x25'], IDENTITY, {}, 'refused',
             '命令码不匹配, 收到的命令码是 0x25！（1 次）'),
            ('not enabled', [], IDENTITY, {'Enable': '0'}, 'refused', '未选中"响应此中控设备的命令"！（1 次）'),
            ('cut short', ['--length', '10'], IDENTITY, {}, 'refused',
             '数据长度不足(10字节)，不是完整的命令帧！（1 次）'),
            ('sender in the allowed range', [], IDENTITY, {'AllowedSenders': '192.168.1.1, 10.99.0.0/30'}, 'command',
             TEXT_POWER_OFF_NOW),
            ('sender outside the list, checked before the identity', [], '99999',
             {'AllowedSenders': '10.99.0.2 10.99.1.0/24'}, 'refused',
             f'发送者 {SENDER} 不在允许的中控设备地址中！（1 次）'),
            ('a list that does not read', [], IDENTITY, {'AllowedSenders': '10.99.0.1/24'}, 'refused',
             '设置 AllowedSenders 无效（“10.99.0.1/24”的主机位不为零，地址范围应写作 10.99.0.0/24），'
             '拒绝所有发送者的命令！（1 次）'),
        ]
        for name, args, identity, keys, event, details in rows:
            with self.subTest(name):
                room = self.room(config(AutoShutDown='1'))
                # SYSTEM is read for each frame: the change applies without a restart.
                room.service.config.write_text(config(AutoShutDown='1', **keys))
                send(*args, identity=identity)
                lines = room.service.wait_event(event, 5)
                self.assertTrue(lines, room.service.audit_lines())
                self.assertEqual([SENDER, details], [lines[0][2], lines[0][4]])
                accepted = event == 'command'
                self.assertEqual(accepted, bool(room.logind.wait_call('PowerOffWithFlags', 1 if accepted else 0.5)))
                self.assertEqual(accepted, f'CentralIP={SENDER}' in room.service.config.read_text())
                room.close()

    def test_an_agent_bound_to_no_unit_obeys_not_even_a_frame_of_zero_identity(self):
        # What the package writes when no identity is given, with consent.
        room = self.room(config(AutoShutDown='1', CentralID=''))
        frame = bytearray([0xA5, 0x5A, 0x00, 0x11, 0x24] + [0] * 10 + [0x24, 0x0D])
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(bytes(frame), (harness.room.GROUP, harness.room.PORT))
        refused = room.service.wait_event('refused', 5)
        self.assertTrue(refused, room.service.audit_lines())
        self.assertEqual(TEXT_NO_IDENTITY, refused[0][4])
        self.assertNoPowerOff(room, 0.5)

    def test_a_saved_change_applies_to_the_next_frame_however_it_is_saved(self):
        room = self.room(config(AutoShutDown='1', CentralID='11111'))
        path = room.service.config
        send()
        self.assertTrue(room.service.wait_event('refused', 5), room.service.audit_lines())
        # Rewritten in place right after the frame: same size, same file.
        text = path.read_bytes()
        inode = path.stat().st_ino
        with open(path, 'r+b') as file:
            file.write(text.replace(b'CentralID=11111', b'CentralID=12345').replace(b'Enable=1', b'Enable=0'))
        self.assertEqual((inode, len(text)), (path.stat().st_ino, path.stat().st_size))
        send()
        lines = room.service.wait_event('refused', 5, count=2)
        self.assertTrue(lines, room.service.audit_lines())
        self.assertIn('未选中', lines[1][4])
        # Replaced by a new file, as an editor saves it.
        fresh = path.with_name('Config.ini.new')
        fresh.write_bytes(text.replace(b'CentralID=11111', b'CentralID=12345'))
        os.replace(fresh, path)
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 5), room.service.audit_lines())

    def test_auto_shut_down_powers_off_within_a_second_with_a_wall_message(self):
        room = self.room(config(AutoShutDown='1'))
        sent = time.time()
        send()
        calls = room.logind.wait_call('PowerOffWithFlags', 3)
        self.assertTrue(calls, room.service.audit_lines())
        self.assertLess(calls[0][0] - sent, 1.0)
        self.assertEqual('0', calls[0][2])
        wall = room.logind.calls('SetWallMessage')
        self.assertTrue(wall and wall[0][0] <= calls[0][0])
        self.assertIn(SENDER, wall[0][2])
        # The power-off line is in the file before logind is asked.
        events = [cells[1] for cells in room.service.audit_lines()]
        self.assertEqual(['command', 'power-off'], events[-2:])

    def test_without_power_off_with_flags_it_asks_power_off(self):
        room = self.room(config(AutoShutDown='1'), power_off_with_flags=False)
        send()
        calls = room.logind.wait_call('PowerOff', 3)
        self.assertTrue(calls, room.service.audit_lines())
        self.assertEqual('False', calls[0][2])
        self.assertEqual([], room.service.events('power-off-refused'))

    def test_logind_refusing_is_audited_with_its_error(self):
        room = self.room(config(AutoShutDown='1'),
                         refuse=('org.freedesktop.DBus.Error.AccessDenied', 'Permission denied'))
        tray = room.tray(answer='cancel')
        send()
        refused = room.service.wait_event('power-off-refused', 5)
        self.assertTrue(refused, room.service.audit_lines())
        # The call that failed, then the error; only "unknown method" means
        # an older logind worth asking PowerOff instead.
        self.assertTrue(refused[0][4].startswith('PowerOffWithFlags '), refused[0][4])
        self.assertIn('org.freedesktop.DBus.Error.AccessDenied', refused[0][4])
        self.assertIn('Permission denied', refused[0][4])
        self.assertEqual([], room.logind.calls('PowerOff'))
        # The trays are told too, not only the audit file.
        self.assertTrue(wait_for(lambda: any(m['text'].startswith('系统拒绝关机：') for m in tray.of_kind('LogText')), 3),
                        tray.of_kind('LogText'))
        # The service goes on: the next command is heard and tried again.
        time.sleep(0.2)
        send()
        self.assertTrue(room.service.wait_event('power-off-refused', 5, count=2))

    def test_a_power_off_logind_took_while_the_system_stays_up_is_told_after_a_minute(self):
        # The stand-in takes the call and stops nothing, as when someone
        # aborts the power-off or a policy holds it.
        text = '关机请求已被系统接受，但 60 秒后计算机仍未关闭（关机被中止或被策略阻止）'
        room = self.room(config(AutoShutDown='1'), journal=True)
        tray = room.tray()
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3), room.service.audit_lines())
        taken = time.monotonic()
        self.assertEqual('powered off', survey()[0]['last_command']['outcome'])
        told = room.service.wait_event('power-off-not-done', 70)
        waited = time.monotonic() - taken
        self.assertTrue(told, room.service.audit_lines())
        self.assertGreaterEqual(waited, 58)
        self.assertEqual(text, told[0][4])
        self.assertEqual('power-off-not-done', room.service.audit_lines()[-1][1])
        self.assertTrue(wait_for(lambda: any(m['text'] == text for m in tray.of_kind('LogText')), 3),
                        tray.of_kind('LogText'))
        ids = dict(re.findall(r'AuditEvent::(\w+), "([0-9a-f]{32})"', (harness.ROOT / 'linux/daemon/JournalIds.h')
                              .read_text()))
        entries = [e for e in room.journal.read() if e.get('TOLVANE_EVENT') == 'power-off-not-done']
        self.assertEqual(1, len(entries), room.journal.entries)
        self.assertEqual((ids['PowerOffNotDone'], '3', text),
                         (entries[0]['MESSAGE_ID'], entries[0]['PRIORITY'], entries[0]['TOLVANE_DETAILS']))
        self.assertEqual('not powered off', survey()[0]['last_command']['outcome'])
        self.assertIsNone(room.service.process.poll())

class LocalUserTest(RoomTest):
    """What any local user can do to the service through the tray socket and the file system."""

    def test_idle_connections_never_take_the_descriptors_commands_need(self):
        # The unit's default soft limit; the test itself keeps its own.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
        try:
            room = self.room(config(AutoShutDown='1'))
        finally:
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        held = []
        self.addCleanup(lambda: [s.close() for s in held])
        deadline = time.monotonic() + 15
        while len(held) < 1100 and time.monotonic() < deadline:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET | socket.SOCK_NONBLOCK)
            # EAGAIN while the backlog is full: the service has not taken the last ones yet.
            while s.connect_ex(str(room.service.socket)) != 0 and time.monotonic() < deadline:
                time.sleep(0.001)
            held.append(s)
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 5), room.service.audit_lines()[-3:])
        self.assertEqual(TEXT_POWER_OFF_NOW, room.service.events('command')[0][4])
        self.assertEqual([], room.service.events('settings-read-failed'))

        # Past the bound a connection is closed at once, not kept.
        def closed():
            count = 0
            for s in held:
                try:
                    count += s.recv(64) == b''
                except OSError:
                    pass
            return count
        self.assertTrue(wait_for(lambda: closed() >= 1100 - 8, 10), closed())

    def test_a_client_flooding_faulty_messages_is_let_go_and_a_cancel_holds(self):
        room = self.room(config(**ACTIVE))
        room.logind.add_session('c1', seat='seat0', active=True)
        room.logind.set_session_by_pid('c1')
        tray = room.tray(answer='cancel', delay=1.0)
        flooder = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.addCleanup(flooder.close)
        flooder.connect(str(room.service.socket))
        flooder.settimeout(1)
        send()
        sent, deadline = 0, time.monotonic() + 3
        try:
            while time.monotonic() < deadline:
                flooder.send(b'XX\x01\x03' + bytes(8))
                sent += 1
        except OSError:
            pass  # let go (or its buffer full, which the checks below tell apart)
        self.assertTrue(room.service.wait_event('prompt-cancelled', 5), room.service.audit_lines()[-3:])
        self.assertNoPowerOff(room, 1)
        # A few rows for the flood, the rest counted, and the flooder let go.
        rows = [m['text'] for m in tray.of_kind('LogText')]
        faults = [row for row in rows if '无效的管道消息' in row]
        self.assertLess(len(faults), 20, (sent, faults[:3], len(faults)))
        self.assertTrue(any('已断开' in row for row in faults), faults)
        flooder.settimeout(5)
        while flooder.recv(4096):
            pass  # what the service sent it before it let go

    def test_a_config_that_cannot_be_read_is_told_and_the_last_settings_decide(self):
        room = self.room(config(AutoShutDown='1'))
        send(identity='54321')  # read once: these are the last settings read
        self.assertTrue(room.service.wait_event('refused', 5))
        text = room.service.config.read_text()
        room.service.config.unlink()
        room.service.config.mkdir()
        for _ in range(2):
            send()
            time.sleep(0.3)
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 5), room.service.audit_lines())
        failed = room.service.events('settings-read-failed')
        self.assertEqual(1, len(failed), room.service.audit_lines())  # once until it reads again
        self.assertIn(str(room.service.config), failed[0][4])
        self.assertIn('not a regular file', failed[0][4])
        self.assertEqual(TEXT_POWER_OFF_NOW, room.service.events('command')[0][4])
        # CentralIP was not written over it as a new file of one line.
        self.assertTrue(room.service.config.is_dir())
        room.service.config.rmdir()
        room.service.config.write_text(text)
        send()
        self.assertTrue(room.service.wait_event('command', 5, count=3))
        self.assertTrue(wait_for(lambda: f'CentralIP={SENDER}' in room.service.config.read_text(), 3))
        self.assertEqual(1, len(room.service.events('settings-read-failed')))


class PromptTest(RoomTest):
    def active_room(self, seat='seat0', active=True, session_class='user'):
        room = self.room(config(**ACTIVE))
        room.logind.add_session('c1', seat=seat, active=active)
        room.logind.set_session_class('c1', session_class)
        room.logind.set_session_by_pid('c1')
        return room

    def test_nobody_logged_on_powers_off_at_once(self):
        room = self.room(config(**ACTIVE))
        sent = time.time()
        send()
        calls = room.logind.wait_call('PowerOffWithFlags', 3)
        self.assertTrue(calls)
        self.assertLess(calls[0][0] - sent, 1.0)
        self.assertEqual(TEXT_NOBODY, room.service.events('command')[0][4])

    def fail_session_queries(self, room):
        room.logind.add_method('GetSessionByPID', 'u', 'o',
                               "raise dbus.exceptions.DBusException('logind is busy', "
                               "name='org.freedesktop.DBus.Error.Failed')")

    def test_a_tray_is_asked_only_as_the_process_and_user_that_connected(self):
        # A tray whose connection outlived the process that made it (its PID
        # may be another's now), and a tray run by another user than the
        # session's: neither is asked, so nobody is there to cancel.
        for name, session_uid, answer in [('handed on', None, 'cancel-handoff'), ('other user', 4242, 'cancel')]:
            with self.subTest(name):
                room = self.room(config(**ACTIVE))
                room.logind.add_session('c1', uid=session_uid)
                room.logind.set_session_by_pid('c1')
                tray = room.tray(answer=answer)
                if answer.endswith('-handoff'):
                    handed = tray.wait('handed', 5)
                    self.assertTrue(handed)
                    # Before the room: the child holds the pipe its reader waits on.
                    room._keep(Ended(handed[0]['pid']))
                send()
                self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3), room.service.audit_lines()[-3:])
                self.assertEqual([], tray.of_kind('ShowPrompt'))
                self.assertEqual(TEXT_NOBODY, room.service.events('command')[0][4])
                room.close()

    def test_a_copy_during_the_countdown_is_a_copy_whatever_logind_says(self):
        room = self.active_room()
        tray = room.tray(answer='cancel', delay=2.0)
        send()
        self.assertTrue(tray.wait('ShowPrompt', 3))
        self.fail_session_queries(room)
        send()
        self.assertTrue(room.service.wait_event('copy-ignored', 3), room.service.audit_lines()[-3:])
        self.assertTrue(room.service.wait_event('prompt-cancelled', 5))
        self.assertNoPowerOff(room, 0.5)

    def test_a_session_query_that_fails_is_told_not_taken_for_nobody_silently(self):
        room = self.active_room()
        tray = room.tray(answer='cancel')
        self.fail_session_queries(room)
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3), room.service.audit_lines()[-3:])
        told = wait_for(lambda: [m['text'] for m in tray.of_kind('LogText') if 'logind' in m['text']], 3)
        self.assertTrue(told, tray.messages)
        self.assertIn('org.freedesktop.DBus.Error.Failed', told[0])
        self.assertIn('logind is busy', told[0])
        lines = room.service.wait_event('session-query-failed', 3)
        self.assertTrue(lines, room.service.audit_lines()[-3:])
        self.assertIn('logind is busy', lines[0][4])

    def test_cancel_keeps_the_pc_on_and_a_later_command_prompts_again(self):
        room = self.active_room()
        tray = room.tray(answer='cancel')
        send()
        self.assertTrue(tray.wait('ShowPrompt', 3))
        self.assertTrue(room.service.wait_event('prompt-cancelled', 3))
        self.assertEqual(TEXT_COUNTDOWN, room.service.events('command')[0][4])
        self.assertTrue(tray.wait('LogText', 3) and wait_for(
            lambda: any(m['text'] == TEXT_CANCELLED for m in tray.of_kind('LogText')), 3))
        self.assertNoPowerOff(room, 1.0)
        # Past the five seconds in which copies of the cancelled press are ignored.
        time.sleep(5)
        send()
        self.assertTrue(tray.wait('ShowPrompt', 3, count=2))
        self.assertTrue(room.service.wait_event('prompt-cancelled', 3, count=2))
        self.assertNoPowerOff(room, 0.5)

    def test_confirmed_or_ran_out_in_the_tray_powers_off(self):
        for answer, event in [('confirm', 'prompt-confirmed'), ('ranout', 'prompt-ran-out')]:
            with self.subTest(answer):
                room = self.active_room()
                tray = room.tray(answer=answer)
                send()
                self.assertTrue(tray.wait('ShowPrompt', 3))
                self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3))
                # The tray's own answer: no "no answer" text.
                self.assertEqual([''], [cells[4] for cells in room.service.events(event)])
                room.close()

    def test_copies_while_the_prompt_is_open_are_ignored(self):
        room = self.active_room()
        tray = room.tray(answer='cancel', delay=1.5)
        send('--count', '3', '--interval-ms', '100')
        self.assertTrue(room.service.wait_event('prompt-cancelled', 5))
        self.assertEqual(1, len(tray.of_kind('ShowPrompt')))
        self.assertEqual([TEXT_ALREADY] * 2, [cells[4] for cells in room.service.events('copy-ignored')])
        self.assertNoPowerOff(room, 1.0)

    def test_a_strangers_frame_refused_during_the_countdown_is_not_named_for_the_power_off(self):
        stranger = '10.99.0.7'
        room = self.active_room()
        subprocess.run(['ip', 'addr', 'add', f'{stranger}/32', 'dev', 'lo'], check=True, capture_output=True)
        self.addCleanup(subprocess.run, ['ip', 'addr', 'del', f'{stranger}/32', 'dev', 'lo'], capture_output=True)
        tray = room.tray(answer='confirm', delay=1.5)
        send()
        self.assertTrue(tray.wait('ShowPrompt', 3))
        send('--interface', stranger)
        copies = room.service.wait_event('copy-ignored', 3)
        self.assertTrue(copies and copies[0][2] == stranger, room.service.audit_lines())
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 5), room.service.audit_lines())
        # The wall message and the audit line name the sender obeyed.
        wall = room.logind.calls('SetWallMessage')[0][2]
        power_off = room.service.events('power-off')[0][4]
        for text in (wall, power_off):
            self.assertIn(SENDER, text)
            self.assertNotIn(stranger, text)

    def test_no_answer_powers_off_after_the_countdown_and_its_margin(self):
        room = self.active_room()
        tray = room.tray(answer='none')
        send()
        shown = tray.wait('ShowPrompt', 3)
        self.assertTrue(shown)
        asked = time.time()
        calls = room.logind.wait_call('PowerOffWithFlags', 25)
        self.assertTrue(calls, room.service.audit_lines())
        self.assertGreater(calls[0][0] - asked, 18.5)
        self.assertLess(calls[0][0] - asked, 21.5)
        self.assertEqual(TEXT_NO_ANSWER, room.service.events('prompt-ran-out')[0][4])

    def test_a_tray_killed_mid_prompt_means_power_off(self):
        room = self.active_room()
        tray = room.tray(answer='none')
        send()
        self.assertTrue(tray.wait('ShowPrompt', 3))
        killed = time.time()
        tray.kill()
        calls = room.logind.wait_call('PowerOffWithFlags', 3)
        self.assertTrue(calls, room.service.audit_lines())
        self.assertLess(calls[0][0] - killed, 1.0)
        self.assertEqual(TEXT_NO_ANSWER, room.service.events('prompt-ran-out')[0][4])

    def test_a_client_that_is_not_tolvane_tray_is_never_asked(self):
        room = self.active_room()
        other = room.tray(answer='cancel', as_tray=False)
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3))
        self.assertEqual(TEXT_NOBODY, room.service.events('command')[0][4])
        self.assertEqual([], other.of_kind('ShowPrompt'))
        # Not even looked up: only a tray's session matters.
        self.assertEqual([], room.logind.calls('GetSessionByPID'))
        # Nor does it get the rows: what the unit sends is the trays' business.
        self.assertEqual([], other.of_kind('LogText') + other.of_kind('LogFrame'))

    def test_a_tolvane_tray_outside_the_service_folder_and_usr_bin_is_never_asked(self):
        # A copy in a user's home could cancel every power-off if trusted.
        room = self.active_room()
        copy = room.tray(answer='cancel', folder=room.folder / 'home' / 'student')
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3))
        self.assertEqual(TEXT_NOBODY, room.service.events('command')[0][4])
        self.assertEqual([], copy.of_kind('ShowPrompt'))

    def test_of_two_trays_in_the_active_session_the_newest_is_asked(self):
        room = self.active_room()
        older = room.tray(answer='cancel')
        newer = room.tray(answer='cancel')
        send()
        self.assertTrue(newer.wait('ShowPrompt', 3))
        self.assertTrue(room.service.wait_event('prompt-cancelled', 3))
        self.assertEqual([], older.of_kind('ShowPrompt'))

    def test_messages_from_a_program_posing_as_a_tray_do_not_count(self):
        room = self.active_room()
        tray = room.tray(answer='confirm', delay=1.5)
        send()
        self.assertTrue(tray.wait('ShowPrompt', 3))
        room.tray(answer='forge', as_tray=False)
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 5))
        self.assertEqual([], room.service.events('prompt-cancelled'))
        self.assertTrue(room.service.events('prompt-confirmed'))
        rows = [m['text'] for m in tray.of_kind('LogText')]
        self.assertIn('已丢弃无效的管道消息（bad-header）', rows)
        self.assertIn('已丢弃不属于当前关机提示的应答（wrong-client）', rows)

    def test_a_tray_that_does_not_read_loses_rows_but_not_the_prompt(self):
        room = self.active_room()
        tray = room.tray(answer='cancel', stall=3)
        # Each refused datagram is a row and a frame: far more than the socket holds.
        send('--bad-checksum', '--count', '5000')
        send()
        self.assertTrue(room.service.wait_event('command', 3))
        shown = tray.wait('ShowPrompt', 6)
        self.assertTrue(shown)
        self.assertTrue(room.service.wait_event('prompt-cancelled', 3))
        self.assertNoPowerOff(room, 0.5)
        self.assertTrue(wait_for(lambda: any(m['text'] == TEXT_CANCELLED for m in tray.of_kind('LogText')), 3))
        left_out = [m['text'] for m in tray.of_kind('LogText') if m['text'].endswith('条日志因队列已满被省略！')]
        self.assertEqual(1, len(left_out))
        counted = int(left_out[0].split()[0])
        received = len(tray.of_kind('LogText')) + len(tray.of_kind('LogFrame')) - 1
        # The connected row, a row and a frame per datagram, the cancel row:
        # each one received or counted (the kernel may drop a few datagrams of
        # such a burst before tolvaned sees them).
        self.assertGreater(counted, 1000)
        self.assertLessEqual(received + counted, 1 + 2 * 5001 + 1)
        self.assertGreater(received + counted, 1 + 2 * 5001 + 1 - 100)

    def test_a_socket_that_cannot_be_made_is_tried_again(self):
        room = self.room(start=False)
        room.logind.add_session('c1')
        room.logind.set_session_by_pid('c1')
        blocker = room.folder / 'run'
        blocker.write_text('a file where the socket\'s folder goes')
        service = room.start(config(**ACTIVE), wait_listening=False)
        taken = service.wait_event('pipe-taken', 5)
        self.assertTrue(taken, service.audit_lines())
        self.assertIn(str(service.socket), taken[0][4])
        # Meanwhile nobody can be asked: power-off at once.
        self.assertTrue(service.wait_event('listening', 5))
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3))
        blocker.unlink()
        self.assertTrue(service.wait_event('pipe-regained', 3))
        tray = room.tray(answer='cancel')
        time.sleep(0.2)
        send()
        self.assertTrue(tray.wait('ShowPrompt', 3))
        self.assertEqual(1, len(service.events('pipe-taken')))

    def test_a_tray_outside_the_active_seat0_session_is_never_asked(self):
        for name, seat, active, session_class in [('inactive session', 'seat0', False, 'user'),
                                                  ('other seat', 'seat1', True, 'user'),
                                                  ('greeter', 'seat0', True, 'greeter')]:
            with self.subTest(name):
                room = self.active_room(seat=seat, active=active, session_class=session_class)
                tray = room.tray(answer='cancel')
                send()
                self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3))
                self.assertEqual(TEXT_NOBODY, room.service.events('command')[0][4])
                self.assertEqual([str(tray.pid)], [c[2] for c in room.logind.calls('GetSessionByPID')])
                self.assertEqual([], tray.of_kind('ShowPrompt'))
                room.close()

    def test_a_tray_gets_the_listen_state_the_rows_and_the_frames(self):
        room = self.active_room(active=False)
        tray = room.tray(answer='none')
        self.assertTrue(tray.wait('Listening', 3))
        send()
        frames = tray.wait('LogFrame', 3)
        self.assertTrue(frames)
        self.assertTrue(frames[0]['text'].startswith('A5 5A 00 11 24 31 32 33 34 35'))
        self.assertTrue(wait_for(lambda: any(m['text'] == TEXT_NOBODY for m in tray.of_kind('LogText')), 3))

    # A logind that is slow to answer holds only what needs its answer.
    def test_the_survey_and_the_countdown_go_on_while_logind_is_slow_to_say_which_tray(self):
        room = self.active_room()
        tray = room.tray(answer='cancel')
        self.assertTrue(tray.wait('Listening', 3))
        room.logind.add_method('GetSessionByPID', 'u', 'o',
                               "time.sleep(4); ret = dbus.ObjectPath('/org/freedesktop/login1/session/c1')")
        send()
        # Answered within the sender's wait, though logind has not answered yet.
        self.assertEqual(1, len(survey(wait='2')))
        self.assertEqual([], tray.of_kind('ShowPrompt'))
        # Then the tray logind named is asked, and its cancel holds.
        self.assertTrue(tray.wait('ShowPrompt', 8))
        self.assertTrue(room.service.wait_event('prompt-cancelled', 5), room.service.audit_lines()[-3:])
        self.assertNoPowerOff(room, 0.5)

    def test_a_power_off_logind_takes_late_is_recorded_as_taken(self):
        # sd-bus's own wait for a reply, cut to 1 s, is shorter than logind takes.
        room = self.room(config(AutoShutDown='1'), service_env={'SYSTEMD_BUS_TIMEOUT': '1'})
        room.logind.add_method('PowerOffWithFlags', 't', '', 'time.sleep(3)')
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3))
        self.assertTrue(room.service.wait_event('power-off', 3))
        time.sleep(4)  # past logind's answer
        self.assertEqual([], room.service.events('power-off-refused'), room.service.audit_lines()[-3:])
        self.assertEqual([], room.logind.calls('PowerOff'))


class ReceiverTest(RoomTest):
    def test_an_interface_added_after_start_is_joined(self):
        room = self.room(config(AutoShutDown='1'))
        before = len(room.service.events('interface-joined'))
        link = ['ip', 'link', 'add', 'tv0', 'type', 'bridge']
        made = subprocess.run(link, capture_output=True, text=True)
        if made.returncode != 0:
            self.skipTest(f'no link can be added here: {made.stderr.strip()}')
        self.addCleanup(subprocess.run, ['ip', 'link', 'del', 'tv0'], capture_output=True)
        for step in (['ip', 'link', 'set', 'tv0', 'multicast', 'on', 'up'],
                     ['ip', 'addr', 'add', '10.78.0.2/24', 'dev', 'tv0']):
            subprocess.run(step, check=True, capture_output=True)
        # netlink tells at once; the periodic look is 30 s away.
        joined = room.service.wait_event('interface-joined', 3, count=before + 1)
        self.assertTrue(joined, room.service.audit_lines())
        self.assertEqual('10.78.0.2', joined[-1][4])
        # The looks that found it left the memberships that hold alone: no
        # interface was dropped and joined again on the way.
        time.sleep(0.5)
        self.assertEqual(['10.78.0.2'], [cells[4] for cells in room.service.events('interface-joined')[before:]])

    def test_readiness_and_status_go_to_the_notify_socket(self):
        room = self.room(config(), notify=True)
        ready = room.notify.wait('READY=1', 3)
        self.assertTrue(ready)
        self.assertIn(f'STATUS=正在监听：端口 {harness.PORT}，组播组 231.10.5.84', ready[0])

    def test_a_bad_port_is_told_and_the_service_stays_up(self):
        for value in ['0', '65536', '80x', '']:
            with self.subTest(value):
                room = self.room(notify=True, start=False)
                service = room.start(config(MulticastRecvPort=value), wait_listening=False)
                failed = service.wait_event('listen-failed', 5)
                self.assertTrue(failed, service.audit_lines())
                told = f'端口设置 MulticastRecvPort="{value}" 无效，应为 1 到 65535 的数字'
                self.assertEqual(told, failed[0][4])
                self.assertTrue(room.notify.wait(f'STATUS=未在监听：{told}', 3))
                self.assertIn(told, service.stderr.read_text())
                self.assertIsNone(service.process.poll())
                room.close()

    def test_a_taken_port_is_retried_until_it_is_free(self):
        blocker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        blocker.bind(('0.0.0.0', harness.PORT))
        room = self.room(start=False, notify=True)
        service = room.start(config(AutoShutDown='1'), wait_listening=False)
        self.assertTrue(service.wait_event('listen-retry', 5), service.audit_lines())
        self.assertIn('Address already in use', service.events('listen-failed')[0][4])
        # Ready while it retries: the boot need not wait for the port.
        self.assertTrue(room.notify.wait(f'STATUS=未在监听：端口 {harness.PORT}：Address already in use', 3))
        blocker.close()
        self.assertTrue(service.wait_event('listening', 6))
        self.assertTrue(room.notify.wait('STATUS=正在监听', 3))
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3))

    def test_an_interface_that_comes_back_as_a_new_link_is_joined_again(self):
        room = self.room(config(AutoShutDown='1'))
        for name in ('tv1', 'tv2'):
            self.addCleanup(subprocess.run, ['ip', 'link', 'del', name], capture_output=True)
        joined = len(room.service.events('interface-joined'))
        for name in ('tv1', 'tv2'):
            # The same address on a new link: a membership the system never had.
            made = subprocess.run(['ip', 'link', 'add', name, 'type', 'bridge'], capture_output=True, text=True)
            if made.returncode != 0:
                self.skipTest(f'no link can be added here: {made.stderr.strip()}')
            subprocess.run(['ip', 'link', 'set', name, 'multicast', 'on', 'up'], check=True)
            subprocess.run(['ip', 'addr', 'add', '10.78.0.3/24', 'dev', name], check=True)
            joined += 1
            lines = room.service.wait_event('interface-joined', 3, count=joined)
            self.assertTrue(lines, room.service.audit_lines())
            self.assertEqual('10.78.0.3', lines[-1][4])
            subprocess.run(['ip', 'link', 'del', name], check=True)
        # Still listening on lo, and nothing failed on the way.
        time.sleep(0.3)
        self.assertEqual([], room.service.events('listen-failed'))
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3))


class AuditFileTest(RoomTest):
    def test_the_catalog_holds_every_journal_id(self):
        ids = re.findall(r'"([0-9a-f]{32})"', (harness.ROOT / 'linux/daemon/JournalIds.h').read_text())
        self.assertEqual(len(ids), len(set(ids)), 'every event has an id of its own')
        root = tempfile.mkdtemp(prefix='tolvane-catalog-')
        self.addCleanup(shutil.rmtree, root, True)
        folder = pathlib.Path(root, 'usr/lib/systemd/catalog')
        folder.mkdir(parents=True)
        shutil.copy(harness.ROOT / 'linux/packaging/tolvane.catalog', folder)
        subprocess.run(['journalctl', f'--root={root}', '--update-catalog'], check=True, capture_output=True)
        listed = subprocess.run(['journalctl', f'--root={root}', '--list-catalog'], check=True, capture_output=True,
                                text=True).stdout
        self.assertEqual(sorted(ids), sorted(line.split()[0] for line in listed.splitlines()))

    def test_lines_have_five_cells_in_utf8_with_the_windows_events(self):
        room = self.room(config(AutoShutDown='1'))
        send()
        self.assertTrue(room.service.wait_event('power-off', 3))
        room.service.stop()
        raw = room.service.audit.read_bytes()
        self.assertTrue(raw.endswith(b'\t\r\n'))
        lines = raw.decode('utf-8').split('\r\n')[:-1]
        for line in lines:
            self.assertEqual(6, len(line.split('\t')), line)  # five cells, each followed by a tab
            self.assertRegex(line, r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t')
        events = [line.split('\t')[1] for line in lines]
        self.assertEqual(['start', 'service-start'], events[:2])
        self.assertEqual(['command', 'power-off', 'service-stop'], events[-3:])
        self.assertIn('listening', events)
        command = lines[events.index('command')].split('\t')
        self.assertEqual([SENDER, IDENTITY, TEXT_POWER_OFF_NOW], command[2:5])
        self.assertIn(str(room.service.audit), lines[0])

    def test_lines_held_while_the_file_cannot_be_written_follow_later(self):
        room = self.room(config(AutoShutDown='1'))
        audit = room.service.audit
        # Root writes anywhere: a folder in the file's place is what stops it.
        audit.unlink()
        audit.mkdir()
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3))
        audit.rmdir()
        time.sleep(0.2)
        send('--bad-checksum')
        self.assertTrue(room.service.wait_event('refused', 3))
        events = [cells[1] for cells in room.service.audit_lines()]
        self.assertEqual(['command', 'power-off', 'audit-file-restored', 'refused'], events)
        restored = room.service.events('audit-file-restored')[0][4]
        self.assertEqual(f'审计日志文件 {audit} 恢复写入：补写了暂存的 2 行，丢失 0 行。', restored)

    def test_each_event_goes_to_the_journal_with_its_message_id(self):
        header = (harness.ROOT / 'linux/daemon/JournalIds.h').read_text()
        ids = dict(re.findall(r'AuditEvent::(\w+), "([0-9a-f]{32})"', header))
        room = self.room(config(AutoShutDown='1'), journal=True)
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3))
        entries = room.journal.read()
        lines = room.service.audit_lines()
        # Every line of the file, in the same order, and nothing else.
        self.assertEqual([cells[1] for cells in lines], [e.get('TOLVANE_EVENT') for e in entries])
        by_event = {e['TOLVANE_EVENT']: e for e in entries}
        for event, name in [('start', 'Started'), ('listening', 'Listening'), ('command', 'CommandAccepted'),
                            ('power-off', 'PowerOff')]:
            self.assertEqual(ids[name], by_event[event]['MESSAGE_ID'], event)
        command = by_event['command']
        self.assertEqual([SENDER, IDENTITY, TEXT_POWER_OFF_NOW],
                         [command['TOLVANE_SENDER'], command['TOLVANE_IDENTITY'], command['TOLVANE_DETAILS']])
        self.assertEqual(f'command {SENDER} {IDENTITY}: {TEXT_POWER_OFF_NOW}', command['MESSAGE'])
        self.assertEqual('5', command['PRIORITY'])

    def test_a_full_file_is_rotated_by_max_bytes(self):
        room = self.room(config(AutoShutDown='1') + '[AUDIT]\nMaxBytes=600\n')
        for _ in range(4):
            send()
            time.sleep(0.1)
        self.assertTrue(room.service.wait_event('power-off', 3))
        old = room.service.audit.with_name('Tolvane.log.1')
        self.assertTrue(wait_for(old.exists, 3))
        self.assertLessEqual(os.path.getsize(room.service.audit), 600)
        self.assertLessEqual(os.path.getsize(old), 600)


if __name__ == '__main__':
    unittest.main()


class ConfigWriteTest(unittest.TestCase):
    def test_config_ini_is_synced_before_the_rename_and_its_folder_after(self):
        # Without both a power cut can leave an empty Config.ini, or the old
        # one, and a PC that no longer obeys its unit.
        with tempfile.TemporaryDirectory() as folder:
            config_file = pathlib.Path(folder, 'Config.ini')
            config_file.write_text(harness.config())
            trace = pathlib.Path(folder, 'trace')
            out = subprocess.run(['strace', '-f', '-qq', '-o', str(trace), '-e',
                                  'trace=openat,fsync,fdatasync,rename,renameat,renameat2',
                                  str(harness.TOLVANED), '--config', str(config_file), '--autostart',
                                  str(pathlib.Path(folder, 'none.desktop')), '--configure', 'CENTRALID=5'],
                                 capture_output=True, text=True, timeout=30)
            self.assertEqual(0, out.returncode, out.stdout + out.stderr)
            calls = [line.split(None, 1)[1] for line in trace.read_text().splitlines() if ' ' in line]
            temporary = re.compile(rf'openat\(.*"{re.escape(folder)}/\.Config\.ini\.\w{{6}}".* = (\d+)$')
            directory = re.compile(rf'openat\(AT_FDCWD, "{re.escape(folder)}", .*O_DIRECTORY.* = (\d+)$')
            opened = [i for i, call in enumerate(calls) if temporary.search(call)]
            renamed = [i for i, call in enumerate(calls) if re.match(r'rename(at2?)?\(.*\.Config\.ini\.', call)]
            self.assertEqual(1, len(opened), calls)
            self.assertEqual(1, len(renamed), calls)
            fd = temporary.search(calls[opened[0]]).group(1)
            synced = [i for i, call in enumerate(calls) if re.match(rf'f(data)?sync\({fd}\)', call)]
            self.assertTrue(synced and opened[0] < synced[0] < renamed[0], calls)
            folder_opened = [i for i, call in enumerate(calls) if i > renamed[0] and directory.search(call)]
            self.assertTrue(folder_opened, calls)
            folder_fd = directory.search(calls[folder_opened[0]]).group(1)
            self.assertTrue(any(re.match(rf'f(data)?sync\({folder_fd}\)', call)
                                for call in calls[folder_opened[0] + 1:]), calls)
            self.assertIn('CentralID=5', config_file.read_text())
