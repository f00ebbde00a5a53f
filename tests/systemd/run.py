#!/usr/bin/env python3
"""Runs the real-systemd suite (tests/systemd/test_*.py): the .deb of
build/deb installed and run on a Debian 12 root booted with systemd-nspawn.
Makes the root with mmdebstrap the first time (build/systemd-root/); builds
nothing else: scripts/build.sh native and scripts/package-deb.sh must have
run. Needs root. A machine where it cannot run fails the suite, saying why."""

import argparse
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / 'common'))

from suite_runner import add_pattern_option, discover, end_on_signals, run_suite  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_pattern_option(parser)
    args = parser.parse_args()
    suite = discover(HERE, args.patterns, 'systemd')
    if suite is None:
        return 1
    end_on_signals()
    return run_suite(suite, 'systemd')


if __name__ == '__main__':
    sys.exit(main())
