"""The audit trail of the real tolvane.exe: Tolvane.log beside Config.ini,
read after the Wine session has ended where a power-off ended it, and the
calls to the Event Log and the power-off as Wine's relay trace shows them
(under Wine the Event Log stores nothing)."""

import subprocess
import time

from harness import E2ETest, config
from vocabulary import (AUDIT_FILE, AUDIT_FILE_FAILED, BAD_CHECKSUM, BOX_AT, COPY_OF_CANCELLED, COUNTDOWN_STARTED, EVENT_LOG, EVENT_SOURCE_KEY,
                        EXIT_WINDOWS, INITIATE_SHUTDOWN, IDC_APPLY, IDC_AUTO_SHUTDOWN, IDC_SHUTDOWN_NOW, INSTALLED_EXE, MAIN,
                        PLANNED_REASON, POWER_OFF_CALLS, POWER_OFF_NOW, PROMPT, SENDER, SETTINGS_READ_FAILED,
                        SETTINGS_WRITE_FAILED, SHUTDOWN_HYBRID, SHUTDOWN_POWEROFF_FORCE, TIME, audit_events, audit_lines,
                        cancel_prompt,
                        click_form, dropped_datagrams, exit_program, log_texts, queued_datagrams, refused_count,
                        power_off_calls, show_form, trace_calls, traced_calls, wait_logged, wait_prompt)


def powered_off(agent, timeout=25):
    """Waits for the power-off and for the session's end, so the file is read as it survived."""
    agent.wait_until(agent.powered_off, timeout=timeout, what='the power-off')
    agent.wait_until(lambda: not agent.running(), timeout=10, what='tolvane.exe to end')


def lines_of(agent, event):
    return [cells for cells in audit_lines(agent) if cells[1] == event]


def refused_before_power_off(test, agent, wait_power_off):
    """Junk, then a command that powers off at once: the counts still held
    back are written before the power-off line."""
    agent.send('12345', '--bad-checksum', count=3)
    agent.wait_until(lambda: lines_of(agent, 'refused'), timeout=15, what='the first refused line')
    time.sleep(1)  # the other two are held back by then
    agent.send()
    wait_power_off()
    events = [cells[1] for cells in audit_lines(agent)]
    test.assertIn('power-off', events)
    before = audit_lines(agent)[:events.index('power-off')]
    counts = [refused_count(cells[4]) for cells in before if cells[1] == 'refused']
    test.assertEqual(counts, [1, 2])


class AuditTrail(E2ETest):
    def make_immutable(self, path):
        """No one may write it, root included (where the file system keeps the flag)."""
        out = subprocess.run(['chattr', '+i', str(path)], capture_output=True)
        if out.returncode != 0:
            self.skipTest(f'no immutable flag here: {out.stderr.decode(errors="replace").strip()}')
        self.addCleanup(subprocess.run, ['chattr', '-i', str(path)], check=True)

    def test_immediate_power_off_leaves_the_command_and_the_request(self):
        agent = self.agent(config=config(AutoShutDown=1))
        agent.start()
        agent.send()
        powered_off(agent)

        lines = audit_lines(agent)
        events = [cells[1] for cells in lines]
        # The room's one interface is joined, then the receiver listens.
        self.assertEqual(events[:3], ['start', 'interface-joined', 'listening'])
        self.assertRegex(lines[1][4], r'^\d+\.\d+\.\d+\.\d+$')
        self.assertEqual(events[-2:], ['command', 'power-off'])
        for cells in lines:
            self.assertRegex(cells[0], TIME)
        command = lines[-2]
        self.assertEqual(command[2:], [SENDER, '12345', POWER_OFF_NOW])
        self.assertIn('0x80000000', lines[-1][4])

    def test_prompt_outcomes_each_leave_their_line(self):
        def run_out(agent):
            powered_off(agent)

        def confirm(agent):
            agent.drive('click', PROMPT, IDC_SHUTDOWN_NOW)
            powered_off(agent)

        cases = [('cancelled', cancel_prompt, 'prompt-cancelled', False),
                 ('left to run out', run_out, 'prompt-ran-out', True),
                 ('confirmed', confirm, 'prompt-confirmed', True)]
        for name, act, outcome, powers_off in cases:
            with self.subTest(name):
                agent = self.agent()
                agent.start()
                agent.send()
                wait_prompt(agent)
                act(agent)
                if not powers_off:
                    agent.wait_until(lambda: outcome in audit_events(agent), timeout=10, what=f'the {outcome} line')
                tail = audit_lines(agent)[-3 if powers_off else -2:]
                self.assertEqual([cells[1] for cells in tail],
                                 ['command', outcome] + (['power-off'] if powers_off else []))
                self.assertEqual(tail[0][2:], [SENDER, '12345', COUNTDOWN_STARTED])
                self.assertEqual(tail[1][2:4], [SENDER, '12345'])
                agent.stop()

    def test_flood_of_junk_adds_a_handful_of_lines_with_the_right_count(self):
        agent = self.agent()
        agent.start()
        before = len(audit_lines(agent))
        agent.send('12345', '--bad-checksum', count=10000)
        agent.wait_until(lambda: queued_datagrams(agent.port) == 0, timeout=120, what='the flood to drain')
        # The datagrams the kernel dropped never reached the program: the
        # lines must count exactly the others.
        received = 10000 - dropped_datagrams(agent.port)
        # Still listening: a command afterwards is obeyed.
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)
        exit_program(agent)  # writes the counts held back

        refused = [cells for cells in audit_lines(agent)[before:] if cells[1] == 'refused']
        self.assertLessEqual(len(refused), 4, refused)
        self.assertEqual(sum(refused_count(cells[4]) for cells in refused), received)
        for cells in refused:
            self.assertEqual(cells[2:4], [SENDER, '12345'])
        self.assertEqual(audit_events(agent)[-1], 'exit')

    def test_refusal_counts_held_at_a_power_off_are_written_before_it(self):
        agent = self.agent(config=config(AutoShutDown=1))
        agent.start()
        refused_before_power_off(self, agent, lambda: powered_off(agent))

    def test_rotation_at_a_small_cap_keeps_one_old_file_and_the_newest_lines(self):
        cap = 300
        agent = self.agent(config=config() + f'[AUDIT]\nMaxBytes={cap}\n')
        agent.start()
        # Two: the refusal lines of all senders in a minute beyond the budget
        # wait for the minute's "other senders" line.
        refusals = [('another identity', ['54321']), ('another command', ['12345', '--command', '0x25'])]
        for name, args in refusals:
            frame = agent.send(*args)
            wait_logged(agent, frame.hex(' ').upper())

        def refused_lines():
            both = audit_lines(agent, AUDIT_FILE + '.1') + audit_lines(agent)
            return [cells for cells in both if cells[1] == 'refused']

        agent.wait_until(lambda: len(refused_lines()) == len(refusals), timeout=10, what='every refusal in the files')

        old = audit_lines(agent, AUDIT_FILE + '.1')
        current = audit_lines(agent)
        self.assertTrue(old, f'{AUDIT_FILE}.1 was not made')
        for name in (AUDIT_FILE, AUDIT_FILE + '.1'):
            size = (agent.dir / name).stat().st_size
            lines = audit_lines(agent, name)
            if len(lines) > 1:
                self.assertLessEqual(size, cap, name)
        # The two files hold the newest lines, in order, without a gap.
        expected = ['start', 'interface-joined', 'listening'] + ['refused'] * len(refusals)
        both = [cells[1] for cells in old + current]
        self.assertEqual(both, expected[-len(both):])
        self.assertEqual(current[-1][1], 'refused')

    def test_unwritable_file_is_told_once_and_the_agent_goes_on(self):
        agent = self.agent()
        (agent.dir / AUDIT_FILE).mkdir()  # a folder in its place cannot be opened for writing
        agent.start()
        agent.send('54321')
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)
        agent.send('12345', '--bad-checksum')
        wait_logged(agent, BAD_CHECKSUM)
        notices = [text for text in log_texts(agent) if text.startswith(AUDIT_FILE_FAILED)]
        self.assertEqual(len(notices), 1, notices)
        self.assertIn(AUDIT_FILE, notices[0])
        self.assertTrue(agent.running())

    def test_unwritable_settings_are_told_once_and_the_power_off_names_the_sender(self):
        # A Config.ini no one may write, as a standard user meets the one in
        # Program Files: every command obeyed tries to store CentralIP and
        # fails. Wine runs as root here, which file modes do not stop; the
        # immutable flag does.
        agent = self.agent(config=config(AutoShutDown=0, CentralIP='10.0.0.7'))
        self.make_immutable(agent.dir / 'Config.ini')
        agent.start()
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)
        agent.send()  # a copy of the one just cancelled: CentralIP is tried again
        wait_logged(agent, COPY_OF_CANCELLED)
        rows = [text for text in log_texts(agent) if text.startswith(SETTINGS_WRITE_FAILED)]
        self.assertEqual(len(rows), 1, log_texts(agent))
        self.assertIn('Config.ini', rows[0])
        failed = lines_of(agent, 'settings-write-failed')
        self.assertEqual(len(failed), 1)
        self.assertEqual(failed[0][4], rows[0])
        self.assertEqual(agent.read_config()['SYSTEM']['CentralIP'], '10.0.0.7')
        agent.stop()

        agent = self.agent(config=config(AutoShutDown=1, CentralIP='10.0.0.7'), winedebug='-all,+relay')
        trace_calls(agent, 'advapi32.ReportEventA', INITIATE_SHUTDOWN, EXIT_WINDOWS)
        self.make_immutable(agent.dir / 'Config.ini')
        agent.start()
        agent.send()
        powered_off(agent)
        power_off = lines_of(agent, 'power-off')
        self.assertEqual(len(power_off), 1)
        # The unit obeyed, not the address the file still holds.
        self.assertEqual(power_off[0][2:4], [SENDER, '12345'])
        self.assertEqual(len(lines_of(agent, 'settings-write-failed')), 1)
        reported = [args[3] & 0xFFFFFFFF for args in traced_calls(agent, 'advapi32.ReportEventA')]
        self.assertIn(EVENT_LOG['MSG_SETTINGS_WRITE_FAILED'][0], reported)

    def test_settings_that_cannot_be_read_are_not_taken_for_empty_ones(self):
        agent = self.agent(config=config(AutoShutDown=0))
        agent.start()
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)
        # Made unreadable while the agent runs: a folder in its place.
        settings = agent.dir / 'Config.ini'
        kept = settings.read_bytes()
        settings.unlink()
        settings.mkdir()
        time.sleep(6)  # past the copy window of the cancelled command
        agent.send()
        agent.wait_until(lambda: len(lines_of(agent, 'command')) == 2, timeout=15, what='the command decided')
        # Decided on the settings read last: the identity still matches.
        wait_prompt(agent)
        cancel_prompt(agent)
        agent.send()  # a copy of the one just cancelled, read no better
        wait_logged(agent, COPY_OF_CANCELLED)
        rows = [text for text in log_texts(agent) if text.startswith(SETTINGS_READ_FAILED)]
        self.assertEqual(len(rows), 1, log_texts(agent))
        self.assertEqual(len(lines_of(agent, 'settings-read-failed')), 1)
        self.assertEqual(lines_of(agent, 'refused'), [])
        settings.rmdir()
        settings.write_bytes(kept)

    def test_event_log_and_planned_reason_in_the_relay_trace(self):
        agent = self.agent(config=config(AutoShutDown=1), winedebug='-all,+relay')
        trace_calls(agent, 'advapi32.ReportEventA', INITIATE_SHUTDOWN, EXIT_WINDOWS)
        agent.start()
        agent.send()
        powered_off(agent)

        # ReportEventA(source, type, category, event id, ...): the id with its severity bits.
        reported = [(args[1] & 0xFFFF, args[3] & 0xFFFFFFFF) for args in traced_calls(agent, 'advapi32.ReportEventA')]
        expected = [EVENT_LOG[name][::-1] for name in ('MSG_LISTENING', 'MSG_COMMAND', 'MSG_POWER_OFF')]
        self.assertEqual(reported, expected)
        # The system itself is asked, at once, applications forced; ExitWindowsEx
        # only because Wine has no InitiateShutdownW.
        self.assertEqual(power_off_calls(agent), POWER_OFF_CALLS)
        self.assertEqual(lines_of(agent, 'power-off-refused'), [])

    def test_hybrid_shutdown_is_asked_for_and_falls_back_to_the_full_one(self):
        # Wine has no InitiateShutdownW: the hybrid request is refused (120)
        # and the full one follows; as Windows 7 the flag is never sent
        # (ERROR_OLD_WIN_VERSION, 1150). Either way it is said once.
        full = [0, SHUTDOWN_POWEROFF_FORCE, PLANNED_REASON]
        hybrid = [0, SHUTDOWN_POWEROFF_FORCE | SHUTDOWN_HYBRID, PLANNED_REASON]
        for version, calls, error in (('win10', [hybrid, full], 120), ('win7', [full], 1150)):
            with self.subTest(version=version):
                agent = self.agent(config=config(AutoShutDown=1, HybridShutdown=1), winedebug='-all,+relay')
                trace_calls(agent, INITIATE_SHUTDOWN, EXIT_WINDOWS)
                out = agent.wine('reg', 'add', r'HKCU\Software\Wine', '/v', 'Version', '/d', version, '/f')
                self.assertEqual(out.returncode, 0, out.stderr)
                agent.start()
                agent.send()
                powered_off(agent)
                self.assertEqual(power_off_calls(agent), (calls, POWER_OFF_CALLS[1]))
                refusals = lines_of(agent, 'power-off-refused')
                self.assertEqual(len(refusals), 1, refusals)
                self.assertIn('InitiateShutdown SHUTDOWN_HYBRID', refusals[0][4])
                self.assertIn(f'({error})', refusals[0][4])
                self.assertEqual(len(lines_of(agent, 'power-off')), 1)

    def test_event_source_registered_by_the_installer_switch_and_by_apply(self):
        agent = self.agent(config=config(AutoShutDown=0, CentralIP='10.0.0.7'))
        query = ('reg', 'query', EVENT_SOURCE_KEY, '/v', 'EventMessageFile')

        def registered():
            out = agent.wine(*query)
            return out.stdout.decode('gbk', errors='replace') if out.returncode == 0 else None

        for switch, outcome in (('/register-eventlog', '已注册事件日志源 Tolvane。'),
                                ('/unregister-eventlog', '已删除事件日志源 Tolvane 的注册。')):
            with self.subTest(switch):
                out = agent.wine(agent.dir / 'tolvane.exe', switch)
                self.assertEqual(out.returncode, 0)
                self.assertEqual(out.stdout.decode('gbk').strip(), outcome)
                if switch == '/register-eventlog':
                    self.assertIn(INSTALLED_EXE, registered() or '')
                else:
                    self.assertIsNone(registered())

        with self.subTest('Apply'):
            agent.start()
            show_form(agent)
            click_form(agent, *BOX_AT[IDC_AUTO_SHUTDOWN])
            agent.wait_until(lambda: agent.drive('checked', MAIN, IDC_AUTO_SHUTDOWN) == '1', timeout=10,
                             what='the box ticked')
            agent.drive('click', MAIN, IDC_APPLY)
            agent.wait_until(lambda: lines_of(agent, 'settings'), timeout=15, what='the settings line')
            self.assertEqual(lines_of(agent, 'settings')[-1][4], 'AutoShutDown: 0 -> 1')
            self.assertIn(INSTALLED_EXE, registered() or '')
