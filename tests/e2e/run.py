#!/usr/bin/env python3
"""Runs the end-to-end tests (tests/e2e/test_*.py) against the built program.

Start it inside a private network namespace, e.g. `unshare -n tests/e2e/run.py`:
it refuses to run where it can see a real network interface, because the
program joins a multicast group and the tests send datagrams. It builds
nothing; scripts/build.sh must have run.
"""

import argparse
import pathlib
import signal
import subprocess
import sys
import time
import traceback
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402


def outside_interfaces():
    """Interfaces other than loopback that carry an address."""
    out = subprocess.run(['ip', '-o', 'addr', 'show'], capture_output=True, text=True, check=True).stdout
    return sorted({line.split()[1] for line in out.splitlines() if line.split()[1] != 'lo'})


def route_multicast_over_loopback():
    """Multicast stays on lo; the sender's address reads 10.99.0.1."""
    steps = [['ip', 'link', 'set', 'lo', 'up'],
             ['ip', 'link', 'set', 'lo', 'multicast', 'on'],
             ['ip', 'addr', 'add', '10.99.0.1/32', 'dev', 'lo'],
             ['ip', 'route', 'add', '224.0.0.0/4', 'dev', 'lo', 'src', '10.99.0.1']]
    for step in steps:
        out = subprocess.run(step, capture_output=True, text=True)
        if out.returncode != 0 and 'File exists' not in out.stderr:
            raise RuntimeError(f'{" ".join(step)}: {out.stderr.strip()}')


class LineResult(unittest.TestResult):
    """One line per test, with its time; details of failures right after it."""

    def __init__(self):
        super().__init__()
        self.passed = 0
        self.failed = 0
        self.times = {}
        self._started = 0.0

    def startTest(self, test):
        super().startTest(test)
        self._started = time.monotonic()
        self._outcome = 'ok'
        self._detail = ''

    def _fail(self, word, test, err):
        self._outcome = word
        self._detail = ''.join(traceback.format_exception(*err))

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._fail('FAIL', test, err)

    def addError(self, test, err):
        super().addError(test, err)
        self._fail('ERROR', test, err)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            word = 'FAIL' if issubclass(err[0], test.failureException) else 'ERROR'
            self._outcome = word
            self._detail += f'{subtest.id()}\n' + ''.join(traceback.format_exception(*err))

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._outcome = f'skip ({reason})'

    def stopTest(self, test):
        super().stopTest(test)
        seconds = time.monotonic() - self._started
        name = test.id().split('.', 1)[-1]
        self.times[name] = seconds
        print(f'{self._outcome} {name} ({seconds:.1f}s)', flush=True)
        if self._detail:
            print(self._detail.rstrip(), flush=True)
        if self._outcome in ('ok',) or self._outcome.startswith('skip'):
            self.passed += self._outcome == 'ok'
        else:
            self.failed += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--arch', choices=['i686', 'x86_64'], default='i686',
                        help='build whose exes the tests use unless a test names one (default i686)')
    parser.add_argument('-k', dest='patterns', action='append', default=[],
                        help='run only tests whose name contains PATTERN (or matches it as a wildcard)')
    args = parser.parse_args()

    seen = outside_interfaces()
    if seen:
        print(f'e2e: refusing to run: this network namespace has the interfaces {", ".join(seen)}.\n'
              'e2e: start it in a private one, e.g. `unshare -n tests/e2e/run.py`, so that no datagram '
              'or multicast join leaves this machine.', file=sys.stderr)
        return 2
    route_multicast_over_loopback()
    harness.default_arch = args.arch

    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [p if '*' in p else f'*{p}*' for p in args.patterns]
    suite = loader.discover(str(HERE), pattern='test_*.py', top_level_dir=str(HERE))
    if suite.countTestCases() == 0:
        print('e2e: no test matched', file=sys.stderr)
        return 1

    # A stopped run still ends its Wine sessions and Xvfb.
    def interrupt(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, interrupt)
    signal.signal(signal.SIGHUP, interrupt)

    started = time.monotonic()
    result = LineResult()
    session = harness.session()
    try:
        session.make_template()
        print(f'e2e: Xvfb on {session.display}, template prefix made in {session.template_seconds:.1f}s',
              flush=True)
        if session.acp != '936':
            print(f'e2e: Wine runs with code page {session.acp!r}, not 936: is the zh_CN.UTF-8 locale generated?',
                  file=sys.stderr)
            return 1
        suite.run(result)
    finally:
        harness.close_session()
    print(f'e2e: {len(result.times)} tests in {time.monotonic() - started:.1f}s', flush=True)
    print(f'e2e: {result.passed} passed, {result.failed} failed', flush=True)
    return 0 if result.failed == 0 and result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
