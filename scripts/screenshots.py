#!/usr/bin/env python3
"""Takes the pictures the user guide shows: the settings window, the tray
menu, the countdown prompt, the log window and the About box, from the real
tolvane.exe under Wine (code page 936, CJK font) on a virtual desktop.

Runs inside a private network namespace, which it enters itself.
"""

import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / 'tests' / 'e2e'))

import harness  # noqa: E402
from harness import room  # noqa: E402
from vocabulary import (ABOUT, ID_LOG_SAVEAS, ID_TRAY_ABOUT, IDCANCEL, IDOK, LOG, MAIN, PROMPT,  # noqa: E402
                        SC_CLOSE, WM_LBUTTONDOWN, WM_RBUTTONDOWN, visible)


def shoot(agent, out, name):
    time.sleep(1.0)  # let Wine finish painting
    path = out / f'{name}.png'
    agent.screenshot(path)
    print(f'screenshots: {path}')


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / 'docs' / 'screenshots').resolve()
    out.mkdir(parents=True, exist_ok=True)
    room.enter_private_network()
    harness.session().make_template()
    try:
        with harness.Agent() as agent:
            # A virtual desktop draws frames and a taskbar with the tray, as a user sees them.
            agent.wine('reg', 'add', r'HKCU\Software\Wine\Explorer', '/v', 'Desktop', '/d', 'Default', '/f')
            agent.wine('reg', 'add', r'HKCU\Software\Wine\Explorer\Desktops', '/v', 'Default', '/d', '1024x768', '/f')
            # The session's desktop was made by the first wine call: start the session again.
            agent.restart_server()
            agent.start()

            agent.drive('tray', MAIN, WM_LBUTTONDOWN)
            agent.wait_until(lambda: visible(agent, MAIN), 15, 'the settings window')
            shoot(agent, out, 'settings')
            agent.drive('syscommand', MAIN, SC_CLOSE)
            agent.wait_until(lambda: not visible(agent, MAIN), 15, 'the settings window to hide')

            agent.send('54321')  # another unit: a verdict row and a hex row
            agent.send('12345', '--command', '0x25')
            agent.drive('command', MAIN, ID_LOG_SAVEAS)
            agent.wait_until(lambda: visible(agent, LOG), 15, 'the log window')
            shoot(agent, out, 'log')
            agent.drive('command', LOG, IDCANCEL)
            agent.wait_until(lambda: not visible(agent, LOG), 15, 'the log window to hide')

            agent.drive('command', MAIN, ID_TRAY_ABOUT)
            agent.wait_until(lambda: visible(agent, ABOUT), 15, 'the About box')
            shoot(agent, out, 'about')
            agent.drive('command', ABOUT, IDOK)
            agent.wait_until(lambda: agent.drive('find', ABOUT, check=False) == '', 15, 'the About box to close')

            # The pointer on the tray icon shows the tooltip; the menu opens there too.
            subprocess.run(['xdotool', 'mousemove', '1013', '757'], env=agent.env, check=True)
            time.sleep(2)
            shoot(agent, out, 'tooltip')
            agent.drive('tray', MAIN, WM_RBUTTONDOWN)
            subprocess.run(['xdotool', 'mousemove', '700', '400'], env=agent.env, check=True)
            shoot(agent, out, 'tray-menu')
            subprocess.run(['xdotool', 'key', 'Escape'], env=agent.env, check=False)

            agent.send('12345')
            agent.wait_until(lambda: visible(agent, PROMPT), 15, 'the countdown prompt')
            time.sleep(1.5)  # the first tick
            shoot(agent, out, 'countdown')
            agent.drive('command', PROMPT, IDCANCEL)
    finally:
        harness.close_session()
    return 0


if __name__ == '__main__':
    sys.exit(main())
