"""The real tolvane-tray with the real tolvaned: the service asks, the tray under
Xvfb shows "系统提示", and what the user does there decides the power-off. Uses
the service's test bench (harness.py: the bus, the logind stand-in, tolvaned
in a temp folder), with the built tray copied beside the service so that the
service takes it for its tray."""

import importlib.util
import os
import shutil
import subprocess
import time
import unittest

import x11
from test_tray import TITLE, TRAY

HAVE_BENCH = importlib.util.find_spec('harness') is not None
if HAVE_BENCH:
    import harness
    from harness import config, send, wait_for


@unittest.skipUnless(HAVE_BENCH and TRAY.exists() and harness.TOLVANED.exists(),
                     'needs tolvaned, tolvane-tray and the service test bench (scripts/build.sh native)')
class TrayWithServiceTest(x11.ScreenTest):
    def setUp(self):
        self.room = harness.Room(config(AutoShutDown=0))
        self.addCleanup(self.room.close)
        self.room.logind.add_session('c1', seat='seat0', active=True)
        self.room.logind.set_session_by_pid('c1')
        service = self.room.service
        tray = service.folder / 'tolvane-tray'
        shutil.copy2(TRAY, tray)
        runtime = service.folder / 'xdg'
        runtime.mkdir(mode=0o700)
        self.tray_errors = service.folder / 'tray.stderr'
        env = dict(os.environ, DISPLAY=self.display.name, XDG_RUNTIME_DIR=str(runtime), LANG='zh_CN.UTF-8')
        with open(self.tray_errors, 'wb') as errors:
            self.tray = subprocess.Popen([str(tray), '--socket', str(service.socket), '--config', str(service.config)],
                                         env=env, stdout=subprocess.DEVNULL, stderr=errors)
        self.addCleanup(harness.stop_process, self.tray)
        # Connected: the tray writes its row once the service took it.
        self.assertTrue(wait_for(lambda: '已连接' in self.tray_errors.read_text(errors='replace'), 10),
                        'the tray did not connect to tolvaned')

    def power_offs(self):
        return self.room.logind.calls('PowerOffWithFlags') + self.room.logind.calls('PowerOff')

    def test_esc_cancels_and_a_later_command_prompts_again(self):
        send()
        self.assertIsNotNone(self.display.wait_window(TITLE, 5), 'no countdown')
        self.display.key('Escape')
        self.assertTrue(self.room.service.wait_event('prompt-cancelled', 3), self.room.service.audit_lines())
        self.assertTrue(self.display.wait_gone(TITLE))
        time.sleep(5.5)  # past the copies of the cancelled press
        self.assertEqual(self.power_offs(), [])
        send()
        self.assertIsNotNone(self.display.wait_window(TITLE, 5), 'no countdown the second time')
        self.display.key('Return')
        self.assertTrue(self.room.logind.wait_call('PowerOffWithFlags', 3))
        self.assertTrue(self.room.service.events('prompt-confirmed'))

    def test_left_alone_it_powers_off_after_about_eleven_seconds(self):
        send()
        self.assertIsNotNone(self.display.wait_window(TITLE, 5), 'no countdown')
        shown = time.time()
        calls = self.room.logind.wait_call('PowerOffWithFlags', 15)
        self.assertTrue(calls, self.room.service.audit_lines())
        self.assertGreater(calls[0][0] - shown, 10.0)
        self.assertLess(calls[0][0] - shown, 12.5)
        self.assertTrue(self.room.service.events('prompt-ran-out'))

    def test_the_tray_killed_mid_prompt_means_power_off(self):
        send()
        self.assertIsNotNone(self.display.wait_window(TITLE, 5), 'no countdown')
        killed = time.time()
        self.tray.kill()
        calls = self.room.logind.wait_call('PowerOffWithFlags', 5)
        self.assertTrue(calls, self.room.service.audit_lines())
        self.assertLess(calls[0][0] - killed, 2)


if __name__ == '__main__':
    unittest.main()
