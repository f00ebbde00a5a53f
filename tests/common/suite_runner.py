"""What both runners of the Python suites (tests/e2e, tests/linux) share: the
-k option, finding the tests, ending cleanly on a signal, and a result that
prints one line per test, with its time, and the details of a failure right
after it."""

import signal
import sys
import time
import traceback
import unittest


def add_pattern_option(parser):
    parser.add_argument('-k', dest='patterns', action='append', default=[],
                        help='run only tests whose name contains PATTERN (or matches it as a wildcard)')


def discover(folder, patterns, label):
    """The tests of folder/test_*.py whose names match; None, said on stderr,
    when none does."""
    loader = unittest.TestLoader()
    if patterns:
        loader.testNamePatterns = [p if '*' in p else f'*{p}*' for p in patterns]
    suite = loader.discover(str(folder), pattern='test_*.py', top_level_dir=str(folder))
    if suite.countTestCases() == 0:
        print(f'{label}: no test matched', file=sys.stderr)
        return None
    return suite


def end_on_signals():
    """SIGTERM and SIGHUP end the run as Ctrl-C does, so that the tests'
    clean-ups still end what they started."""
    def interrupt(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, interrupt)
    signal.signal(signal.SIGHUP, interrupt)


class LineResult(unittest.TestResult):
    """One line per test, with its time; details of failures right after it."""

    def __init__(self):
        super().__init__()
        self.passed = 0
        self.failed = 0
        self.skipped_count = 0
        self.failed_names = []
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
        if not isinstance(test, unittest.TestCase):
            # A class's or module's set-up or clean-up: no test line follows.
            print(f'ERROR {test.description}', flush=True)
            print(''.join(traceback.format_exception(*err)).rstrip(), flush=True)
            return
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
        if self._outcome == 'ok':
            self.passed += 1
        elif self._outcome.startswith('skip'):
            self.skipped_count += 1
        else:
            self.failed += 1
            self.failed_names.append(name)


def _failures(result):
    """The tests that failed, each once (a failed subtest stands for its
    test), and how many failures were of no test (a class or module whose
    set-up failed), which cannot be run again on their own."""
    tests = []
    others = 0
    for test, _ in result.failures + result.errors:
        test = getattr(test, 'test_case', test)
        if not isinstance(test, unittest.TestCase):
            others += 1
        elif test not in tests:
            tests.append(test)
    return tests, others


def run_suite(suite, label):
    """Runs the suite, then each failed test once more: these suites drive
    real programs, and a race in a test must neither pass for a fault of the
    program nor hide one. A test that passes the second time counts as
    passed and is named at the end as a race to mend. Prints the summary
    line the test command reads and returns the exit status."""
    started = time.monotonic()
    first = LineResult()
    suite.run(first)
    retry, first_others = _failures(first)
    again = LineResult()
    if retry:
        print(f'{label}: {len(retry)} failed; running each once more', flush=True)
        unittest.TestSuite(retry).run(again)
    again_others = _failures(again)[1]
    passed = first.passed + again.passed
    failed = first.failed - len(retry) + again.failed + first_others + again_others
    print(f'{label}: {len(first.times)} tests in {time.monotonic() - started:.1f}s', flush=True)
    raced = [name for name in again.times if name not in again.failed_names]
    if raced:
        print(f'{label}: failed, then passed when run again (a race to mend): {", ".join(raced)}', flush=True)
    skipped = f', {first.skipped_count} skipped' if first.skipped_count else ''
    print(f'{label}: {passed} passed, {failed} failed{skipped}', flush=True)
    return 0 if failed == 0 else 1
