"""Service mode: tolvane.exe installed as the Tolvane service obeys with nobody
logged on. Under Wine a session ends with its last ordinary program, so every
test keeps the sentinel open. A power-off is seen in the relay trace (the
service's output goes to the agent's wine.log, see Agent.keep_session, and so
does the tray program's): every role calls InitiateShutdownW, a stub under
Wine that refuses as not implemented, and then ExitWindowsEx, which under
Wine ends the session."""

import re
import shutil
import socket
import subprocess
import time

from harness import PORT, E2ETest, config, exe_path, room
from test_audit import refused_before_power_off
from vocabulary import (ANSWER_DROPPED, COPY_OF_CANCELLED, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, EVENT_LOG,
                        EXIT_WINDOWS, INITIATE_SHUTDOWN, MAIN, NO_ANSWER, NOBODY_LOGGED_ON,
                        NOT_LISTENING, PIPE_CLIENT_FLOODING, PIPE_MESSAGE_DROPPED, PORT_ERROR, POWER_OFF_CALLS, POWER_OFF_NOW, PROMPT,
                        PROMPT_CANCELLED, SENDER, SERVICE, SERVICE_AUTO_START, SERVICE_BY_HAND, SERVICE_CONNECTED,
                        SERVICE_GONE_CARRIED_OUT, SERVICE_KEY, SERVICE_LISTENS_TIP, TRAY_TIP,
                        audit_events, audit_lines, cancel_prompt, power_off_calls, control_service, log_texts, pipe_message,
                        registry_dword, run_switch, service_state, start_drive, traced_calls, tray_tooltip, wait_logged,
                        wait_prompt)

RELAY = (EXIT_WINDOWS, INITIATE_SHUTDOWN, 'advapi32.ReportEventA')
CHANGE_CONFIG2 = ('advapi32.ChangeServiceConfig2A', 'sechost.ChangeServiceConfig2A')
SERVICE_CONFIG_DESCRIPTION, SERVICE_CONFIG_FAILURE_ACTIONS, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG = 1, 2, 4


# The bounds of the service's pipe: connections kept of one program's
# session, and rows a client's faulty messages may give in a second.
CLIENTS_PER_SESSION = 8
FAULT_ROWS_PER_SECOND = 5


def lines_of(agent, event, name='Tolvane.log'):
    return [cells for cells in audit_lines(agent, name) if cells[1] == event]


class ServiceTest(E2ETest):
    def installed(self, autoshutdown):
        agent = self.agent(config=config(AutoShutDown=autoshutdown), winedebug='-all,+relay', relay=RELAY)
        agent.keep_session(winedebug='-all,+relay')
        self.install(agent)
        return agent

    def install(self, agent):
        code, printed = run_switch(agent, '/install')
        self.assertEqual(code, 0, printed)
        self.assertIn('"C:\\Tolvane\\tolvane.exe" /service', printed)
        agent.wait_until(lambda: service_state(agent) == 'RUNNING', timeout=20, what='the service to run')
        # Started at every boot, not only now.
        self.assertEqual(registry_dword(agent, SERVICE_KEY, 'Start'), SERVICE_AUTO_START)
        self.assertEqual(agent.drive('find', MAIN, check=False), '', 'an installer switch opened the tray program')
        agent.wait_until(lambda: lines_of(agent, 'listening'), timeout=20, what='the service to listen')


class ServiceMode(ServiceTest):
    def test_service_switch_run_by_hand_says_so_and_ends(self):
        # Only the service manager can start the service: by hand, one line
        # says how to, and the exit code is the dispatcher's error (of which
        # Wine hands the host only the low byte).
        agent = self.agent(config=config(AutoShutDown=1))
        code, printed = run_switch(agent, '/service')
        self.assertEqual(code, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT & 0xFF, printed)
        self.assertEqual(printed, SERVICE_BY_HAND)
        self.assertEqual(agent.drive('find', MAIN, check=False), '', '/service opened the tray program')
        self.assertEqual(lines_of(agent, 'service-start'), [])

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
                # The system itself is asked (machine, message, grace period,
                # flags, reason): this computer, at once, forced, planned. Wine
                # has no InitiateShutdownW, so ExitWindowsEx follows and ends
                # the session, as the system's power-off would.
                agent.wait_until(agent.powered_off, timeout=20, what='the power-off by the service')
                self.assertEqual(power_off_calls(agent), POWER_OFF_CALLS)
                commands = lines_of(agent, 'command')
                self.assertEqual([c[2:] for c in commands], [[SENDER, '12345', details]])
                self.assertEqual(len(lines_of(agent, 'power-off')), 1)
                # Not implemented is no refusal: the fallback took it.
                self.assertEqual(lines_of(agent, 'power-off-refused'), [])

    def test_install_sets_the_recovery_after_a_crash(self):
        # Under Wine the service manager keeps no failure actions and refuses
        # the flag: the calls are read in the relay trace, and the refusal
        # must be told. A real PC reads them back (sc qfailure Tolvane).
        agent = self.agent(config=config(AutoShutDown=0), relay=CHANGE_CONFIG2)
        agent.keep_session()
        out = agent.wine(agent.dir / 'tolvane.exe', '/install', winedebug='-all,+relay')
        printed = out.stdout.decode('gbk', errors='replace').strip()
        self.assertEqual(out.returncode, 0, printed)
        calls = re.findall(r'Call (?:advapi32|sechost)\.ChangeServiceConfig2A\(([^)]*)\)', out.stderr.decode(errors='replace'))
        levels = [int(call.split(',')[1], 16) for call in calls]
        # The description, the failure actions, then the flag that applies
        # them also to a service that stops by itself with an error.
        self.assertEqual(levels, [SERVICE_CONFIG_DESCRIPTION, SERVICE_CONFIG_FAILURE_ACTIONS,
                                  SERVICE_CONFIG_FAILURE_ACTIONS_FLAG])
        self.assertIn('"C:\\Tolvane\\tolvane.exe" /service', printed)
        self.assertRegex(printed, r'未能设置故障后自动重启（ChangeServiceConfig2\(SERVICE_CONFIG_FAILURE_ACTIONS_FLAG\)，'
                                  r'错误代码 87）')
        agent.wait_until(lambda: service_state(agent) == 'RUNNING', timeout=20, what='the service to run')

    def test_install_from_another_folder_runs_the_new_exe(self):
        agent = self.installed(0)
        second = agent.prefix / 'drive_c' / 'Tolvane2'
        second.mkdir()
        for name in ('tolvane.exe', 'Config.ini'):
            shutil.copyfile(agent.dir / name, second / name)
        out = agent.wine(second / 'tolvane.exe', '/install')
        printed = out.stdout.decode('gbk', errors='replace').strip()
        self.assertEqual(out.returncode, 0, printed)
        # The line names the exe the service runs now, and says it was restarted.
        self.assertIn('"C:\\Tolvane2\\tolvane.exe" /service', printed)
        self.assertIn('重新启动', printed)
        self.assertEqual(service_state(agent), 'RUNNING')

        # The new exe runs: its trail is beside it, and the old one stopped.
        beside_new = '../Tolvane2/Tolvane.log'
        agent.wait_until(lambda: lines_of(agent, 'listening', beside_new), timeout=20, what='the new exe to listen')
        [start] = lines_of(agent, 'start', beside_new)
        self.assertIn('C:\\Tolvane2\\Tolvane.log', start[4])
        self.assertEqual(len(lines_of(agent, 'service-stop')), 1)
        # The old process was gone before the new one started: it found the pipe free.
        self.assertEqual(lines_of(agent, 'pipe-taken', beside_new), [])
        # And it is the new exe that obeys.
        agent.send()
        agent.wait_until(lambda: lines_of(agent, 'command', beside_new), timeout=20, what='the command, by the new exe')
        self.assertEqual(lines_of(agent, 'command'), [])

    def test_a_pipe_taken_before_the_service_starts_is_reported_and_taken_once_free(self):
        agent = self.agent(config=config(AutoShutDown=0), winedebug='-all,+relay', relay=RELAY)
        agent.keep_session(winedebug='-all,+relay')
        squatted = agent.root / 'squat.out'
        with open(squatted, 'wb') as out:
            squatter = subprocess.Popen(room.wine_command(exe_path(agent.arch, 'drive'), 'squat', '12'), env=agent.env,
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        self.addCleanup(squatter.kill)
        agent.wait_until(lambda: b'squatting' in squatted.read_bytes(), timeout=20, what='the squatter')
        self.install(agent)

        agent.wait_until(lambda: lines_of(agent, 'pipe-taken'), timeout=10, what='the taken pipe in the audit file')
        squatter.wait(timeout=30)
        agent.wait_until(lambda: lines_of(agent, 'pipe-regained'), timeout=10, what='the pipe taken back')
        # Once per outage, though the service tried every second.
        self.assertEqual(len(lines_of(agent, 'pipe-taken')), 1)
        self.assertIn('\\\\.\\pipe\\Tolvane', lines_of(agent, 'pipe-taken')[0][4])
        reported = [args[3] & 0xFFFFFFFF for args in traced_calls(agent, 'advapi32.ReportEventA')]
        for name in ('MSG_PIPE_TAKEN', 'MSG_PIPE_REGAINED'):
            self.assertEqual(reported.count(EVENT_LOG[name][0]), 1, name)
        # A tray reaches the service now, and shows its countdown.
        agent.start()
        wait_logged(agent, SERVICE_CONNECTED)
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)
        agent.wait_until(lambda: lines_of(agent, 'prompt-cancelled'), timeout=10, what='the cancel in the audit file')


    def test_refusal_counts_held_at_a_power_off_are_written_before_it(self):
        agent = self.installed(1)
        refused_before_power_off(self, agent, lambda: agent.wait_until(
            lambda: lines_of(agent, 'power-off'), timeout=20, what='the power-off line'))


def power_offs(agent):
    """Every power-off asked for, by the service or by a tray program: each
    begins with InitiateShutdownW."""
    return traced_calls(agent, INITIATE_SHUTDOWN)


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
        self.assertEqual(power_off_calls(agent), POWER_OFF_CALLS, 'powered off more than once')
        self.assertEqual(len(lines_of(agent, 'power-off')), 1, 'the service decides and powers off')

    def test_tray_killed_while_its_prompt_is_open_powers_off(self):
        agent = self.with_tray()
        agent.send()
        wait_prompt(agent)
        agent.kill()
        # Within the countdown plus the margin, counted from the command.
        agent.wait_until(lambda: power_offs(agent), timeout=22, what='the power-off without an answer')
        self.assertEqual([c[4] for c in lines_of(agent, 'prompt-ran-out')], [NO_ANSWER])

    def test_tray_killed_during_the_countdown_powers_off_soon_after_not_at_the_deadline(self):
        agent = self.with_tray()
        agent.send()
        wait_prompt(agent)
        time.sleep(1)
        agent.kill()
        killed = time.monotonic()
        agent.wait_until(lambda: lines_of(agent, 'power-off'), timeout=22, what='the power-off line')
        self.assertLess(time.monotonic() - killed, 4, 'the service waited for its deadline, not for the tray')
        self.assertEqual([c[4] for c in lines_of(agent, 'prompt-ran-out')], [NO_ANSWER])

    def test_a_command_just_after_a_cancel_is_a_copy(self):
        agent = self.with_tray()
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)
        agent.wait_until(lambda: lines_of(agent, 'prompt-cancelled'), timeout=5, what='the cancel in the audit file')
        agent.send()  # well within 5 s of the cancel
        wait_logged(agent, COPY_OF_CANCELLED)
        agent.wait_until(lambda: lines_of(agent, 'copy-ignored'), timeout=5, what='the copy in the audit file')
        self.assertEqual([c[2:] for c in lines_of(agent, 'copy-ignored')], [[SENDER, '12345', COPY_OF_CANCELLED]])
        time.sleep(2)
        self.assertEqual(agent.drive('count', PROMPT), '0')
        self.assertEqual(len(lines_of(agent, 'command')), 1)
        self.assertEqual(lines_of(agent, 'power-off'), [])
        self.assertEqual(power_offs(agent), [])

    def holder(self, agent, *answers):
        """Another program of the session holding the pipe open, answering
        blindly once the countdown shows; what it read, line by line."""
        proc, out = start_drive(agent, 'holdpipe', 60, PROMPT, *[a.hex() for a in answers])
        self.addCleanup(proc.kill)
        agent.wait_until(lambda: out.read_text().startswith('connected'), timeout=20, what='the holder to connect')
        return lambda: out.read_text().split()

    def test_a_program_holding_the_pipe_is_never_asked_for_the_countdown(self):
        with self.subTest('no tray program'):
            agent = self.installed(0)
            read = self.holder(agent)
            agent.send()
            # Nobody who could cancel: the service powers off at once.
            agent.wait_until(lambda: lines_of(agent, 'command'), timeout=10, what='the command line')
            self.assertEqual([c[4] for c in lines_of(agent, 'command')], [NOBODY_LOGGED_ON])
            self.assertNotIn('message', read(), 'the holder was sent a prompt or a row')
            agent.stop()
        with self.subTest('the holder came before the tray'):
            agent = self.installed(0)
            # Answers for the first prompt numbers a service gives.
            read = self.holder(agent, *[pipe_message(3, n) for n in (1, 2, 3)])
            agent.start()
            wait_logged(agent, SERVICE_CONNECTED)
            agent.send()
            wait_prompt(agent)
            agent.wait_until(lambda: 'written' in read(), timeout=10, what='the holder to answer')
            wait_logged(agent, ANSWER_DROPPED.format('wrong-client'))
            time.sleep(1)
            self.assertEqual(agent.drive('visible', PROMPT), '1', 'another program cancelled the countdown')
            self.assertEqual(lines_of(agent, 'prompt-cancelled'), [])
            cancel_prompt(agent)
            agent.wait_until(lambda: lines_of(agent, 'prompt-cancelled'), timeout=5, what='the cancel')
            self.assertNotIn('message', read(), 'the holder was sent a prompt or a row')
            self.assertEqual(lines_of(agent, 'power-off'), [])

    def test_service_stopped_during_its_countdown_the_tray_carries_it_out(self):
        cases = (('ran out', False, 'prompt-ran-out'), ('cancelled', True, 'prompt-cancelled'))
        for name, cancel, event in cases:
            with self.subTest(name):
                agent = self.with_tray()
                agent.send()
                wait_prompt(agent)
                control_service(agent, 'stop', timeout=8)
                if cancel:
                    cancel_prompt(agent)
                    agent.wait_until(lambda: lines_of(agent, event), timeout=5, what='the cancel in the audit file')
                    time.sleep(3)
                    self.assertFalse(agent.powered_off())
                else:
                    # The tray's own power-off ends the session.
                    agent.wait_until(agent.powered_off, timeout=15, what='the tray to power off')
                events = [c[1] for c in audit_lines(agent)]
                after = [e for e in events[events.index('service-stop') + 1:] if e.startswith(('prompt-', 'power-'))]
                self.assertEqual(after, [event] if cancel else [event, 'power-off'])
                # The pipe does not say which command it was: no sender, no identity.
                self.assertEqual([c[2:] for c in lines_of(agent, event)], [['', '', SERVICE_GONE_CARRIED_OUT]])
                agent.stop()

    def test_a_returning_service_is_answered_by_the_countdown_on_the_screen(self):
        agent = self.with_tray()
        control_service(agent, 'stop', timeout=20)
        agent.wait_until(agent.listening, timeout=10, what='the tray to listen by itself')
        # The tray's own countdown; the service comes back during it and asks for one.
        agent.send()
        wait_prompt(agent)
        control_service(agent, 'start')
        agent.wait_until(lambda: log_texts(agent).count(SERVICE_CONNECTED) == 2, timeout=8,
                         what='the tray to connect again')
        agent.send()
        agent.wait_until(lambda: len(lines_of(agent, 'command')) == 2, timeout=5, what="the service's command")
        time.sleep(1.5)
        self.assertEqual(agent.drive('count', PROMPT), '1', 'a second countdown opened over the first')
        cancel_prompt(agent)
        # The service was answered by the countdown on the screen.
        agent.wait_until(lambda: lines_of(agent, 'prompt-cancelled'), timeout=5, what="the service's cancel line")
        time.sleep(2)
        self.assertFalse(agent.powered_off())
        self.assertEqual(agent.drive('count', PROMPT), '0')

    def test_tray_receives_by_itself_when_the_service_stops(self):
        agent = self.with_tray(autoshutdown=1)
        control_service(agent, 'stop', timeout=20)
        time.sleep(3)  # "within a few seconds"
        agent.send()
        # From a desktop program the power-off ends the whole session.
        agent.wait_until(agent.powered_off, timeout=15, what='the tray to power off by itself')
        # As the service would: the system itself is asked.
        self.assertEqual(power_off_calls(agent), POWER_OFF_CALLS)

    def test_the_tooltip_says_while_the_service_listens_for_this_computer(self):
        agent = self.with_tray()
        self.assertEqual(tray_tooltip(agent), SERVICE_LISTENS_TIP.format('12345'))
        control_service(agent, 'stop', timeout=20)
        agent.wait_until(agent.listening, timeout=10, what='the tray to listen by itself')
        self.assertEqual(tray_tooltip(agent), TRAY_TIP.format('12345'))

    def test_the_tooltip_follows_the_service_when_it_comes_to_listen(self):
        # The port is taken when the service starts: the tray, standing by,
        # says why the service does not listen, and says it listens once it does.
        blocker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(blocker.close)
        blocker.bind(('0.0.0.0', PORT))  # without SO_REUSEADDR: the port is taken
        agent = self.agent(config=config(AutoShutDown=0))
        agent.keep_session()
        code, printed = run_switch(agent, '/install')
        self.assertEqual(code, 0, printed)
        agent.wait_until(lambda: lines_of(agent, 'listen-failed'), timeout=20, what='the service not to listen')
        agent.start()
        wait_logged(agent, SERVICE_CONNECTED)
        self.assertTrue(tray_tooltip(agent).startswith(NOT_LISTENING + PORT_ERROR.format(PORT)))
        blocker.close()
        agent.wait_until(lambda: lines_of(agent, 'listening'), timeout=15, what='the service to listen')
        agent.wait_until(lambda: tray_tooltip(agent) == SERVICE_LISTENS_TIP.format('12345'), timeout=30,
                         what="the tooltip naming the service")

    def test_tray_stands_by_again_when_the_service_comes_back(self):
        agent = self.with_tray()
        for command in ('stop', 'start'):
            control_service(agent, command)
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
        # A client's faults give a few rows a second: so many clients.
        for first in range(0, len(cases), FAULT_ROWS_PER_SECOND):
            agent.drive('pipe', *[message.hex() for _, message in cases[first:first + FAULT_ROWS_PER_SECOND]])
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

    def test_idle_clients_of_one_program_leave_room_for_the_tray(self):
        # Any program of the session may open the pipe; each connection costs
        # the service two threads. Past the bound it lets go of them at once,
        # and the tray still gets in and is asked.
        agent = self.installed(0)
        proc, out = start_drive(agent, 'idlepipes', 40, 60)
        self.addCleanup(proc.kill)
        agent.wait_until(lambda: out.read_text().startswith('opened'), timeout=30, what='the idle clients')
        opened, kept = (int(n) for n in out.read_text().split()[1::2])
        self.assertEqual(opened, 40)
        self.assertEqual(kept, CLIENTS_PER_SESSION)
        agent.start()
        wait_logged(agent, SERVICE_CONNECTED)
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)
        agent.wait_until(lambda: lines_of(agent, 'prompt-cancelled'), timeout=5, what='the cancel')
        time.sleep(1)
        self.assertEqual(power_offs(agent), [])

    def test_a_client_flooding_the_pipe_is_let_go_and_a_cancel_during_the_flood_holds(self):
        agent = self.with_tray()
        proc, out = start_drive(agent, 'floodpipe', 12)
        self.addCleanup(proc.kill)
        wait_logged(agent, PIPE_CLIENT_FLOODING)
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)
        agent.wait_until(lambda: lines_of(agent, 'prompt-cancelled'), timeout=5, what='the cancel')
        proc.wait(timeout=30)
        connections, written = (int(n) for n in out.read_text().split()[1::2])
        # Let go, it came back, again and again.
        self.assertGreater(connections, 1)
        self.assertGreater(written, connections)
        # A few rows a second per connection; the rest are counted, not shown.
        # One connection after another: their seconds add up to the flood's
        # 12, and each may begin a second of its own.
        texts = log_texts(agent)
        dropped = sum(PIPE_MESSAGE_DROPPED.format('bad-header') in t for t in texts)
        self.assertLessEqual(dropped, FAULT_ROWS_PER_SECOND * (connections + 13))
        self.assertGreaterEqual(sum(PIPE_CLIENT_FLOODING in t for t in texts), 1)
        time.sleep(1)
        self.assertEqual(power_offs(agent), [])

    def test_a_connection_the_tray_handed_on_before_it_ended_is_never_asked(self):
        # Another program of the session takes over the tray's end of the
        # pipe, and the tray ends: the connection lives on, but the process
        # that made it and was checked is gone. Nobody may answer through it.
        agent = self.with_tray()
        proc, out = start_drive(agent, 'stealpipe', 30, MAIN)
        self.addCleanup(proc.kill)
        agent.wait_until(lambda: 'stolen' in out.read_text(), timeout=20, what='the connection taken over')
        agent.wait_until(lambda: not agent.running(), timeout=10, what='the tray to end')
        agent.send()
        agent.wait_until(lambda: lines_of(agent, 'command'), timeout=10, what='the command line')
        self.assertEqual([c[4] for c in lines_of(agent, 'command')], [NOBODY_LOGGED_ON])
        time.sleep(1)
        self.assertNotIn('message 1', out.read_text(), 'the stolen connection was asked for the countdown')
        self.assertEqual(lines_of(agent, 'prompt-cancelled'), [])

    def test_a_connection_the_tray_handed_on_during_its_countdown_cannot_cancel_it(self):
        # The countdown went with the tray: nobody is there to cancel it, and
        # a cancel through the connection it left behind is not the tray's.
        agent = self.with_tray()
        agent.send()
        wait_prompt(agent)
        proc, out = start_drive(agent, 'stealpipe', 30, MAIN, 1)
        self.addCleanup(proc.kill)
        agent.wait_until(lambda: 'answered' in out.read_text(), timeout=20, what='the cancel through the connection')
        agent.wait_until(agent.powered_off, timeout=15, what='the power-off')
        self.assertEqual(lines_of(agent, 'prompt-cancelled'), [])
        self.assertEqual([c[4] for c in lines_of(agent, 'prompt-ran-out')], [NO_ANSWER])


class TrayBesideAnImpostor(E2ETest):
    def test_a_tray_never_stands_by_for_a_pipe_another_program_serves(self):
        agent = self.agent(config=config(AutoShutDown=1))
        agent.hold_session()
        fake_row = '伪造的服务'.encode('gbk')
        proc, out = start_drive(agent, 'servepipe', 60, pipe_message(5, 0, fake_row).hex(), pipe_message(1, 1).hex())
        self.addCleanup(proc.kill)
        agent.start()
        agent.wait_until(lambda: 'connected' in out.read_text(), timeout=15, what='the tray to try the pipe')
        time.sleep(4.5)  # two more tries of the tray's
        self.assertTrue(agent.listening(), 'the tray stood by for another program')
        texts = log_texts(agent)
        self.assertNotIn(SERVICE_CONNECTED, texts)
        self.assertNotIn('伪造的服务', texts)
        self.assertNotEqual(agent.drive('visible', PROMPT, check=False), '1')
        agent.send()
        agent.wait_until(agent.powered_off, timeout=15, what='the tray to power off by itself')
        # No service writes the audit file, so the tray does.
        self.assertIn('power-off', audit_events(agent))
