"""tolvane-tray under Xvfb against a fake tolvaned (fake_tolvaned.py): the
countdown "系统提示" and its answers, checks on every message, the link lost
and found again. The keys go through XTEST to the focused window, so a
countdown that did not take the focus fails them."""

import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import room
import x11
from fake_tolvaned import (CANCELLED, CONFIRMED, LISTENING, LOG_FRAME, LOG_TEXT, RAN_OUT, SHOW_PROMPT,
                           FakeService, message)

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
# TOLVANE_TRAY runs the same tests against another build, e.g. build/qt6's.
TRAY = pathlib.Path(os.environ.get('TOLVANE_TRAY', ROOT / 'build' / 'native' / 'linux' / 'bin' / 'tolvane-tray'))
TITLE = '系统提示'
DROPPED = '已丢弃无效的管道消息（{}）'
PROMPT_CLOSED = '已关闭关机倒计时窗口'


@unittest.skipUnless(TRAY.exists(), f'{TRAY} is not built (scripts/build.sh native)')
class TrayTest(x11.ScreenTest):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix='tolvane-tray-'))
        self.folder.chmod(0o700)
        self.socket = self.folder / 'tray.sock'
        config = self.folder / 'Config.ini'
        config.write_text(room.DEFAULT_CONFIG)
        self.service = FakeService(self.socket)
        self.errors = open(self.folder / 'stderr', 'w+b')
        env = dict(os.environ, DISPLAY=self.display.name, XDG_RUNTIME_DIR=str(self.folder), LANG='zh_CN.UTF-8')
        self.command = [str(TRAY), '--socket', str(self.socket), '--config', str(config)]
        self.env = env
        self.tray = subprocess.Popen(self.command, stdout=subprocess.DEVNULL, stderr=self.errors, env=env)
        self.assertTrue(self.service.accept(10), 'the tray did not connect')
        self.service.send(message(LISTENING))

    def tearDown(self):
        self.tray.kill()
        self.tray.wait()
        self.service.stop()
        self.errors.close()
        shutil.rmtree(self.folder)

    def stderr(self):
        return (self.folder / 'stderr').read_bytes().decode('utf-8', 'replace')

    def wait_row(self, text, timeout=3):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.stderr():
                return True
            time.sleep(0.05)
        return False

    def open_countdown(self, prompt):
        self.service.send(message(SHOW_PROMPT, prompt))
        window = self.display.wait_window(TITLE)
        self.assertIsNotNone(window, f'ShowPrompt({prompt}) showed no "{TITLE}"')
        return window

    def test_each_way_to_end_the_countdown_answers_once_with_its_number(self):
        def close_box(window):
            self.display.close_box(window)

        cases = [  # (what the user does, the answer)
            ('Escape', lambda w: self.display.key('Escape'), CANCELLED),
            ('Return', lambda w: self.display.key('Return'), CONFIRMED),
            ('space', lambda w: self.display.key('space'), CONFIRMED),
            ('Tab then space: the cancel button', lambda w: self.display.key('Tab', 'space'), CANCELLED),
            ('the close box', close_box, CANCELLED),
        ]
        for number, (name, act, expected) in enumerate(cases, start=41):
            with self.subTest(name):
                window = self.open_countdown(number)
                self.assertIn('_NET_WM_STATE_ABOVE', self.display.wm_state(window), 'not kept on top')
                deadline = time.monotonic() + 2
                while self.display.focused() != window and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(self.display.focused(), window, 'the countdown did not take the focus')
                act(window)
                self.assertEqual(self.service.answers(1.5), [(expected, number)])
                self.assertTrue(self.display.wait_gone(TITLE), 'the countdown stayed on the screen')

    def test_escape_cancels_the_countdown_while_rows_flood_the_socket(self):
        # However fast rows come, reading them never keeps the window from the keys.
        window = self.open_countdown(9)
        deadline = time.monotonic() + 2
        while self.display.focused() != window and time.monotonic() < deadline:
            time.sleep(0.05)
        sender = socket.socket(fileno=os.dup(self.service.link.fileno()))
        flooding = threading.Event()
        flooding.set()
        sent = [0]

        def flood():
            row = message(LOG_TEXT, 0, '一行又一行'.encode('gbk'))
            while flooding.is_set():
                try:
                    sender.send(row, socket.MSG_DONTWAIT)
                    sent[0] += 1
                except BlockingIOError:
                    pass
                except OSError:
                    return

        thread = threading.Thread(target=flood)
        thread.start()
        try:
            time.sleep(1)
            self.display.key('Escape')
            answers = self.service.answers(3)
        finally:
            flooding.clear()
            thread.join()
            sender.close()
        self.assertGreater(sent[0], 1000, 'no flood')
        self.assertEqual(answers[:1], [(CANCELLED, 9)])

    def test_left_alone_it_runs_out_after_about_eleven_seconds(self):
        started = time.monotonic()
        self.open_countdown(7)
        answer = self.service.answer(15)
        elapsed = time.monotonic() - started
        self.assertEqual(answer, (RAN_OUT, 7))
        # Ten seconds shown from 10 to 0, and the one after 0, as on Windows.
        self.assertGreater(elapsed, 10.5)
        self.assertLess(elapsed, 12.5)
        self.assertTrue(self.display.wait_gone(TITLE))

    def test_prompts_while_one_is_open_share_its_outcome(self):
        self.open_countdown(3)
        self.service.send(message(SHOW_PROMPT, 4))
        self.service.send(message(SHOW_PROMPT, 3))  # the same prompt again: answered once
        time.sleep(0.5)
        self.assertEqual(len(self.display.windows(TITLE)), 1, 'a second countdown')
        self.display.key('Escape')
        self.assertEqual(self.service.answers(1.5), [(CANCELLED, 3), (CANCELLED, 4)])

    def test_a_message_that_fails_its_check_is_dropped_with_a_row(self):
        cases = [  # (what is wrong, packet, the fault the row names)
            ('not our magic', message(SHOW_PROMPT, 1, magic=b'XX'), 'bad-header'),
            ('version 2', message(SHOW_PROMPT, 1, version=2), 'bad-header'),
            ('reserved bytes set', message(SHOW_PROMPT, 1, reserved=b'\0\1'), 'bad-header'),
            ('shorter than a header', message(SHOW_PROMPT, 1)[:11], 'too-short'),
            ('shorter than its length', message(LOG_TEXT, 0, 'abc', length=4), 'too-short'),
            ('longer than its length', message(LOG_TEXT, 0, 'abc', length=2), 'too-long'),
            ('longer than any message', message(LOG_TEXT, 0, b'x' * 600, length=600), 'too-long'),
            ('an answer: a kind for the service', message(CONFIRMED, 1), 'unknown-kind'),
            ('kind 9', message(9, 1), 'unknown-kind'),
            ('a prompt numbered 0', message(SHOW_PROMPT, 0), 'bad-field'),
            ('a prompt with a payload', message(SHOW_PROMPT, 1, 'x'), 'bad-field'),
            ('a row with a zero inside', message(LOG_TEXT, 0, b'a\0b'), 'bad-field'),
            ('an empty frame', message(LOG_FRAME, 0), 'bad-field'),
        ]
        for name, packet, fault in cases:
            with self.subTest(name):
                before = self.stderr().count(DROPPED.format(fault))
                self.service.send(packet)
                deadline = time.monotonic() + 3
                while self.stderr().count(DROPPED.format(fault)) == before and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(self.stderr().count(DROPPED.format(fault)), before + 1, self.stderr())
        self.assertEqual(self.display.windows(TITLE), [], 'a dropped message opened the countdown')
        self.assertIsNone(self.tray.poll())
        # The link is still good.
        self.service.send(message(LOG_TEXT, 0, '一行'))
        self.open_countdown(9)
        self.display.key('Escape')
        self.assertEqual(self.service.answers(1.5), [(CANCELLED, 9)])

    def test_a_link_broken_while_the_countdown_is_open_closes_it(self):
        self.open_countdown(5)
        self.service.drop_link()
        self.assertTrue(self.display.wait_gone(TITLE, 2), 'the countdown stayed without a service')
        self.assertTrue(self.wait_row(PROMPT_CLOSED), self.stderr())
        self.assertIsNone(self.tray.poll())

    def test_the_tray_connects_again_when_the_service_comes_back(self):
        self.service.stop()
        time.sleep(0.5)
        self.service = FakeService(self.socket)
        started = time.monotonic()
        self.assertTrue(self.service.accept(5), 'the tray did not come back')
        self.assertLess(time.monotonic() - started, 3)
        self.open_countdown(1)  # numbers start afresh with a new service
        self.display.key('Return')
        self.assertEqual(self.service.answers(1.5), [(CONFIRMED, 1)])

    def test_a_second_tray_in_the_same_session_ends_at_once(self):
        second = subprocess.run(self.command, capture_output=True, text=True, env=self.env, timeout=10)
        self.assertEqual(second.returncode, 0)
        self.assertIn('already running', second.stderr)
        self.assertFalse(self.service.accept(0.5), 'the second tray connected')
        self.open_countdown(2)  # one countdown, from the first tray
        time.sleep(0.5)
        self.assertEqual(len(self.display.windows(TITLE)), 1)


if __name__ == '__main__':
    unittest.main()
