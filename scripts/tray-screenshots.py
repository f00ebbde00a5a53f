#!/usr/bin/env python3
"""Makes the Linux tray's pictures in docs/screenshots (linux-*.png) from the
real tolvane-tray, under Xvfb with a plain window manager whose panel holds
the system tray (jwm, scripts/tray-screenshots.jwmrc) and a stand-in for
tolvaned (tests/linux/fake_tolvaned.py). scripts/build.sh native must have run.

  scripts/tray-screenshots.py [FOLDER]     (default docs/screenshots)
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / 'scripts'))
sys.path.insert(0, str(ROOT / 'tests' / 'linux'))

import room  # noqa: E402
import x11  # noqa: E402
from fake_tolvaned import LISTENING, LOG_FRAME, LOG_TEXT, SHOW_PROMPT, FakeService, message  # noqa: E402

TRAY = ROOT / 'build' / 'native' / 'linux' / 'bin' / 'tolvane-tray'
WIDTH, HEIGHT = 1024, 768


def shutdown_frame(identity=b'12345'):
    """A shutdown command as a unit sends it (core/FrameBuilder)."""
    frame = bytearray(17)
    frame[0:5] = b'\xA5\x5A\x00\x11\x24'
    frame[5:5 + len(identity)] = identity
    frame[15] = sum(frame[4:15]) & 0xFF
    frame[16] = 0x0D
    return bytes(frame)


def crop_corner(display, path, width, height):
    """The bottom right corner of the screen: the panel, the tray, what opens over it."""
    whole = path.with_suffix('.whole.png')
    display.screenshot(whole)
    subprocess.run(['convert', str(whole), '-crop', f'{width}x{height}+{WIDTH - width}+{HEIGHT - height}',
                    '+repage', str(path)], check=True)
    whole.unlink()


def framed(display, title, path):
    window = display.wait_window(title)
    if window is None:
        raise RuntimeError(f'no window "{title}"')
    time.sleep(0.5)
    subprocess.run(['import', '-frame', '-window', str(window), str(path)], check=True,
                   env=dict(os.environ, **display.env))


def from_menu(display, icon, letter):
    display.run('xdotool', 'mousemove', '--window', str(icon), '14', '14', 'click', '3')
    time.sleep(0.7)
    display.key(letter)


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / 'docs' / 'screenshots')
    folder = pathlib.Path(tempfile.mkdtemp(prefix='tolvane-shots-'))
    folder.chmod(0o700)
    config = folder / 'Config.ini'
    config.write_text(room.DEFAULT_CONFIG.replace('CentralID=12345\n',
                                                  'CentralID=12345\nCentralIP=10.77.0.1\nAllowedSenders=10.77.0.0/24\n')
                      .replace('AutoStart=0', 'AutoStart=1'))
    processes = []
    xvfb = room.Xvfb()
    service = None
    try:
        display = x11.Display(xvfb.start())
        env = dict(os.environ, DISPLAY=display.name, XDG_RUNTIME_DIR=str(folder), LANG='zh_CN.UTF-8')
        processes.append(subprocess.Popen(['jwm', '-f', str(ROOT / 'scripts' / 'tray-screenshots.jwmrc')],
                                          env=env, stderr=subprocess.DEVNULL))
        time.sleep(1)
        service = FakeService(folder / 'tray.sock')
        processes.append(subprocess.Popen([str(TRAY), '--socket', service.path, '--config', str(config)], env=env))
        if not service.accept(10):
            raise RuntimeError('the tray did not connect')
        service.send(message(LISTENING))
        for row in ['关闭计算机倒计时开始(10秒)！', '用户取消了关机，计算机不关闭！']:
            service.send(message(LOG_FRAME, 0, shutdown_frame()))
            service.send(message(LOG_TEXT, 0, row))
        time.sleep(1)
        icon = int(display.run('xdotool', 'search', '--class', 'tolvane-tray').stdout.split()[0])

        display.run('xdotool', 'mousemove', '--window', str(icon), '14', '14')
        time.sleep(1.5)
        crop_corner(display, out / 'linux-tooltip.png', 420, 70)
        display.run('xdotool', 'mousemove', '--window', str(icon), '14', '14', 'click', '3')
        time.sleep(0.7)
        crop_corner(display, out / 'linux-tray-menu.png', 260, 170)
        display.key('Escape')

        service.send(message(SHOW_PROMPT, 1))
        framed(display, '系统提示', out / 'linux-countdown.png')
        display.key('Escape')

        for letter, title, name in [('l', '日志', 'linux-log.png'), ('p', '配置 Tolvane', 'linux-settings.png'),
                                    ('a', '关于 Tolvane', 'linux-about.png')]:
            from_menu(display, icon, letter)
            framed(display, title, out / name)
            display.key('Escape')
            display.wait_gone(title)
    finally:
        for process in reversed(processes):
            process.terminate()
            process.wait(timeout=10)
        if service:
            service.stop()
        xvfb.stop()
        shutil.rmtree(folder)
    print(f'screenshots: linux-*.png in {out}')


if __name__ == '__main__':
    main()
