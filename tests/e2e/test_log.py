"""The event log window of the real tolvane.exe: its rows for what the
receiver got, its 1000-row limit, saving, clearing and hiding."""

import subprocess

import harness
from harness import E2ETest
from vocabulary import (BAD_CHECKSUM, FILE_NAME_BOX, ID_LOG_CLEAR, ID_LOG_SAVEAS, IDCANCEL, IDOK, IDYES, LOG,
                        LOG_SAVE_CAPTION as SAVE_CAPTION, LOG_SAVE_TITLE as SAVE_TITLE, MAIN, SC_CLOSE, TIME,
                        VK_ESCAPE, VK_RETURN, WRONG_COMMAND, gone, hex_dump, log_rows as rows)


class LogWindowTest(E2ETest):

    def started(self):
        agent = self.agent()
        agent.start()
        agent.wait_until(lambda: not gone(agent, LOG), what='the log window')
        return agent

    def show_log(self, agent):
        agent.drive('command', MAIN, ID_LOG_SAVEAS)
        agent.wait_until(lambda: agent.drive('visible', LOG) == '1', what='the log window shown')

    def wait_rows(self, agent, count, timeout=15):
        agent.wait_until(lambda: len(rows(agent)) == count, timeout=timeout, what=f'{count} log rows')
        return rows(agent)

    def assert_text_row(self, row, text):
        self.assertRegex(row[0], TIME)
        self.assertEqual(row[1:], ['', '', text])

    def assert_frame_row(self, row, shown):
        self.assertRegex(row[0], TIME)
        self.assertEqual(row[1:3], ['接收', str(len(shown))])
        self.assertEqual(row[3].rstrip(), hex_dump(shown).rstrip())

    def save_as(self, agent, windows_path, overwrite=False):
        """Save through the log window's command and the system's save dialog."""
        agent.drive('command', LOG, ID_LOG_SAVEAS)
        agent.wait_until(lambda: not gone(agent, SAVE_TITLE), what='the save dialog')
        self.assertEqual(agent.drive('text', SAVE_TITLE, FILE_NAME_BOX), '*.txt')
        agent.drive('settext', SAVE_TITLE, FILE_NAME_BOX, windows_path)
        agent.drive('answer', SAVE_TITLE, IDOK)
        if overwrite:
            # The overwrite question carries the dialog's title and sits on top of it.
            agent.wait_until(lambda: agent.drive('count', SAVE_TITLE) == '2', what='the overwrite question')
            agent.drive('answer', SAVE_TITLE, IDYES)
        agent.wait_until(lambda: gone(agent, SAVE_TITLE), what='the save dialog closed')

    def test_a_rejected_datagram_gives_its_verdict_row_then_its_bytes(self):
        agent = self.started()
        self.show_log(agent)
        cases = [
            # (tolvane-send arguments, verdict, bytes the row shows of the datagram)
            (['--command', '0x25'], WRONG_COMMAND.format(0x25), None),
            (['--bad-checksum'], BAD_CHECKSUM, None),
            (['--bad-checksum', '--length', '600'], BAD_CHECKSUM, 512),
            (['--command', '0x23', '--length', '512'], WRONG_COMMAND.format(0x23), 512),
        ]
        count = 0
        for args, verdict, shown in cases:
            with self.subTest(args=args):
                sent = agent.send('12345', *args)
                count += 2
                table = self.wait_rows(agent, count)
                self.assert_text_row(table[-2], verdict)
                self.assert_frame_row(table[-1], sent[:shown])
                if shown:
                    self.assertGreaterEqual(len(sent), shown)

    def test_the_1002nd_entry_clears_the_table_and_becomes_its_only_row(self):
        # Every rejected datagram makes two entries, its verdict and its bytes, so
        # datagram 501 brings entry 1001 (added: the table holds 1000 rows) and
        # entry 1002 (the table holds 1001: cleared, then this row alone). Clearing
        # one entry early leaves two rows, one entry late leaves 1002.
        agent = self.started()
        for batch in range(1, 6):
            # Batches of 100 stay well inside the socket's receive buffer.
            agent.send('12345', '--command', '0x25', count=100)
            self.wait_rows(agent, 200 * batch, timeout=60)
        self.assertEqual(len(rows(agent)), 1000)

        last = agent.send('12345', '--command', '0x26')
        agent.wait_until(lambda: rows(agent)[-1][3].rstrip() == hex_dump(last).rstrip(), timeout=30,
                         what='the row of datagram 501')
        table = rows(agent)
        self.assertEqual(len(table), 1)
        self.assert_frame_row(table[0], last)

        after = agent.send('12345', '--command', '0x27')
        table = self.wait_rows(agent, 3)
        self.assert_text_row(table[1], WRONG_COMMAND.format(0x27))
        self.assert_frame_row(table[2], after)

    def test_saving_writes_each_row_as_tab_ended_cells_in_code_page_936(self):
        agent = self.started()
        self.show_log(agent)
        path = agent.dir / 'saved log.txt'
        windows_path = 'C:\\Tolvane\\saved log.txt'

        def expected(sent_frames):
            table = rows(agent)
            lines = []
            for i, (verdict, sent) in enumerate(sent_frames):
                text_row, frame_row = table[2 * i], table[2 * i + 1]
                lines.append(text_row[0] + '\t\t\t' + verdict + '\t\r\n')
                lines.append(frame_row[0] + '\t接收\t' + str(len(sent)) + '\t' + hex_dump(sent) + '\t\r\n')
            return ''.join(lines).encode('gbk')

        # Four rows into a new file.
        first = [(WRONG_COMMAND.format(0x25), agent.send('12345', '--command', '0x25')),
                 (BAD_CHECKSUM, agent.send('12345', '--bad-checksum', '--payload', '3'))]
        self.wait_rows(agent, 4)
        want = expected(first)
        self.save_as(agent, windows_path)
        agent.wait_until(lambda: path.exists() and path.read_bytes() == want, what='four saved lines')

        # Two rows over it, after the overwrite question: exactly those two lines remain.
        agent.drive('command', LOG, ID_LOG_CLEAR)
        self.wait_rows(agent, 0)
        second = [(WRONG_COMMAND.format(0x31), agent.send('12345', '--command', '0x31'))]
        self.wait_rows(agent, 2)
        want = expected(second)
        self.save_as(agent, windows_path, overwrite=True)
        agent.wait_until(lambda: path.read_bytes() == want, what='two saved lines')
        self.assertEqual(path.read_bytes().count(b'\r\n'), 2)
        self.assertEqual(len(rows(agent)), 2, 'saving keeps the rows')

    def test_a_path_of_260_characters_is_refused_with_the_programs_message(self):
        if harness.default_arch == 'x86_64':
            # Measured with Wine 8: the fault is at an address inside comdlg32, before the dialog returns.
            self.skipTest("Wine's 64-bit save dialog itself crashes on a path of 260 characters")
        agent = self.started()
        self.show_log(agent)
        agent.send('12345', '--command', '0x25')
        self.wait_rows(agent, 2)
        # Short folder names that add up to a path of 260 characters and more.
        folder = agent.dir
        windows_folder = 'C:\\Tolvane'
        for i in range(6):
            name = f'{i}' * 40
            folder = folder / name
            windows_folder += '\\' + name
        folder.mkdir(parents=True)
        windows_path = windows_folder + '\\log.txt'
        self.assertGreaterEqual(len(windows_path), 260)

        agent.drive('command', LOG, ID_LOG_SAVEAS)
        agent.wait_until(lambda: not gone(agent, SAVE_TITLE), what='the save dialog')
        agent.drive('settext', SAVE_TITLE, FILE_NAME_BOX, windows_path)
        agent.drive('answer', SAVE_TITLE, IDOK)
        agent.wait_until(lambda: not gone(agent, SAVE_CAPTION), what='the failure message')
        self.assertEqual(agent.drive('msgbox', SAVE_CAPTION), '不能创建日志文件, 保存日志失败！')
        agent.drive('answer', SAVE_CAPTION, IDOK)
        agent.wait_until(lambda: gone(agent, SAVE_CAPTION), what='the message closed')
        self.assertFalse((folder / 'log.txt').exists())

    def right_click_table(self, agent):
        out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{LOG}$',
                              'getwindowgeometry', '--shell'],
                             env=agent.env, capture_output=True, text=True, timeout=30).stdout
        geometry = dict(line.split('=', 1) for line in out.splitlines() if '=' in line)
        x = int(geometry['X']) + int(geometry['WIDTH']) // 2
        y = int(geometry['Y']) + int(geometry['HEIGHT']) // 3
        xdotool = ['xdotool', 'mousemove', str(x), str(y), 'sleep', '0.3', 'mousedown', '3', 'sleep', '0.1',
                   'mouseup', '3']

        def menu_open():
            agent.drive('menu', check=False)
            return agent.last_drive_status == 0
        # Without a window manager the first click on a window that is not yet
        # active can go to activating it; a second one then opens the menu.
        for _ in range(3):
            subprocess.run(xdotool, env=agent.env, check=True, timeout=30)
            try:
                agent.wait_until(menu_open, timeout=3, what='the context menu')
                return
            except AssertionError:
                pass
        agent.wait_until(menu_open, timeout=1, what='the context menu')

    def pick(self, agent, downs):
        subprocess.run(['xdotool', 'key'] + ['Down'] * downs + ['Return'], env=agent.env, check=True, timeout=30)

    def test_context_menu_clears_and_an_empty_table_is_not_saved(self):
        agent = self.started()
        self.show_log(agent)
        agent.send('12345', '--command', '0x25')
        self.wait_rows(agent, 2)

        self.right_click_table(agent)
        self.pick(agent, 1)  # 清除
        self.wait_rows(agent, 0)

        self.right_click_table(agent)
        self.pick(agent, 2)  # 另存为...
        agent.wait_until(lambda: not gone(agent, SAVE_CAPTION), what='the warning')
        self.assertEqual(agent.drive('msgbox', SAVE_CAPTION), '没有要保存的内容！')
        self.assertTrue(gone(agent, SAVE_TITLE), 'no save dialog for an empty table')
        agent.drive('answer', SAVE_CAPTION, IDOK)
        agent.wait_until(lambda: gone(agent, SAVE_CAPTION), what='the warning closed')
        self.assertTrue(gone(agent, SAVE_TITLE))

    def test_buttons_close_box_and_keys_hide_it_and_keep_the_rows(self):
        agent = self.started()
        sent = agent.send('12345', '--command', '0x25')
        self.wait_rows(agent, 2)
        cases = [
            ('确定', lambda: agent.drive('click', LOG, IDOK)),
            ('取消', lambda: agent.drive('click', LOG, IDCANCEL)),
            ('close box', lambda: agent.drive('syscommand', LOG, SC_CLOSE)),
            ('Esc', lambda: agent.drive('key', LOG, VK_ESCAPE)),
            ('Enter', lambda: agent.drive('key', LOG, VK_RETURN)),
        ]
        for what, act in cases:
            with self.subTest(what):
                self.show_log(agent)
                act()
                agent.wait_until(lambda: agent.drive('visible', LOG) == '0', what=f'{what} hides the log window')
                table = rows(agent)
                self.assertEqual(len(table), 2)
                self.assert_frame_row(table[1], sent)
        self.assertTrue(agent.running())
