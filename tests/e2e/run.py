#!/usr/bin/env python3
"""Runs the end-to-end tests (tests/e2e/test_*.py) against the built program.

It always runs in a private network namespace (it enters one itself when it
can see a real interface), because the program joins a multicast group and
the tests send datagrams. It builds nothing; scripts/build.sh must have run.
"""

import argparse
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / 'common'))

import harness  # noqa: E402
from suite_runner import add_pattern_option, discover, end_on_signals, run_suite  # noqa: E402
from harness import room  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--arch', choices=['i686', 'x86_64'], default='x86_64',
                        help='build whose exes the tests use unless a test names one (default x86_64)')
    add_pattern_option(parser)
    args = parser.parse_args()

    if args.arch not in room.archs():
        print(f'e2e: cannot run the {args.arch} build: {room.skipped_line()}', file=sys.stderr)
        return 2
    room.enter_private_network()
    harness.default_arch = args.arch

    suite = discover(HERE, args.patterns, 'e2e')
    if suite is None:
        return 1
    # A stopped run still ends its Wine sessions and Xvfb.
    end_on_signals()

    session = harness.session()
    try:
        session.make_template()
        print(f'e2e: {args.arch} build, Xvfb on {session.display}, template prefix made in {session.template_seconds:.1f}s',
              flush=True)
        if session.acp != '936':
            print(f'e2e: Wine runs with code page {session.acp!r}, not 936: is the zh_CN.UTF-8 locale generated?',
                  file=sys.stderr)
            return 1
        return run_suite(suite, 'e2e')
    finally:
        harness.close_session()


if __name__ == '__main__':
    sys.exit(main())
