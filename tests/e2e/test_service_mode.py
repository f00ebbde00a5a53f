"""Service mode: tolvane.exe installed as the Tolvane service obeys with nobody
logged on. Under Wine a session ends with its last ordinary program, so every
test keeps the sentinel open, and a power-off by the service is seen as its
call of ExitWindowsEx in the relay trace (the service's output goes to the
agent's wine.log, see Agent.keep_session)."""

import time

from harness import E2ETest, config
from test_audit import refused_before_power_off
from vocabulary import (ANSWER_DROPPED, EWX_POWEROFF_FORCE, MAIN, NO_ANSWER, NOBODY_LOGGED_ON, PIPE_MESSAGE_DROPPED,
                        POWER_OFF_NOW, PROMPT, PROMPT_CANCELLED, SENDER, SERVICE, SERVICE_CONNECTED, audit_lines,
                        cancel_prompt, log_texts, pipe_message, run_switch, service_state, traced_calls, wait_logged,
                        wait_prompt)


def lines_of(agent, event):
    return [cells for cells in audit_lines(agent) if cells[1] == event]


class ServiceTest(E2ETest):
    def installed(self, autoshutdown):
        agent = self.agent(config=config(AutoShutDown=autoshutdown), relay=('user32.ExitWindowsEx',))
        agent.keep_session(winedebug='-all,+relay')
        code, printed = run_switch(agent, '/install')
        self.assertEqual(code, 0, printed)
        self.assertIn('"C:\\Tolvane\\tolvane.exe" /service', printed)
        agent.wait_until(lambda: service_state(agent) == 'RUNNING', timeout=20, what='the service to run')
        self.assertEqual(agent.drive('find', MAIN, check=False), '', 'an installer switch opened the tray program')
        agent.wait_until(lambda: lines_of(agent, 'listening'), timeout=20, what='the service to listen')
        return agent


class ServiceMode(ServiceTest):
    def test_install_runs_the_service_and_uninstall_removes_it(self):
        agent = self.installed(1)
        self.assertEqual([c[1] for c in audit_lines(agent)][:1], ['start'])
        self.assertTrue(lines_of(agent, 'service-start'))

        code, printed = run_switch(agent, '/uninstall')
        self.assertEqual(code, 0, printed)
        agent.wait_until(lambda: service_state(agent) is None, timeout=20, what='the service to be gone')
        self.assertTrue(lines_of(agent, 'service-stop'))
        # A second uninstall finds nothing to do and says so.
        code, printed = run_switch(agent, '/uninstall')
        self.assertEqual(code, 0, printed)
        self.assertIn('未安装', printed)

    def test_service_alone_powers_off_on_a_command(self):
        # With or without the countdown asked for: nobody is there to see it.
        for autoshutdown, details in ((1, POWER_OFF_NOW), (0, NOBODY_LOGGED_ON)):
            with self.subTest(AutoShutDown=autoshutdown):
                agent = self.installed(autoshutdown)
                agent.send()
                agent.wait_until(lambda: traced_calls(agent, 'user32.ExitWindowsEx'), timeout=20,
                                 what='ExitWindowsEx in the service')
                self.assertEqual(traced_calls(agent, 'user32.ExitWindowsEx')[0][0], EWX_POWEROFF_FORCE)
                commands = lines_of(agent, 'command')
                self.assertEqual([c[2:] for c in commands], [[SENDER, '12345', details]])
                agent.wait_until(lambda: lines_of(agent, 'power-off'), timeout=10, what='the power-off line')


    def test_refusal_counts_held_at_a_power_off_are_written_before_it(self):
        agent = self.installed(1)
        refused_before_power_off(self, agent, lambda: agent.wait_until(
            lambda: lines_of(agent, 'power-off'), timeout=20, what='the power-off line'))


def power_offs(agent):
    return traced_calls(agent, 'user32.ExitWindowsEx')


class ServiceWithTray(ServiceTest):
    """The service owns the socket; the tray program of the console shows its countdown."""

    def with_tray(self, autoshutdown=0):
        agent = self.installed(autoshutdown)
        agent.start()
        wait_logged(agent, SERVICE_CONNECTED)
        return agent

    def test_one_prompt_in_the_tray_and_a_cancel_is_obeyed_and_logged(self):
        agent = self.with_tray()
        agent.send(count=3)
        wait_prompt(agent)
        self.assertEqual(agent.drive('count', PROMPT), '1')
        cancel_prompt(agent)
        wait_logged(agent, PROMPT_CANCELLED)
        agent.wait_until(lambda: lines_of(agent, 'prompt-cancelled'), timeout=10, what='the cancel in the audit file')
        # The copies were the service's to ignore, and nothing powered off.
        # The file is the service's alone: one start line, one listening line.
        self.assertEqual(len(lines_of(agent, 'start')), 1)
        self.assertEqual(len(lines_of(agent, 'listening')), 1)
        self.assertEqual(len(lines_of(agent, 'command')), 1)
        self.assertEqual(len(lines_of(agent, 'copy-ignored')), 2)
        time.sleep(2)
        self.assertEqual(power_offs(agent), [])
        self.assertTrue(agent.running())

    def test_a_prompt_left_alone_powers_off_once(self):
        agent = self.with_tray()
        agent.send()
        wait_prompt(agent)
        agent.wait_until(lambda: power_offs(agent), timeout=25, what='the power-off after the countdown')
        self.assertTrue(lines_of(agent, 'prompt-ran-out'))
        time.sleep(2)
        self.assertEqual(len(power_offs(agent)), 1)

    def test_tray_killed_while_its_prompt_is_open_powers_off(self):
        agent = self.with_tray()
        agent.send()
        wait_prompt(agent)
        agent.kill()
        # Within the countdown plus the margin, counted from the command.
        agent.wait_until(lambda: power_offs(agent), timeout=22, what='the power-off without an answer')
        self.assertEqual([c[4] for c in lines_of(agent, 'prompt-ran-out')], [NO_ANSWER])

    def test_tray_receives_by_itself_when_the_service_stops(self):
        agent = self.with_tray(autoshutdown=1)
        out = agent.wine('sc', 'stop', SERVICE)
        self.assertEqual(out.returncode, 0, out.stdout)
        agent.wait_until(lambda: service_state(agent) == 'STOPPED', timeout=20, what='the service to stop')
        time.sleep(3)  # "within a few seconds"
        agent.send()
        # From a desktop program the power-off ends the whole session.
        agent.wait_until(agent.powered_off, timeout=15, what='the tray to power off by itself')

    def test_tray_stands_by_again_when_the_service_comes_back(self):
        agent = self.with_tray()
        for command in ('stop', 'start'):
            out = agent.wine('sc', command, SERVICE)
            self.assertEqual(out.returncode, 0, out.stdout)
            state = 'STOPPED' if command == 'stop' else 'RUNNING'
            agent.wait_until(lambda: service_state(agent) == state, timeout=20, what=f'the service {state}')
        agent.wait_until(lambda: log_texts(agent).count(SERVICE_CONNECTED) == 2, timeout=15,
                         what='the tray to connect again')
        # Were the tray still listening too, it would open a prompt of its own.
        agent.send()
        wait_prompt(agent)
        time.sleep(2)
        self.assertEqual(agent.drive('count', PROMPT), '1')
        cancel_prompt(agent)
        wait_logged(agent, PROMPT_CANCELLED)

    def test_malformed_pipe_messages_are_dropped_and_the_service_goes_on(self):
        agent = self.with_tray()
        cases = [('too-short', pipe_message(3, 7)[:11]),
                 ('too-long', pipe_message(3, 7) + b'x'),
                 ('too-long', pipe_message(5, 0, b'x' * 600)),
                 ('bad-header', pipe_message(3, 7, magic=b'XX')),
                 ('unknown-kind', pipe_message(9, 7)),
                 ('unknown-kind', pipe_message(1, 7)),  # only the service asks for prompts
                 ('bad-field', pipe_message(2, 0))]
        agent.drive('pipe', *[message.hex() for _, message in cases])
        for fault, _ in cases:
            wait_logged(agent, PIPE_MESSAGE_DROPPED.format(fault))
        # A well-formed answer to no prompt is dropped too.
        agent.drive('pipe', pipe_message(3, 1).hex())
        wait_logged(agent, ANSWER_DROPPED.format('no-prompt'))
        # Another program cannot answer the prompt the tray was asked.
        agent.send()
        wait_prompt(agent)
        agent.drive('pipe', pipe_message(3, 1).hex(), pipe_message(3, 2).hex())
        wait_logged(agent, ANSWER_DROPPED.format('wrong-client'))
        self.assertTrue(agent.drive('visible', PROMPT) == '1')
        cancel_prompt(agent)
        wait_logged(agent, PROMPT_CANCELLED)
        self.assertEqual(power_offs(agent), [])
