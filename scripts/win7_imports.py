#!/usr/bin/env python3
"""Checks that the Windows binaries we ship run on Windows 7 SP1: every DLL
and function they import must be in the table of what Windows 7 SP1 has
(scripts/win7sp1-api.txt), and the PE headers must not ask for a newer
Windows than 6.1. Reads `objdump -p` of each binary.

A new import fails here until it is added to the table, after checking its
"Minimum supported client" in Microsoft's documentation: Windows 7 or older.

  win7_imports.py FILE...     check these binaries; exit 1 on any finding
  win7_imports.py --self-test the check itself, on dumps that must fail and pass
"""

import pathlib
import re
import subprocess
import sys

TABLE = pathlib.Path(__file__).resolve().with_name('win7sp1-api.txt')
WINDOWS_7 = (6, 1)
OBJDUMP = 'x86_64-w64-mingw32-objdump'  # reads pe-i386 as well as pe-x86-64
# The header fields that name the oldest Windows the binary loads on.
VERSION_FIELDS = (('MajorSubsystemVersion', 'MinorSubsystemVersion'),
                  ('MajorOSystemVersion', 'MinorOSystemVersion'))


def load_table(path=TABLE):
    """{DLL in lower case: set of function names} from lines "DLL Function"."""
    table = {}
    for line in path.read_text().splitlines():
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        dll, function = line.split()
        table.setdefault(dll.lower(), set()).add(function)
    return table


def parse(dump):
    """(imports as {dll: [function]}, {header field: int}) from objdump -p text."""
    imports = {}
    fields = {}
    current = None
    for line in dump.splitlines():
        header = re.match(r'^(\w+)\s+([0-9a-fA-F]+)\s*$', line)
        if header and current is None:
            fields[header.group(1)] = int(header.group(2), 16) if 'Version' not in header.group(1) else \
                int(header.group(2))
        dll = re.match(r'^\s*DLL Name: (\S+)', line)
        if dll:
            current = dll.group(1)
            imports.setdefault(current, [])
            continue
        if current is None:
            continue
        if not line.strip():
            current = None if imports[current] else current
            continue
        entry = re.match(r'^\s+[0-9a-fA-F]+\s+(\d+)\s+(\S+)\s*$', line)
        if entry:
            imports[current].append(entry.group(2))
            continue
        ordinal = re.match(r'^\s+[0-9a-fA-F]+\s+<none>\s+([0-9a-fA-F]+)\s*$', line)
        if ordinal:
            imports[current].append(f'#{int(ordinal.group(1), 16)}')
    return imports, fields


def findings(imports, fields, table):
    """What keeps the binary from Windows 7 SP1, one text each; none when it runs there."""
    found = []
    for major, minor in VERSION_FIELDS:
        if major in fields and minor in fields and (fields[major], fields[minor]) > WINDOWS_7:
            found.append(f'{major[5:]} {fields[major]}.{fields[minor]} is newer than Windows 7 (6.1)')
    for dll, functions in sorted(imports.items()):
        known = table.get(dll.lower())
        if known is None:
            found.append(f'{dll}: a DLL not in the table of Windows 7 SP1')
            continue
        for function in functions:
            if function not in known:
                found.append(f'{dll} {function}: not in the table of Windows 7 SP1')
    return found


def check(path, table):
    if not pathlib.Path(path).is_file():
        return ['missing: build it first']
    dump = subprocess.run([OBJDUMP, '-p', str(path)], check=True, capture_output=True, text=True).stdout
    return findings(*parse(dump), table)


# objdump -p as it prints a binary that needs Windows 8: a newer subsystem, an
# import Windows 7 lacks, and a DLL it does not have.
SELF_TEST_DUMP = """
MajorOSystemVersion\t6
MinorOSystemVersion\t2
MajorSubsystemVersion\t6
MinorSubsystemVersion\t2

The Import Tables (interpreted .idata section contents)
\tDLL Name: KERNEL32.dll
\tvma:  Hint/Ord Member-Name Bound-To
\t3a010\t  282  CloseHandle
\t3a01e\t  700  GetSystemTimePreciseAsFileTime

\tDLL Name: api-ms-win-core-synch-l1-2-0.dll
\tvma:  Hint/Ord Member-Name Bound-To
\t3a040\t    5  WaitOnAddress

"""


def self_test():
    table = {'kernel32.dll': {'CloseHandle'}}
    imports, fields = parse(SELF_TEST_DUMP)
    expected_imports = {'KERNEL32.dll': ['CloseHandle', 'GetSystemTimePreciseAsFileTime'],
                        'api-ms-win-core-synch-l1-2-0.dll': ['WaitOnAddress']}
    cases = [
        ('the imports read', imports, expected_imports),
        ('what keeps it from Windows 7', findings(imports, fields, table), [
            'SubsystemVersion 6.2 is newer than Windows 7 (6.1)',
            'OSystemVersion 6.2 is newer than Windows 7 (6.1)',
            'KERNEL32.dll GetSystemTimePreciseAsFileTime: not in the table of Windows 7 SP1',
            'api-ms-win-core-synch-l1-2-0.dll: a DLL not in the table of Windows 7 SP1']),
        ('a binary for Windows 7 passes', findings({'kernel32.dll': ['CloseHandle']},
                                                    {'MajorSubsystemVersion': 6, 'MinorSubsystemVersion': 1}, table),
         []),
        ('the shipped table reads', 'InitiateShutdownW' in load_table().get('advapi32.dll', set()), True),
    ]
    failed = 0
    for name, got, expected in cases:
        if got != expected:
            failed += 1
            print(f'self-test: {name}: got {got!r}, expected {expected!r}')
    print(f'self-test: {len(cases) - failed} passed, {failed} failed')
    return 1 if failed else 0


def main(paths):
    if paths == ['--self-test']:
        return self_test()
    if not paths:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    table = load_table()
    bad = 0
    for path in paths:
        found = check(path, table)
        for text in found:
            print(f'{path}: {text}')
        bad += bool(found)
        if not found:
            print(f'{path}: runs on Windows 7 SP1')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
