#!/usr/bin/env python3
"""Where the bytes of tolvane.exe go: the size of each exe we ship, and from
the link map the linker writes beside it (build/<arch>/windows/app/tolvane.map) the
objects and functions that take the most of its code, data, unwind tables
and resources. Figures, not verdicts.

  size_report.py [ARCH...]      default: every Windows build there is
"""

import collections
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = ROOT / 'build'
ARCHS = ('i686', 'x86_64')
BUDGET = 512 * 1024  # the i686 exe we ship
EXES = ('windows/app/tolvane.exe', 'tools/tolvane-send.exe')

# Output sections that are bytes of the file; .bss, .reloc and debug
# sections (which the release build strips) are not counted.
COUNTED = ('.text', '.data', '.rdata', '.eh_frame', '.pdata', '.xdata', '.rsrc', '.idata', '.CRT', '.tls')

KINDS = (
    ('resources', lambda name: name.endswith('.res')),
    ('ours', lambda name: '/' in name and not name.startswith('lib')),
    ('C++ library', lambda name: re.match(r'lib(stdc\+\+|supc\+\+|gcc|gcc_eh)\.a', name)),
    ('threads', lambda name: name.startswith('libpthread.a') or name.startswith('libwinpthread')),
    ('C runtime', lambda name: re.match(r'(libmingw\w*|libmsvcrt\w*|libmoldname)\.a|crt\w*\.o|dllcrt', name)),
    ('imports', lambda name: True),
)


def contributor(path, link_dir):
    """A short name for an input file of the map: ours as folder/source,
    a library member as library(member)."""
    archive = re.match(r'(.*?)\(([^()]*)\)$', path)
    if archive:
        library, member = archive.groups()
    else:
        library, member = None, path
    member = re.sub(r'\.(obj|o)$', '', pathlib.PurePath(member).name)
    place = (link_dir / (library or path)).resolve()
    build_root = link_dir.parents[1]  # build/<arch>, above windows/app
    if build_root in place.parents:
        relative = place.relative_to(build_root)
        # The Windows agent's folders sit one level down, under windows/.
        depth = 2 if relative.parts[0] == 'windows' else 1
        folder = '/'.join(relative.parts[:depth])
        if relative.parts[depth - 1] == 'CMakeFiles':
            folder = 'windows/' + link_dir.name
        if member.endswith('.rc.res'):
            return f'windows/resources/{member[:-len(".res")]}.res'
        return f'{folder}/{member}'
    return f'{pathlib.PurePath(library).name}({member})' if library else member


def read_map(path):
    """(contributor, output section, input section name, size) for every
    input section the map places in a counted output section."""
    link_dir = path.parent
    rows = []
    section = None
    pending = None
    started = False
    for line in path.read_text(errors='replace').splitlines():
        if not started:
            started = line.startswith('Linker script and memory map')
            continue
        top = re.match(r'^(\.[\w$.]+|/\d+)(\s+0x[0-9a-f]+\s+0x[0-9a-f]+)?\s*$', line)
        if top:
            section = top.group(1)
            pending = None
            continue
        if section not in COUNTED:
            continue
        whole = re.match(r'^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
        name_only = re.match(r'^ (\.\S+)$', line)
        rest = re.match(r'^\s{10,}0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
        if whole and whole.group(1) != '*fill*':
            name, _, size, source = whole.groups()
        elif name_only:
            pending = name_only.group(1)
            continue
        elif rest and pending:
            name, (_, size, source) = pending, rest.groups()
        else:
            pending = None
            continue
        pending = None
        if int(size, 16):
            rows.append((contributor(source.strip(), link_dir), section, name, int(size, 16)))
    return rows


def demangled(names):
    tool = shutil.which('c++filt')
    if not tool or not names:
        return names
    # PE32 symbols carry a leading underscore; the section names do not.
    out = subprocess.run([tool], input='\n'.join(names), capture_output=True, text=True, check=False)
    lines = out.stdout.splitlines()
    return lines if len(lines) == len(names) else names


def kind_of(name):
    return next(kind for kind, test in KINDS if test(name))


def report_exe_sizes(archs):
    for arch in archs:
        for exe in EXES:
            path = BUILD / arch / exe
            if not path.exists():
                continue
            size = path.stat().st_size
            note = ''
            if arch == 'i686' and exe == EXES[0]:
                note = f' (512 KiB is {BUDGET} bytes: {BUDGET - size:+d} to spare)'
            print(f'size, {str(path.relative_to(ROOT)):32s} {size:8d} bytes{note}')


def report_map(arch, top=12):
    path = BUILD / arch / 'windows' / 'app' / 'tolvane.map'
    if not path.exists():
        print(f'size, {arch}: no link map {path.relative_to(ROOT)} (configure the build again)')
        return
    rows = read_map(path)
    by_kind = collections.Counter()
    by_contributor = collections.Counter()
    by_section = collections.Counter()
    by_function = collections.Counter()
    for who, section, name, size in rows:
        by_kind[kind_of(who)] += size
        by_contributor[who] += size
        by_section[section] += size
        function = re.match(r'\.(text|rdata|data)\$(.+)$', name)
        if function and kind_of(who) == 'ours':
            by_function[function.group(2)] += size
    total = sum(by_kind.values())
    print(f'size, {arch} tolvane.exe by section:  ' +
          ', '.join(f'{s} {n // 1024} KiB' for s, n in by_section.most_common()))
    print(f'size, {arch} tolvane.exe by origin:   ' +
          ', '.join(f'{k} {n // 1024} KiB ({100 * n / total:.0f}%)' for k, n in by_kind.most_common()))
    print(f'size, {arch} largest objects (code, data, unwind tables):')
    for who, size in by_contributor.most_common(top):
        print(f'  {size:8d}  {who}')
    print(f'size, {arch} largest functions of ours:')
    names = [name for name, _ in by_function.most_common(top)]
    for name, pretty in zip(names, demangled(names)):
        pretty = pretty if len(pretty) <= 100 else pretty[:97] + '...'
        print(f'  {by_function[name]:8d}  {pretty}')


def main():
    archs = sys.argv[1:] or [arch for arch in ARCHS if (BUILD / arch / EXES[0]).exists()]
    report_exe_sizes(archs)
    for arch in archs:
        report_map(arch)
    return 0


if __name__ == '__main__':
    sys.exit(main())
