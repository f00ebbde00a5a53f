"""tools/rc_texts.py, which makes the Linux programs' texts from the Windows
resources at build time: it must read a text as the resource compiler does,
find each one where the list says, and stop the build on anything else."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / 'tools'))

import rc_texts  # noqa: E402
from rc_texts import RcError  # noqa: E402

TOP = '#pragma code_page(65001)\n#include <windows.h>\n#include "resource.h"\n#include "texts.rc"\n'

TEXTS = '''\
// A comment with "quotes" and BEGIN in it.
/* A block comment
   STRINGTABLE BEGIN IDS_GHOST "不存在" END */
IDD_BOX DIALOGEX 0, 0, 100, 50
STYLE DS_SETFONT | WS_POPUP | WS_CAPTION
CAPTION "系统提示"
FONT 9, "宋体"
BEGIN
    LTEXT           "标签(&L):", IDC_LABEL, 1, 2, 3, 4
    LTEXT           "无名", -1, 1, 2, 3, 4
    LTEXT           "也无名", -1, 1, 2, 3, 4
    CONTROL         "选项(&O)", IDC_OPTION, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, 1, 2, 3, 4
    CONTROL         IDB_PICTURE, -1, "Static", SS_BITMAP, 1, 2, 3, 4
    PUSHBUTTON      "取消", IDCANCEL, 1, 2, 3, 4
END

IDR_ONE MENU
BEGIN
    POPUP "弹出"
    BEGIN
        MENUITEM "另存为...", ID_SAVE
    END
END

IDR_TWO MENU
BEGIN
    POPUP " "
    BEGIN
        MENUITEM "日志(&L)...", ID_SAVE
    END
END

VS_VERSION_INFO VERSIONINFO
FILEVERSION 1, 0, 0, 0
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        VALUE "FileDescription", "描述"
    END
END

STRINGTABLE
BEGIN
    IDS_PLAIN "关机"
    IDS_ESCAPES "\\n行\\t\\t\\r\\a\\\\路径\\"引\\" ""双"" 完\\n"
    IDS_FORMAT "端口 %s，组播组 %s"
    IDS_FILTER "文本文件(*.txt)|*.txt|"
END
'''


class RcTextsTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.dir)

    def resources(self, top=TOP, texts=TEXTS):
        (self.dir / 'top.rc').write_text(top, encoding='utf-8')
        if isinstance(texts, bytes):
            (self.dir / 'texts.rc').write_bytes(texts)
        else:
            (self.dir / 'texts.rc').write_text(texts, encoding='utf-8')
        return self.dir / 'top.rc'

    def listing(self, text):
        path = self.dir / 'Texts.txt'
        path.write_text(textwrap.dedent(text), encoding='utf-8')
        return path

    def texts(self, listing, **kwargs):
        """name -> text of a generated header, read back by the C++ compiler."""
        header, _ = rc_texts.generate(self.resources(**kwargs), self.listing(listing), 'tolvane::tray')
        (self.dir / 'Texts.h').write_text(header, encoding='utf-8')
        names = [line.split()[0] for line in textwrap.dedent(listing).splitlines() if line.strip()]
        program = self.dir / 'print.cpp'
        program.write_text('#include "Texts.h"\n#include <cstdio>\nint main() {\n' + ''.join(
            f'    std::fwrite(tolvane::tray::{n}, 1, sizeof tolvane::tray::{n}, stdout);\n' for n in names) + '}\n')
        exe = self.dir / 'print'
        subprocess.run(['c++', '-std=c++17', '-Wall', '-Wextra', '-Werror', '-o', str(exe), str(program)], check=True)
        out = subprocess.run([str(exe)], capture_output=True, check=True).stdout
        return dict(zip(names, out.decode('utf-8').split('\0')))

    def refusal(self, listing='kPlain IDS_PLAIN\n', **kwargs):
        with self.assertRaises(RcError) as caught:
            rc_texts.generate(self.resources(**kwargs), self.listing(listing), 'tolvane')
        return str(caught.exception)

    def test_each_kind_of_reference_finds_its_text_byte_for_byte(self):
        texts = self.texts('''\
            kPlain      IDS_PLAIN
            kEscapes    IDS_ESCAPES
            kFormat     IDS_FORMAT
            kFilter     IDS_FILTER
            kCaption    IDD_BOX CAPTION
            kLabel      IDD_BOX IDC_LABEL
            kOption     IDD_BOX IDC_OPTION
            kCancel     IDD_BOX IDCANCEL
            kSaveAs     IDR_ONE ID_SAVE
            kLog        IDR_TWO ID_SAVE
            ''')
        self.assertEqual(texts, {
            'kPlain': '关机',
            'kEscapes': '\n行\t\t\r\a\\路径"引" "双" 完\n',
            'kFormat': '端口 %s，组播组 %s',
            'kFilter': '文本文件(*.txt)|*.txt|',
            'kCaption': '系统提示',
            'kLabel': '标签(&L):',
            'kOption': '选项(&O)',
            'kCancel': '取消',
            'kSaveAs': '另存为...',  # the same item id in two menus: each menu its own
            'kLog': '日志(&L)...',
        })

    def test_what_would_not_read_as_the_compiler_reads_it_stops_the_build(self):
        cases = [
            ('a hex escape', dict(texts='STRINGTABLE\nBEGIN\n    IDS_PLAIN "\\x41"\nEND\n'),
             'texts.rc:3: escape \\x'),
            ('an octal escape', dict(texts='STRINGTABLE\nBEGIN\n    IDS_PLAIN "\\101"\nEND\n'),
             'texts.rc:3: escape \\1'),
            ('a wide string', dict(texts='STRINGTABLE\nBEGIN\n    IDS_PLAIN L"关机"\nEND\n'), 'texts.rc:3: L"'),
            ('a string over two lines', dict(texts='STRINGTABLE\nBEGIN\n    IDS_PLAIN "关\n机"\nEND\n'),
             'texts.rc:3: a string does not end'),
            ('a text in code page 936', dict(texts='STRINGTABLE\nBEGIN\n    IDS_PLAIN "关机"\nEND\n'.encode('gbk')),
             'texts.rc:3: not UTF-8'),
            ('no code page', dict(top='#include "texts.rc"\n'), 'included before #pragma code_page(65001)'),
            ('the code page after the include', dict(top='#include "texts.rc"\n#pragma code_page(65001)\n'),
             'included before #pragma code_page(65001)'),
        ]
        for name, kwargs, expected in cases:
            with self.subTest(name):
                self.assertIn(expected, self.refusal(**kwargs))

    def test_a_text_not_there_or_not_one_stops_the_build(self):
        cases = [
            ('a missing id', 'kPlain IDS_PLAIN\nkGone IDS_GONE\n', 'Texts.txt:2: kGone: IDS_GONE is not in the resources'),
            ('an id only in a comment', 'kGhost IDS_GHOST\n', 'IDS_GHOST is not in the resources'),
            ('a control without a name', 'kNameless IDD_BOX -1\n', 'is in the resources more than once'),
            ('an item without its menu', 'kSave ID_SAVE\n', 'ID_SAVE is not in the resources'),
            ('a name twice', 'kPlain IDS_PLAIN\nkPlain IDS_FORMAT\n', 'Texts.txt:2: kPlain is listed twice'),
            ('a line that is no reference', 'kPlain\n', 'Texts.txt:1: expected'),
        ]
        for name, listing, expected in cases:
            with self.subTest(name):
                self.assertIn(expected, self.refusal(listing))
        twice = TEXTS + 'STRINGTABLE\nBEGIN\n    IDS_PLAIN "又一个"\nEND\n'
        self.assertIn('IDS_PLAIN is in the resources more than once (texts.rc:', self.refusal(texts=twice))

    def test_the_real_resources_hold_every_listed_text_and_a_change_there_shows(self):
        resources = self.dir / 'resources'
        shutil.copytree(ROOT / 'windows' / 'resources', resources)
        lists = sorted((ROOT / 'linux').glob('*/*RcTexts.txt'))
        self.assertEqual(3, len(lists))
        for listing in lists:
            header, read = rc_texts.generate(resources / 'tolvane.rc', listing, 'tolvane')
            self.assertIn('inline constexpr char', header, listing.name)
            self.assertIn(resources / 'shutdown.rc', read)  # the build remakes the header when it changes
        shutdown = resources / 'shutdown.rc'
        shutdown.write_bytes(shutdown.read_bytes().replace('系统提示'.encode(), '系统提示（改）'.encode()))
        header, _ = rc_texts.generate(resources / 'tolvane.rc', ROOT / 'linux' / 'tray' / 'TrayRcTexts.txt', 'tolvane')
        self.assertIn('kCountdownTitle[] = "系统提示（改）";', header)


if __name__ == '__main__':
    unittest.main()
