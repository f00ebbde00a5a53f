"""The windows at 150 % (144 dpi): the program declares itself DPI aware, its
dialogs are laid out at the screen's scale with every text fitting its control,
and the countdown's seconds grow with the rest. Wine lays out every program at
the session's dpi, aware or not, so the declaration is checked in the manifest."""

import re
import subprocess
import time

from harness import BUILD, ROOT, E2ETest
from vocabulary import (ID_LOG_SAVEAS, IDC_COUNTDOWN, IDCANCEL, LOG, MAIN, PROMPT, SC_CLOSE, WM_LBUTTONDOWN,
                        wait_gone, wait_prompt, wait_shown)

DPI = 144
SCREEN = (1024, 768)  # the virtual desktop's size
DIGITS_AT_96 = 15  # the countdown's digits are about this many pixels high at 100 %


def dialog_font(caption):
    """(points, face) of the dialog template with this caption, as the .rc gives it."""
    for rc in sorted((ROOT / 'windows' / 'resources').glob('*.rc')):
        text = rc.read_text(encoding='utf-8')
        for head in re.findall(r'^\w+ DIALOGEX .*?^BEGIN', text, re.M | re.S):
            if re.search(rf'^CAPTION "{re.escape(caption)}"', head, re.M):
                points, face = re.search(r'^FONT (\d+), "([^"]+)"', head, re.M).groups()
                return int(points), face
    raise AssertionError(f'no dialog captioned "{caption}" in windows/resources')


def fits(agent, caption):
    """{control id: (text width, text height, room width, room height, screen rectangle)}
    of the window's texts, measured in the dialog's font."""
    rows = {}
    for line in agent.drive('fit', caption, *map(str, dialog_font(caption))).splitlines():
        number, *sizes = map(int, line.split())
        rows[number] = (*sizes[:4], tuple(sizes[4:]))
    return rows


def ink_height(shot, rectangle):
    """How many pixel rows of the rectangle of the picture hold something dark."""
    left, top, right, bottom = rectangle
    width, height = right - left, bottom - top
    raw = subprocess.run(['convert', f'{shot}[{width}x{height}+{left}+{top}]', '-colorspace', 'gray', 'gray:-'],
                         check=True, capture_output=True, timeout=30).stdout
    rows = [raw[y * width:(y + 1) * width] for y in range(height)]
    inked = [y for y, row in enumerate(rows) if min(row, default=255) < 128]
    return inked[-1] - inked[0] + 1 if inked else 0


class DpiTest(E2ETest):
    def shoot(self, agent, name):
        time.sleep(1.0)  # let Wine finish painting
        shots = BUILD / 'screens'
        shots.mkdir(parents=True, exist_ok=True)
        shot = shots / f'dpi-{DPI}-{name}.png'
        agent.screenshot(shot)
        return shot

    def check_fit(self, agent, caption, own_font=()):
        """Every text in the dialog's font fits its control, as the .rc lays it
        out at this dpi (the dialog units grow with the font, but not always as
        much as a text does). Returns the controls' places on the screen."""
        rows = fits(agent, caption)
        self.assertTrue(rows, f'no text controls found in "{caption}"')
        for number, (need_w, need_h, have_w, have_h, place) in rows.items():
            left, top, right, bottom = place
            self.assertTrue(0 <= left and right <= SCREEN[0] and 0 <= top and bottom <= SCREEN[1],
                            f'control {number} of "{caption}" at {place}, off the {SCREEN} screen')
            if number in own_font:
                continue
            with self.subTest(window=caption, control=number):
                self.assertLessEqual(need_w, have_w, f'text {need_w} px wide in a control {have_w} px wide')
                self.assertLessEqual(need_h, have_h, f'text {need_h} px high in a control {have_h} px high')
        return {number: row[4] for number, row in rows.items()}

    def test_the_manifest_makes_the_program_system_dpi_aware(self):
        # Windows would otherwise stretch the program's 96-dpi picture, blurred.
        # "true" (not "true/pm"): one scale per session, which Windows 7 has too.
        agent = self.agent()
        self.assertEqual(agent.drive('manifest', r'C:\Tolvane\tolvane.exe', 'dpiAware'), 'true')

    def test_windows_at_150_percent_are_scaled_and_every_text_fits(self):
        agent = self.agent()
        # The user's scale, as Windows keeps it; Wine 8 reads it here (and in
        # HKLM's Hardware Profiles\Current\Software\Fonts) at a session's start.
        agent.wine('reg', 'add', r'HKCU\Control Panel\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', str(DPI), '/f')
        # A virtual desktop draws the frames, which scale too.
        agent.wine('reg', 'add', r'HKCU\Software\Wine\Explorer', '/v', 'Desktop', '/d', 'Default', '/f')
        agent.wine('reg', 'add', r'HKCU\Software\Wine\Explorer\Desktops', '/v', 'Default', '/d', 'x'.join(map(str, SCREEN)), '/f')
        agent.restart_server()
        agent.start()
        self.assertEqual(agent.drive('dpi'), str(DPI), 'the session does not run at 144 dpi')

        agent.drive('tray', MAIN, WM_LBUTTONDOWN)
        wait_shown(agent, MAIN)
        self.check_fit(agent, MAIN)
        self.shoot(agent, 'settings')
        agent.drive('syscommand', MAIN, SC_CLOSE)
        wait_shown(agent, MAIN, shown=False)

        agent.send('12345', '--command', '0x25')  # a row in the log
        agent.drive('command', MAIN, ID_LOG_SAVEAS)
        wait_shown(agent, LOG)
        self.check_fit(agent, LOG)
        self.shoot(agent, 'log')
        agent.drive('command', LOG, IDCANCEL)
        wait_shown(agent, LOG, shown=False)

        agent.send()
        wait_prompt(agent)
        places = self.check_fit(agent, PROMPT, own_font=[IDC_COUNTDOWN])
        shot = self.shoot(agent, 'countdown')
        # The seconds, in a font of their own, grow with the rest.
        self.assertGreaterEqual(ink_height(shot, places[IDC_COUNTDOWN]), DIGITS_AT_96 * DPI // 96 - 2, shot)
        agent.drive('command', PROMPT, IDCANCEL)
        wait_gone(agent, PROMPT)
