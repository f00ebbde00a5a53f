"""The receiver of the real tolvane.exe, fed by tolvane-send the way a
room's central-control unit would feed it."""

import subprocess
import time

from harness import BUILD, PORT, E2ETest, config
from vocabulary import (ABOUT, BAD_CHECKSUM, EXIT_CAPTION, ID_TRAY_ABOUT, ID_TRAY_EXIT, IDC_COUNTDOWN, IDC_SHUTDOWN_NOW,
                        IDNO, IDOK, MAIN, PROMPT, SENDER, VK_ESCAPE, WRONG_COMMAND, WRONG_IDENTITY, audit_events, cancel_prompt, central_ip,
                        hex_dump, log_texts, queued_datagrams, start_drive, traced_calls, visible, wait_logged,
                        wait_prompt)


WS_EX_TOPMOST = 0x8


def hex_of(frame):
    """A frame's dump as the log's last cell holds it, stripped."""
    return hex_dump(frame).rstrip()


class Receiver(E2ETest):
    def test_accepted_frame_records_sender_and_powers_off_at_once(self):
        cases = [
            dict(name='key absent before'),
            dict(name='older address replaced', system={'CentralIP': '192.168.1.20'}),
            dict(name='sent unicast to this computer', send=['--to', SENDER]),
            dict(name='MulticastAddress does not move the group', comm='MulticastAddress=239.1.1.1\n'),
            dict(name='ten-character identity', system={'CentralID': '0000000001'}, identity='0000000001'),
        ]
        for case in cases:
            with self.subTest(case['name']):
                agent = self.agent(config=config(AutoShutDown=1, **case.get('system', {})) + case.get('comm', ''))
                agent.start()
                self.assertFalse(agent.powered_off())
                agent.send(case.get('identity', '12345'), *case.get('send', []))
                agent.wait_until(agent.powered_off, timeout=15, what='the power-off')
                agent.wait_until(lambda: not agent.running(), timeout=10, what='tolvane.exe to end')
                self.assertEqual(central_ip(agent), SENDER)
                agent.stop()

    def test_rejected_datagrams_change_nothing(self):
        # AutoShutDown=1: a datagram wrongly obeyed would end the session.
        agent = self.agent(config=config(AutoShutDown=1, CentralIP='192.168.1.20'))
        agent.start()
        before = agent.config_bytes()
        cases = [
            ('another identity', [], '54321', WRONG_IDENTITY),
            ('another command', ['--command', '0x25'], '12345', WRONG_COMMAND.format(0x25)),
            ('wrong checksum', ['--bad-checksum'], '12345', BAD_CHECKSUM),
        ]
        for name, args, identity, verdict in cases:
            with self.subTest(name):
                frame = agent.send(identity, *args)
                wait_logged(agent, hex_of(frame))
                texts = log_texts(agent)
                self.assertEqual(texts[-2:], [verdict, hex_of(frame)])
                self.assertEqual(agent.config_bytes(), before)
                self.assertTrue(agent.running())
                self.assertFalse(agent.powered_off())

        with self.subTest('valid frame on another port'):
            agent.send('12345', '--port', PORT + 1)
            # The receiver handles datagrams in order: once a later one on
            # the right port is logged, the first would have been too.
            marker = agent.send('12345', '--bad-checksum', '--payload', '7')
            wait_logged(agent, hex_of(marker))
            self.assertEqual(agent.config_bytes(), before)
            self.assertFalse(agent.powered_off())

    def test_prompt_left_alone_powers_off_after_eleven_seconds(self):
        agent = self.agent()
        agent.start()
        agent.send()
        shown = wait_prompt(agent)
        # The sender is stored before the decision.
        self.assertEqual(central_ip(agent), SENDER)
        self.assertIn(agent.drive('text', PROMPT, IDC_COUNTDOWN), {'10', '9'})
        agent.wait_until(lambda: agent.powered_off() or time.monotonic() - shown > 20, timeout=25,
                         what='the countdown to end')
        seconds = time.monotonic() - shown
        self.assertTrue(agent.powered_off(), 'the countdown ended without powering off')
        self.assertGreater(seconds, 9.0)
        self.assertLess(seconds, 16.0)
        # The session's end takes the agent too; the sentinel may go a moment before it.
        agent.wait_until(lambda: not agent.running(), timeout=5, what='the agent to end with the session')

    def test_prompt_cancelled_then_confirmed(self):
        agent = self.agent(config=config(CentralIP=None))
        agent.start()
        agent.send()
        wait_prompt(agent)
        agent.drive('key', PROMPT, VK_ESCAPE)
        agent.wait_until(lambda: agent.drive('find', PROMPT, check=False) == '', what='the prompt to close on Esc')
        self.assertEqual(central_ip(agent), SENDER)
        # Past the moment the countdown would have ended.
        time.sleep(12)
        self.assertTrue(agent.running())
        self.assertFalse(agent.powered_off())

        # The next command is handled after a cancel, and the button powers off at once.
        agent.send()
        wait_prompt(agent)
        agent.drive('click', PROMPT, IDC_SHUTDOWN_NOW)
        agent.wait_until(agent.powered_off, timeout=5, what='the power-off after "关  机 (&Y)"')

    def test_burst_of_junk_leaves_the_agent_listening(self):
        agent = self.agent()
        agent.start()
        agent.send('12345', '--bad-checksum', count=10000)
        for length in (0, 1, 16, 600, 1025, 4000):
            agent.send('12345', '--length', length, count=200)
        agent.send('54321', count=500)
        agent.wait_until(lambda: queued_datagrams(agent.port) == 0, timeout=90, what='the burst to drain')
        self.assertTrue(agent.running())
        self.assertFalse(agent.powered_off())
        agent.send()
        wait_prompt(agent)
        self.assertEqual(central_ip(agent), SENDER)
        cancel_prompt(agent)

    def test_x86_64_build_obeys_a_frame(self):
        agent = self.agent(arch='x86_64')
        agent.start()
        agent.send()
        wait_prompt(agent)
        self.assertEqual(central_ip(agent), SENDER)
        cancel_prompt(agent)


class PromptUnderOtherWindows(E2ETest):
    """Another modal window of the tray opened over the countdown runs its own
    loop over the countdown's: the countdown's outcome must neither wait for
    that window nor be overruled by the countdown's timer."""

    COVERS = (('About', ID_TRAY_ABOUT, ABOUT), ('Exit question', ID_TRAY_EXIT, EXIT_CAPTION))

    def covered_prompt(self, command, caption):
        agent = self.agent()
        agent.start()
        agent.send()
        shown = wait_prompt(agent)
        agent.drive('command', MAIN, command)
        agent.wait_until(lambda: visible(agent, caption), timeout=10, what=f'"{caption}" over the countdown')
        return agent, shown

    def test_a_cancel_holds_while_another_window_is_open(self):
        for name, command, caption in self.COVERS:
            with self.subTest(name):
                agent, _ = self.covered_prompt(command, caption)
                cancel_prompt(agent)  # the window goes at once
                agent.wait_until(lambda: 'prompt-cancelled' in audit_events(agent), timeout=5,
                                 what='the cancel in the audit file')
                time.sleep(12)  # past the countdown's end
                self.assertTrue(visible(agent, caption), 'the other window is still open')
                self.assertFalse(agent.powered_off())
                self.assertTrue(agent.running())
                events = audit_events(agent)
                self.assertNotIn('prompt-ran-out', events)
                self.assertNotIn('power-off', events)
                close = ('answer', EXIT_CAPTION, IDNO) if caption == EXIT_CAPTION else ('command', ABOUT, IDOK)

                def closed():
                    # Asked again until it is gone: a driver that Wine failed to start changes nothing.
                    agent.drive(*close, check=False)
                    return not visible(agent, caption)

                agent.wait_until(closed, timeout=10, what=f'"{caption}" closed')
                time.sleep(2)
                self.assertFalse(agent.powered_off(), 'closing the other window brought the countdown back')
                agent.stop()

    def test_a_countdown_that_runs_out_powers_off_without_waiting_for_the_other_window(self):
        for name, command, caption in self.COVERS:
            with self.subTest(name):
                agent, shown = self.covered_prompt(command, caption)
                agent.wait_until(agent.powered_off, timeout=20, what='the power-off with the other window open')
                self.assertLess(time.monotonic() - shown, 14, 'the power-off came at the countdown\'s end')
                events = audit_events(agent)
                self.assertIn('prompt-ran-out', events)
                self.assertIn('power-off', events)
                agent.stop()


class PromptAboveAMaximisedProgram(E2ETest):
    """A student works in a maximised program and clicks into it while the
    countdown, opened by a program in the background, is on: the countdown
    must stay in sight."""

    BLUE = (0, 0, 255)  # the maximised program's background

    def pixels(self, shot, x, y, width, height):
        raw = subprocess.run(['convert', f'{shot}[{width}x{height}+{x}+{y}]', 'rgb:-'], check=True,
                             capture_output=True, timeout=30).stdout
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]

    def test_the_countdown_stays_above_a_program_that_keeps_coming_forward(self):
        agent = self.agent(winedebug='-all,+relay', relay=('user32.FlashWindowEx', 'user32.SetForegroundWindow'))
        agent.start()
        cover, out = start_drive(agent, 'cover', 60)
        self.addCleanup(cover.kill)
        agent.wait_until(lambda: out.read_text().startswith('covering'), timeout=20, what='the maximised program')
        agent.send()
        wait_prompt(agent)
        time.sleep(1.5)  # the program came forward several times meanwhile
        self.assertEqual(int(agent.drive('exstyle', PROMPT), 16) & WS_EX_TOPMOST, WS_EX_TOPMOST)
        shots = BUILD / 'screens'
        shots.mkdir(parents=True, exist_ok=True)
        shot = shots / 'countdown-over-maximised.png'
        agent.screenshot(shot)
        width, height = map(int, subprocess.run(['identify', '-format', '%w %h', str(shot)], check=True,
                                                capture_output=True, text=True, timeout=30).stdout.split())
        # The program fills the screen, and the countdown, centred, is above it.
        self.assertEqual(set(self.pixels(shot, width - 60, height - 60, 20, 20)), {self.BLUE}, shot)
        self.assertNotIn(self.BLUE, self.pixels(shot, width // 2 - 40, height // 2 - 10, 80, 20), shot)
        # Its taskbar button flashes, and it asks for the foreground.
        self.assertTrue(traced_calls(agent, 'user32.FlashWindowEx'))
        self.assertTrue(traced_calls(agent, 'user32.SetForegroundWindow'))
        cancel_prompt(agent)
