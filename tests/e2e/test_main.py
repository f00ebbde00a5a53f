"""The program's start and its main window, driven the way a user drives it:
through the tray icon, the window's system commands and the keyboard."""

import subprocess
import time

from harness import E2ETest
from vocabulary import (ABOUT, IDM_ABOUTBOX, IDOK, LOG, MAIN, SC_CLOSE, SC_MINIMIZE, VK_ESCAPE, VK_SHIFT, centre,
                        geometry, log_rows, menu_open, running_copies, show_form, tray_click, tray_icon_shown,
                        visible, wait_gone, wait_shown, x_window, xdo)


# -- the tests -----------------------------------------------------------------

class StartUp(E2ETest):
    def test_starts_with_nothing_shown_but_the_tray_icon(self):
        agent = self.agent()
        agent.start()
        agent.wait_until(lambda: tray_icon_shown(agent), timeout=15, what='the tray icon')
        # The window comes up visible by its template; watch it while the
        # modal loop settles.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            self.assertEqual(xdo(agent, 'search', '--onlyvisible', '--class', 'tolvane.exe'), '',
                             'a window of tolvane.exe is on the screen')
            self.assertEqual(agent.drive('visible', MAIN), '0')
            self.assertEqual(agent.drive('visible', LOG), '0')
        self.assertTrue(agent.running())

    def test_second_start_ends_at_once_and_leaves_one_instance(self):
        agent = self.agent()
        agent.start()
        started = time.monotonic()
        second = agent.wine(agent.dir / 'tolvane.exe')
        self.assertEqual(second.returncode, 0)
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual(agent.drive('count', MAIN), '1')
        self.assertEqual(running_copies(agent), 1)
        self.assertTrue(agent.running())
        self.assertFalse(visible(agent, MAIN))

    def test_second_start_ends_at_once_after_the_window_is_renamed(self):
        # Any program of the session may change the caption; it must not
        # let a second copy in.
        agent = self.agent()
        agent.start()
        agent.drive('settext', MAIN, '0', 'renamed')
        agent.wait_until(lambda: agent.drive('find', MAIN, check=False) == '', timeout=10, what='the new caption')
        try:
            second = agent.wine(agent.dir / 'tolvane.exe', timeout=30)
        except subprocess.TimeoutExpired:
            self.fail('the second copy kept running')
        self.assertEqual(second.returncode, 0)
        self.assertEqual(running_copies(agent), 1)
        self.assertEqual(agent.drive('count', 'renamed'), '1')
        self.assertTrue(agent.running())


class MainWindow(E2ETest):
    def test_close_minimise_and_esc_hide_and_the_program_goes_on(self):
        agent = self.agent()
        agent.start()
        hides = [
            ('close box', lambda: agent.drive('syscommand', MAIN, SC_CLOSE)),
            ('minimise box', lambda: agent.drive('syscommand', MAIN, SC_MINIMIZE)),
            ('Esc key', lambda: agent.drive('key', MAIN, VK_ESCAPE)),
        ]
        for name, hide in hides:
            with self.subTest(name):
                show_form(agent)
                hide()
                wait_shown(agent, MAIN, False)
                self.assertTrue(agent.running())
                self.assertTrue(tray_icon_shown(agent))
                self.assertEqual(agent.drive('count', MAIN), '1')
                # Reception goes on: a datagram still reaches the log.
                rows = len(log_rows(agent))
                agent.send('99')
                agent.wait_until(lambda: len(log_rows(agent)) > rows, timeout=15, what='a new log row')
                # One click on the icon brings it back, not two.
                tray_click(agent)
                wait_shown(agent, MAIN)
                agent.drive('syscommand', MAIN, SC_CLOSE)
                wait_shown(agent, MAIN, False)

    def test_about_box_from_the_system_menu_over_the_window(self):
        agent = self.agent()
        agent.start()
        show_form(agent)
        # Alt+Space opens the system menu; "关于 Tolvane(&A)..." is its last
        # item (Wine adds an About item of its own with the same letter).
        agent.drive('key', MAIN, VK_SHIFT)
        xdo(agent, 'key', 'alt+space')
        agent.wait_until(lambda: menu_open(agent), timeout=15, what='the system menu')
        xdo(agent, 'key', 'Up', 'Return')
        wait_shown(agent, ABOUT)
        about_x, about_y = centre(geometry(agent, x_window(agent, ABOUT)))
        main_x, main_y = centre(geometry(agent, x_window(agent, MAIN)))
        self.assertAlmostEqual(about_x, main_x, delta=2)
        self.assertAlmostEqual(about_y, main_y, delta=2)
        agent.drive('answer', ABOUT, IDOK)
        wait_gone(agent, ABOUT)
        self.assertTrue(visible(agent, MAIN))
        self.assertTrue(agent.running())

    def test_about_box_centred_on_the_screen_while_the_window_is_hidden(self):
        agent = self.agent()
        agent.start()
        agent.drive('syscommand', MAIN, IDM_ABOUTBOX)
        wait_shown(agent, ABOUT)
        screen_width, screen_height = map(int, xdo(agent, 'getdisplaygeometry').split())
        about_x, about_y = centre(geometry(agent, x_window(agent, ABOUT)))
        # No window manager: the work area is the whole screen. The X window
        # holds the client area only, so its centre sits half a caption lower.
        self.assertAlmostEqual(about_x, screen_width / 2, delta=2)
        self.assertAlmostEqual(about_y, screen_height / 2, delta=15)
        self.assertGreaterEqual(about_y, screen_height / 2)
        self.assertFalse(visible(agent, MAIN))
        agent.drive('answer', ABOUT, IDOK)
        wait_gone(agent, ABOUT)
        self.assertFalse(visible(agent, MAIN))
        self.assertTrue(agent.running())
