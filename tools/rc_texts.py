#!/usr/bin/env python3
"""Writes a C++ header of UTF-8 texts taken from the Windows resources, so
that the Linux programs show the Windows programs' words without a copy of
them: the .rc files stay the one place a text is written.

The list names each text and where the .rc holds it, one a line:

    kMenuAbout        IDR_TRAY_MENU ID_TRAY_ABOUT   # a menu's item
    kCountdownTitle   IDD_SHUTDOWN CAPTION          # a dialog's caption
    kShutdownButton   IDD_SHUTDOWN IDC_SHUTDOWN_NOW # a dialog's control
    kTipService       IDS_TRAY_TIP_SERVICE          # a string table entry

The .rc is read as the resource compiler reads it: from the top file through
its #include "*.rc" lines, as UTF-8 under #pragma code_page(65001). A text
that is not found, found twice, or written with an escape this reader does
not turn into the same characters the resource compiler makes, stops the
build with the file and line at fault.
"""

import argparse
import pathlib
import re
import sys

CONTROLS = {'LTEXT', 'RTEXT', 'CTEXT', 'PUSHBUTTON', 'DEFPUSHBUTTON', 'GROUPBOX', 'CONTROL', 'CHECKBOX',
            'AUTOCHECKBOX', 'RADIOBUTTON', 'AUTORADIOBUTTON', 'STATE3', 'AUTO3STATE', 'PUSHBOX'}
ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', 'a': '\a', '\\': '\\', '"': '"'}


class RcError(Exception):
    pass


class Token:
    def __init__(self, kind, value, where):
        self.kind = kind  # 'word', 'string' or 'punct'
        self.value = value
        self.where = where


def unescape(body, where):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == '"':  # "" is one quote
            out.append('"')
            i += 2
        elif c == '\\':
            e = body[i + 1] if i + 1 < len(body) else ''
            if e not in ESCAPES:
                raise RcError(f'{where}: escape \\{e} is not read here; write the character itself')
            out.append(ESCAPES[e])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


STRING = re.compile(r'"((?:[^"\\\n]|\\.|"")*)"')
WORD = re.compile(r'[A-Za-z0-9_\-|.]+')


def tokenize(text, name):
    """The tokens of one file; preprocessor lines and comments left out."""
    tokens = []
    in_comment = False
    for number, line in enumerate(text.split('\n'), 1):
        where = f'{name}:{number}'
        i = 0
        if not in_comment and line.lstrip().startswith('#'):
            continue
        while i < len(line):
            if in_comment:
                end = line.find('*/', i)
                if end < 0:
                    break
                in_comment = False
                i = end + 2
                continue
            c = line[i]
            if c.isspace():
                i += 1
            elif line.startswith('//', i):
                break
            elif line.startswith('/*', i):
                in_comment = True
                i += 2
            elif c == '"':
                m = STRING.match(line, i)
                if not m:
                    raise RcError(f'{where}: a string does not end on its line')
                tokens.append(Token('string', unescape(m.group(1), where), where))
                i = m.end()
            elif c == 'L' and line.startswith('L"', i):
                raise RcError(f'{where}: L"..." strings are not read here')
            else:
                m = WORD.match(line, i)
                if m:
                    tokens.append(Token('word', m.group(0), where))
                    i = m.end()
                else:
                    tokens.append(Token('punct', c, where))
                    i += 1
    return tokens


def read_files(top):
    """(name, text) of the top .rc and every .rc it includes, in order. The
    texts must be UTF-8 and the top file must say so to the compiler."""
    files = []
    text = read_utf8(top)
    pragma = False
    for number, line in enumerate(text.split('\n'), 1):
        stripped = line.strip()
        if re.fullmatch(r'#\s*pragma\s+code_page\s*\(\s*65001\s*\)', stripped):
            pragma = True
        m = re.fullmatch(r'#\s*include\s+"([^"]+\.rc)"', stripped)
        if m:
            if not pragma:
                raise RcError(f'{top.name}:{number}: {m.group(1)} is included before #pragma code_page(65001); '
                              'the resource compiler would not read its texts as UTF-8')
            included = top.parent / m.group(1)
            files.append((included, read_utf8(included)))
    if not pragma:
        raise RcError(f'{top.name}: no #pragma code_page(65001); the resource compiler would not read UTF-8')
    return [(top, text)] + files


def read_utf8(path):
    try:
        data = path.read_bytes()
        return data.decode('utf-8')
    except OSError as e:
        raise RcError(f'{path}: {e.strerror}') from None
    except UnicodeDecodeError as e:
        line = data.count(b'\n', 0, e.start) + 1
        raise RcError(f'{path.name}:{line}: not UTF-8 (byte {e.start})') from None


def skip_block(tokens, i):
    """The index after the END that closes the BEGIN at or after i."""
    depth = 0
    while i < len(tokens):
        v = tokens[i].value
        if v in ('BEGIN', '{'):
            depth += 1
        elif v in ('END', '}'):
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    raise RcError(f'{tokens[-1].where}: a BEGIN has no END')


def texts_of(tokens):
    """Every text the tokens hold, as (key, text, where); the key is the
    reference a list gives, e.g. ('IDD_MAIN', 'CAPTION')."""
    found = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        kind = tokens[i + 1].value if i + 1 < len(tokens) else ''
        if t.value == 'STRINGTABLE':
            while tokens[i].value not in ('BEGIN', '{'):
                i += 1
            end = skip_block(tokens, i) - 1
            i += 1
            while i < end:
                j = i + 1
                if tokens[j].value == ',':
                    j += 1
                if tokens[i].kind != 'word' or tokens[j].kind != 'string':
                    raise RcError(f'{tokens[i].where}: a string table line is not ID "text"')
                found.append(((tokens[i].value,), tokens[j].value, tokens[i].where))
                i = j + 1
            i = end + 1
        elif kind in ('DIALOG', 'DIALOGEX'):
            owner = t.value
            i += 2
            while tokens[i].value not in ('BEGIN', '{'):
                if tokens[i].value == 'CAPTION' and tokens[i + 1].kind == 'string':
                    found.append(((owner, 'CAPTION'), tokens[i + 1].value, tokens[i].where))
                i += 1
            end = skip_block(tokens, i)
            for j in range(i, end - 3):
                a, b, c, d = tokens[j:j + 4]
                if a.value in CONTROLS and b.kind == 'string' and c.value == ',' and d.kind == 'word':
                    found.append(((owner, d.value), b.value, a.where))
            i = end
        elif kind in ('MENU', 'MENUEX'):
            owner = t.value
            i += 2
            while tokens[i].value not in ('BEGIN', '{'):
                i += 1
            end = skip_block(tokens, i)
            for j in range(i, end - 3):
                a, b, c, d = tokens[j:j + 4]
                if a.value == 'MENUITEM' and b.kind == 'string' and c.value == ',' and d.kind == 'word':
                    found.append(((owner, d.value), b.value, a.where))
            i = end
        elif t.value in ('BEGIN', '{'):
            i = skip_block(tokens, i)
        else:
            i += 1
    return found


def read_list(path):
    """(name, key, where) of each line of a list."""
    entries = []
    for number, line in enumerate(read_utf8(path).split('\n'), 1):
        words = line.split('#', 1)[0].split()
        if not words:
            continue
        where = f'{path.name}:{number}'
        if len(words) not in (2, 3) or not re.fullmatch(r'[A-Za-z_]\w*', words[0]):
            raise RcError(f'{where}: expected "name ID" or "name OWNER ID"')
        entries.append((words[0], tuple(words[1:]), where))
    return entries


def resolve(entries, found):
    """(name, key, text) for each entry of the list."""
    by_key = {}
    for key, text, where in found:
        by_key.setdefault(key, []).append(where)
    texts = {key: text for key, text, _ in found}
    names = set()
    out = []
    for name, key, where in entries:
        if name in names:
            raise RcError(f'{where}: {name} is listed twice')
        names.add(name)
        places = by_key.get(key, [])
        if not places:
            raise RcError(f'{where}: {name}: {" ".join(key)} is not in the resources')
        if len(places) > 1:
            raise RcError(f'{where}: {name}: {" ".join(key)} is in the resources more than once '
                          f'({", ".join(places)})')
        out.append((name, key, texts[key]))
    return out


def cpp_literal(text):
    out = []
    for c in text:
        if c in '\\"':
            out.append('\\' + c)
        elif c == '\n':
            out.append('\\n')
        elif c == '\t':
            out.append('\\t')
        elif ord(c) < 0x20 or c == '\x7f':
            out.append(f'\\{ord(c):03o}')
        else:
            out.append(c)
    return '"' + ''.join(out) + '"'


def header(resolved, namespace, sources):
    lines = [f'// Generated by tools/rc_texts.py from {" and ".join(sources)}: edit those, not this.',
             '#pragma once', '', f'namespace {namespace} {{', '']
    for name, key, text in resolved:
        lines.append(f'// {" ".join(key)}')
        lines.append(f'inline constexpr char {name}[] = {cpp_literal(text)};')
    lines += ['', f'}} // namespace {namespace}', '']
    return '\n'.join(lines)


def generate(rc, listing, namespace):
    """The header's text and the files it was made from."""
    files = read_files(rc)
    found = []
    for path, text in files:
        found += texts_of(tokenize(text, path.name))
    resolved = resolve(read_list(listing), found)
    return header(resolved, namespace, [rc.name, listing.name]), [path for path, _ in files]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--rc', type=pathlib.Path, required=True, help='the top .rc file')
    parser.add_argument('--list', type=pathlib.Path, required=True, help='the texts to take')
    parser.add_argument('--namespace', required=True)
    parser.add_argument('--out', type=pathlib.Path, required=True)
    parser.add_argument('--depfile', type=pathlib.Path, help='where to write the files read, for the build')
    args = parser.parse_args()
    try:
        text, read = generate(args.rc, args.list, args.namespace)
    except RcError as e:
        print(f'rc_texts: {e}', file=sys.stderr)
        return 1
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text(text, encoding='utf-8')
    if args.depfile:
        deps = ' '.join(str(p.resolve()).replace(' ', '\\ ') for p in read + [args.list])
        args.depfile.write_text(f'{str(args.out.resolve())}: {deps}\n', encoding='utf-8')
    return 0


if __name__ == '__main__':
    sys.exit(main())
