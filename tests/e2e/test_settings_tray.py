"""Binding a computer to its unit through the settings form, the autostart
entry, and the tray icon with its tooltip and menu, acting as a user and as
the central-control unit would."""

import subprocess
import time

from harness import DEFAULT_CONFIG, E2ETest, config
from vocabulary import (ABOUT, BOX_AT, EXIT_CAPTION, EXIT_QUESTION, IDC_APPLY, IDC_AUTO_SHUTDOWN, IDC_AUTO_START,
                        IDC_CENTRAL_ID, IDC_CENTRAL_IP, IDC_ENABLE, IDCANCEL, IDENTITY_AT, IDNO, IDOK, IDYES,
                        INSTALLED_EXE, LOG, MAIN, NOT_ENABLED, PROMPT, RUN_KEY, SAVE_CAPTION, SENDER, TRAY, VK_F5,
                        VK_RETURN, WRONG_IDENTITY, autostart_value, choose_from_tray_menu, click_form, geometry,
                        show_form, tray_click, tray_icon_shown, visible, wait_gone, wait_logged, wait_shown,
                        x_window, xdo)


def form_state(agent):
    """What the user sees in the form."""
    return {
        'identity': agent.drive('text', MAIN, IDC_CENTRAL_ID),
        'address': agent.drive('ip', MAIN, IDC_CENTRAL_IP),
        'checked': tuple(int(agent.drive('checked', MAIN, i)) for i in (IDC_ENABLE, IDC_AUTO_SHUTDOWN, IDC_AUTO_START)),
        'identity enabled': agent.drive('enabled', MAIN, IDC_CENTRAL_ID) == '1',
        'no-prompt box enabled': agent.drive('enabled', MAIN, IDC_AUTO_SHUTDOWN) == '1',
        'apply enabled': agent.drive('enabled', MAIN, IDC_APPLY) == '1',
    }


def click_box(agent, box):
    before = agent.drive('checked', MAIN, box)
    click_form(agent, *BOX_AT[box])
    agent.wait_until(lambda: agent.drive('checked', MAIN, box) != before, timeout=10, what=f'box {box} toggled')


def apply_enabled(agent):
    return agent.drive('enabled', MAIN, IDC_APPLY) == '1'


def press_enter(agent):
    agent.drive('key', MAIN, VK_RETURN)


def apply(agent):
    """Enter presses Apply, the default button; it greys once the save is done."""
    assert apply_enabled(agent), 'Apply is greyed: Enter would do nothing'
    press_enter(agent)
    agent.wait_until(lambda: not apply_enabled(agent), timeout=15, what='Apply greyed')


def type_identity(agent, digits):
    click_form(agent, *IDENTITY_AT)
    xdo(agent, 'key', 'End')
    xdo(agent, 'key', '--repeat', '12', 'BackSpace')
    xdo(agent, 'type', '--delay', '30', digits)


class SettingsForm(E2ETest):
    def test_fresh_installation_shows_an_empty_form(self):
        agent = self.agent(config='[COMM]\nMulticastRecvPort=8001\n')
        agent.start()
        show_form(agent)
        self.assertEqual(form_state(agent), {
            'identity': '', 'address': '0.0.0.0', 'checked': (0, 0, 0),
            'identity enabled': False, 'no-prompt box enabled': False, 'apply enabled': True,
        })

    def test_enable_box_apply_and_what_enables_apply_again(self):
        agent = self.agent(config=config(Enable=0, CentralIP='192.168.1.20'))
        agent.start()
        show_form(agent)
        state = form_state(agent)
        self.assertEqual((state['identity enabled'], state['no-prompt box enabled']), (False, False))
        self.assertEqual(state['address'], '192.168.1.20')

        click_box(agent, IDC_ENABLE)
        state = form_state(agent)
        self.assertEqual((state['identity enabled'], state['no-prompt box enabled'], state['apply enabled']),
                         (True, True, True))

        apply(agent)
        self.assertEqual(agent.read_config()['SYSTEM'], {
            'CentralID': '12345', 'CentralIP': '192.168.1.20', 'Enable': '1', 'AutoShutDown': '0', 'AutoStart': '0',
        })
        self.assertEqual(agent.read_config()['COMM'], {'MulticastRecvPort': '8001'})

        # Typing in the identity field does not enable Apply; only digits go
        # in, ten at most.
        type_identity(agent, '9a87654321012')
        agent.wait_until(lambda: agent.drive('text', MAIN, IDC_CENTRAL_ID) == '9876543210', timeout=10,
                         what='the typed identity')
        self.assertFalse(apply_enabled(agent))

        for box in (IDC_ENABLE, IDC_AUTO_SHUTDOWN, IDC_AUTO_START):
            with self.subTest(box=box):
                click_box(agent, box)
                self.assertTrue(apply_enabled(agent))
                click_box(agent, box)
                apply(agent)
        self.assertEqual(agent.read_config()['SYSTEM']['CentralID'], '9876543210')

    def test_bound_identity_is_obeyed_and_a_refusal_is_logged(self):
        agent = self.agent()
        agent.start()
        show_form(agent)
        type_identity(agent, '4711')
        apply(agent)
        self.assertEqual(agent.read_config()['SYSTEM']['CentralID'], '4711')

        agent.send('4711')
        wait_shown(agent, PROMPT)
        agent.drive('answer', PROMPT, IDCANCEL)
        wait_gone(agent, PROMPT)
        self.assertEqual(agent.read_config()['SYSTEM']['CentralIP'], SENDER)

        agent.send('12345')
        wait_logged(agent, WRONG_IDENTITY)

        click_box(agent, IDC_ENABLE)
        apply(agent)
        self.assertEqual(agent.read_config()['SYSTEM']['Enable'], '0')
        agent.send('4711')
        wait_logged(agent, NOT_ENABLED)
        self.assertFalse(visible(agent, PROMPT))

        click_box(agent, IDC_ENABLE)
        click_box(agent, IDC_AUTO_SHUTDOWN)
        apply(agent)
        agent.send('4711')
        agent.wait_until(agent.powered_off, timeout=20, what='the power-off')

    def test_apply_writes_back_the_address_shown_when_a_frame_changed_it(self):
        agent = self.agent()
        agent.start()
        show_form(agent)
        self.assertEqual(agent.drive('ip', MAIN, IDC_CENTRAL_IP), '0.0.0.0')
        agent.send('12345')
        wait_shown(agent, PROMPT)
        agent.drive('answer', PROMPT, IDCANCEL)
        wait_gone(agent, PROMPT)
        self.assertEqual(agent.read_config()['SYSTEM']['CentralIP'], SENDER)
        self.assertEqual(agent.drive('ip', MAIN, IDC_CENTRAL_IP), '0.0.0.0')
        apply(agent)
        self.assertEqual(agent.read_config()['SYSTEM']['CentralIP'], '0.0.0.0')

    def test_autostart_entry_is_quoted_and_removed(self):
        agent = self.agent()
        agent.start()
        show_form(agent)
        self.assertIsNone(autostart_value(agent))

        click_box(agent, IDC_AUTO_START)
        apply(agent)
        self.assertEqual(autostart_value(agent), f'"{INSTALLED_EXE}"')
        self.assertEqual(agent.read_config()['SYSTEM']['AutoStart'], '1')

        click_box(agent, IDC_AUTO_START)
        apply(agent)
        self.assertIsNone(autostart_value(agent))
        self.assertEqual(agent.read_config()['SYSTEM']['AutoStart'], '0')

        # Off again: nothing to delete, nothing to complain about.
        click_box(agent, IDC_AUTO_START)
        click_box(agent, IDC_AUTO_START)
        apply(agent)
        self.assertEqual(agent.drive('find', SAVE_CAPTION, check=False), '')
        self.assertIsNone(autostart_value(agent))

    def test_failed_save_is_reported_and_apply_stays_enabled(self):
        cases = [
            # Tests run as root, whom permission bits do not stop: a folder
            # in the file's place makes every write fail.
            dict(name='settings file not writable', config=None, folder='Config.ini',
                 says=[r'C:\Tolvane\Config.ini', '管理员权限'], not_says='开机', saved={},
                 entry=f'"{INSTALLED_EXE}"'),
            # Without its Run key the autostart entry cannot be written, as
            # for an account that may not open the key.
            dict(name='autostart entry not changeable', config=DEFAULT_CONFIG, drop_run_key=True,
                 says=['开机时自动启动服务', '管理员权限'], not_says='Config.ini',
                 saved={'AutoStart': '1', 'CentralID': '12345'}, entry=None),
        ]
        for case in cases:
            with self.subTest(case['name']):
                agent = self.agent(config=case['config'])
                if case.get('folder'):
                    (agent.dir / case['folder']).mkdir()
                if case.get('drop_run_key'):
                    agent.wine('reg', 'delete', RUN_KEY, '/f', agent.registry_view)
                agent.start()
                show_form(agent)
                click_box(agent, IDC_AUTO_START)
                press_enter(agent)
                agent.wait_until(lambda: agent.drive('msgbox', SAVE_CAPTION, check=False), timeout=15,
                                 what='the message box')
                text = agent.drive('msgbox', SAVE_CAPTION)
                for words in case['says']:
                    self.assertIn(words, text)
                self.assertNotIn(case['not_says'], text)
                agent.drive('answer', SAVE_CAPTION, IDOK)
                wait_gone(agent, SAVE_CAPTION)
                self.assertTrue(apply_enabled(agent))
                if case['saved']:
                    saved = agent.read_config().get('SYSTEM', {})
                    self.assertEqual({key: saved.get(key) for key in case['saved']}, case['saved'])
                # What could be saved is saved.
                self.assertEqual(autostart_value(agent), case['entry'])
                agent.stop()


class TrayIcon(E2ETest):
    def tooltip_window(self, agent, tray):
        """The shown window of Wine's explorer that is neither the tray nor the desktop."""
        screen = xdo(agent, 'getdisplaygeometry').split()
        for window in xdo(agent, 'search', '--onlyvisible', '--class', 'explorer.exe').split():
            box = geometry(agent, window)
            if window != tray and [str(box[2]), str(box[3])] != screen and box[2] > 1:
                return window
        return None

    def tooltip_picture(self, agent):
        """The pixels of the icon's tooltip, shown by hovering the icon."""
        tray = x_window(agent, TRAY)
        x, y, _, height = geometry(agent, tray)
        xdo(agent, 'mousemove', 600, 600)
        agent.wait_until(lambda: self.tooltip_window(agent, tray) is None, timeout=15, what='no tooltip')
        xdo(agent, 'mousemove', x + height // 2, y + height // 2)
        xdo(agent, 'mousemove_relative', 1, 1)
        window = agent.wait_until(lambda: self.tooltip_window(agent, tray), timeout=15, what='the tooltip')
        time.sleep(0.5)
        png = agent.root / 'tooltip.png'
        subprocess.run(['import', '-display', agent.env['DISPLAY'], '-window', window, str(png)], check=True,
                       timeout=30)
        pixels = subprocess.run(['convert', str(png), 'rgb:-'], check=True, capture_output=True, timeout=30).stdout
        return geometry(agent, window)[2:], pixels

    def test_tooltip_follows_the_identity_saved_with_apply(self):
        # Wine gives another process no way to read a tray tooltip's text, so
        # the tooltip is compared as a picture: after Apply it must look
        # exactly like the one the program showed for that identity at start.
        agent = self.agent(config=config(CentralID='8'))
        agent.start()
        agent.wait_until(lambda: tray_icon_shown(agent), timeout=15, what='the tray icon')
        for_8 = self.tooltip_picture(agent)
        show_form(agent)
        type_identity(agent, '12345')
        apply(agent)
        for_12345 = self.tooltip_picture(agent)
        self.assertNotEqual(for_12345, for_8)
        self.assertGreater(for_12345[0][0], for_8[0][0])  # a longer text
        type_identity(agent, '8')
        # Typing alone leaves Apply greyed; a box clicked on and off enables it.
        click_box(agent, IDC_AUTO_START)
        click_box(agent, IDC_AUTO_START)
        apply(agent)
        self.assertEqual(self.tooltip_picture(agent), for_8)

    def test_left_click_shows_fresh_settings_and_hides_again(self):
        agent = self.agent()
        agent.start()
        # Changed behind the program's back while the window is hidden.
        (agent.dir / 'Config.ini').write_bytes(config(CentralID='2024', Enable=0).encode('gbk'))
        tray_click(agent)
        wait_shown(agent, MAIN)
        state = form_state(agent)
        self.assertEqual((state['identity'], state['checked'][0], state['identity enabled']), ('2024', 0, False))
        tray_click(agent)
        wait_shown(agent, MAIN, False)
        tray_click(agent)
        wait_shown(agent, MAIN)

    def test_menu_about_properties_log_and_f5(self):
        agent = self.agent()
        agent.start()
        choose_from_tray_menu(agent, 'a')
        wait_shown(agent, ABOUT)
        agent.drive('answer', ABOUT, IDOK)
        wait_gone(agent, ABOUT)
        self.assertFalse(visible(agent, MAIN))

        (agent.dir / 'Config.ini').write_bytes(config(CentralID='31').encode('gbk'))
        choose_from_tray_menu(agent, 'p')
        wait_shown(agent, MAIN)
        self.assertEqual(agent.drive('text', MAIN, IDC_CENTRAL_ID), '31')
        # Shown by Properties: the next click on the icon hides it.
        tray_click(agent)
        wait_shown(agent, MAIN, False)

        choose_from_tray_menu(agent, 'l')
        wait_shown(agent, LOG)
        self.assertFalse(visible(agent, MAIN))
        # F5 anywhere in the program is Properties.
        agent.drive('key', LOG, VK_F5)
        wait_shown(agent, MAIN)

    def test_exit_asks_and_only_yes_ends_the_program(self):
        agent = self.agent()
        agent.start()
        agent.wait_until(lambda: tray_icon_shown(agent), timeout=15, what='the tray icon')
        for answer in (IDNO, IDYES):
            with self.subTest(answer=answer):
                choose_from_tray_menu(agent, 'x')
                agent.wait_until(lambda: agent.drive('msgbox', EXIT_CAPTION, check=False), timeout=15,
                                 what='the question')
                self.assertEqual(agent.drive('msgbox', EXIT_CAPTION), EXIT_QUESTION.strip())
                agent.drive('answer', EXIT_CAPTION, answer)
                if answer == IDNO:
                    wait_gone(agent, EXIT_CAPTION)
                    time.sleep(1)
                    self.assertTrue(agent.running())
                    self.assertTrue(tray_icon_shown(agent))
                    self.assertEqual(agent.drive('count', MAIN), '1')
        agent.wait_until(lambda: not agent.running(), timeout=30, what='the program ended')
        agent.wait_until(lambda: not tray_icon_shown(agent), timeout=15, what='the tray icon removed')
        self.assertFalse(agent.powered_off())
