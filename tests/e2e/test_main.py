"""The program's start and its main window, driven the way a user drives it:
through the tray icon, the window's system commands and the keyboard."""

import re
import subprocess
import time

from harness import MAIN_CAPTION, E2ETest

MAIN = MAIN_CAPTION
LOG = '日志'
ABOUT = '关于 Tolvane'
TRAY = 'Wine System Tray'
IDC_LOG_LIST = 1012
IDOK = 1
WM_LBUTTONDOWN = 0x0201
WM_RBUTTONDOWN = 0x0204
SC_MINIMIZE = 0xF020
SC_CLOSE = 0xF060
IDM_ABOUTBOX = 0x0010
VK_RETURN = 0x0D
VK_SHIFT = 0x10
VK_ESCAPE = 0x1B
VK_F5 = 0x74
# The form's template in dialog units, for clicks on its controls.
TEMPLATE_SIZE = (204, 163)


# -- acting and looking, shared with test_settings_tray -----------------------

def xdo(agent, *args):
    """xdotool on the test's X display; its output."""
    out = subprocess.run(['xdotool', *map(str, args)], env=agent.env, capture_output=True, text=True, timeout=30)
    return out.stdout.strip()


def visible(agent, caption):
    return agent.drive('visible', caption, check=False) == '1'


def wait_shown(agent, caption, shown=True, timeout=20):
    # Hiding a window takes Wine a moment without a window manager.
    agent.wait_until(lambda: visible(agent, caption) == shown, timeout=timeout,
                     what=f'"{caption}" {"shown" if shown else "hidden"}')


def wait_gone(agent, caption, timeout=20):
    agent.wait_until(lambda: agent.drive('find', caption, check=False) == '', timeout=timeout,
                     what=f'"{caption}" gone')


def tray_click(agent, button=WM_LBUTTONDOWN):
    agent.drive('tray', MAIN, button)


def show_form(agent):
    tray_click(agent)
    wait_shown(agent, MAIN)


def x_window(agent, caption):
    """The X window of a shown top-level window, by its exact caption."""
    found = xdo(agent, 'search', '--onlyvisible', '--name', f'^{re.escape(caption)}$').split()
    return found[0] if found else None


def geometry(agent, window):
    """(x, y, width, height) of an X window on the screen."""
    values = dict(line.split('=', 1) for line in xdo(agent, 'getwindowgeometry', '--shell', window).split())
    return int(values['X']), int(values['Y']), int(values['WIDTH']), int(values['HEIGHT'])


def centre(box):
    x, y, width, height = box
    return x + width / 2, y + height / 2


def click_form(agent, x, y):
    """A left click at dialog-unit position (x, y) of the form."""
    left, top, width, height = geometry(agent, x_window(agent, MAIN))
    xdo(agent, 'mousemove', round(left + x * width / TEMPLATE_SIZE[0]), round(top + y * height / TEMPLATE_SIZE[1]))
    xdo(agent, 'click', 1)


def tray_icon_shown(agent):
    # Wine's tray window is shown while it holds at least one icon.
    return x_window(agent, TRAY) is not None


def log_rows(agent):
    return agent.drive('rows', LOG, IDC_LOG_LIST, check=False).splitlines()


def menu_open(agent):
    """A pop-up menu is on the screen."""
    agent.drive('menu', check=False)
    return agent.last_drive_status == 0


def open_tray_menu(agent):
    tray_click(agent, WM_RBUTTONDOWN)
    agent.wait_until(lambda: menu_open(agent), timeout=15, what='the tray menu')


def choose_from_tray_menu(agent, mnemonic):
    # Wine does not let another process read a menu's items, so the item is
    # chosen with its underlined letter, as a user at the keyboard would.
    open_tray_menu(agent)
    xdo(agent, 'key', mnemonic)


def running_copies(agent):
    out = subprocess.run(['winedbg', '--command', 'info process'], env=agent.env, capture_output=True, timeout=60)
    return out.stdout.decode(errors='replace').count("'tolvane.exe'")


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
