"""Service mode: tolvane.exe installed as the Tolvane service obeys with nobody
logged on. Under Wine a session ends with its last ordinary program, so every
test keeps the sentinel open; ExitWindowsEx from a service shows in the relay
trace but does not end the session."""

from harness import E2ETest, config
from vocabulary import (EWX_POWEROFF_FORCE, NOBODY_LOGGED_ON, POWER_OFF_NOW, SENDER, audit_lines, run_switch,
                        service_state, traced_calls)


def lines_of(agent, event):
    return [cells for cells in audit_lines(agent) if cells[1] == event]


class ServiceMode(E2ETest):
    def installed(self, autoshutdown):
        agent = self.agent(config=config(AutoShutDown=autoshutdown), relay=('user32.ExitWindowsEx',))
        agent.keep_session(winedebug='-all,+relay')
        code, printed = run_switch(agent, '/install')
        self.assertEqual(code, 0, printed)
        self.assertIn('"C:\\Tolvane\\tolvane.exe" /service', printed)
        agent.wait_until(lambda: service_state(agent) == 'RUNNING', timeout=20, what='the service to run')
        agent.wait_until(lambda: lines_of(agent, 'listening'), timeout=20, what='the service to listen')
        return agent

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
