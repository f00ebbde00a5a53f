#!/usr/bin/env python3
"""Runs the Linux agent's tests (tests/linux/test_*.py) against the built
tolvaned and tolvane-tray, in a private network namespace with multicast
routed over loopback, as the Windows end-to-end tests run. It builds nothing;
scripts/build.sh must have run.
"""

import argparse
import pathlib
import signal
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / 'scripts'))
sys.path.insert(0, str(ROOT / 'tests' / 'common'))

import room  # noqa: E402
from line_result import run_suite  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('-k', dest='patterns', action='append', default=[],
                        help='run only tests whose name contains PATTERN (or matches it as a wildcard)')
    args = parser.parse_args()
    room.enter_private_network()

    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [p if '*' in p else f'*{p}*' for p in args.patterns]
    suite = loader.discover(str(HERE), pattern='test_*.py', top_level_dir=str(HERE))
    if suite.countTestCases() == 0:
        print('linux: no test matched', file=sys.stderr)
        return 1

    def interrupt(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, interrupt)
    signal.signal(signal.SIGHUP, interrupt)

    return run_suite(suite, 'linux')


if __name__ == '__main__':
    sys.exit(main())
