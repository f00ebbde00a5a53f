#!/usr/bin/env python3
"""Runs the Linux agent's tests (tests/linux/test_*.py) against the built
tolvaned and tolvane-tray, in a private network namespace with multicast
routed over loopback, as the Windows end-to-end tests run. It builds nothing;
scripts/build.sh must have run.
"""

import argparse
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / 'scripts'))
sys.path.insert(0, str(ROOT / 'tests' / 'common'))

import room  # noqa: E402
from suite_runner import add_pattern_option, discover, end_on_signals, run_suite  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_pattern_option(parser)
    args = parser.parse_args()
    room.enter_private_network()

    suite = discover(HERE, args.patterns, 'linux')
    if suite is None:
        return 1
    end_on_signals()
    return run_suite(suite, 'linux')


if __name__ == '__main__':
    sys.exit(main())
