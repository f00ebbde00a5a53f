"""A test result that prints one line per test, with its time, and the
details of a failure right after it; both suites' runners use it."""

import time
import traceback
import unittest


class LineResult(unittest.TestResult):
    """One line per test, with its time; details of failures right after it."""

    def __init__(self):
        super().__init__()
        self.passed = 0
        self.failed = 0
        self.skipped_count = 0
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
        if self._outcome == 'ok':
            self.passed += 1
        elif self._outcome.startswith('skip'):
            self.skipped_count += 1
        else:
            self.failed += 1
