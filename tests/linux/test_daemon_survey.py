"""tolvaned answers the room survey: real requests from tolvane-send, the
answer read back as the admin sees it (--json)."""

import json
import socket
import subprocess
import sys
import time
import unittest

import harness
from harness import SENDER, Room, config, send, wait_for
from test_survey import FLOOD, check_one_answer_a_second

TEXT_SURVEY_RECEIVED = f'收到 {SENDER} 的查询'


def survey(*args, wait='1'):
    out = subprocess.run([str(harness.SEND), '--survey', '--wait', wait, '--json', *args], capture_output=True,
                         text=True, timeout=30)
    if out.returncode != 0:
        raise AssertionError(f'tolvane-send --survey: {out.stderr}')
    return json.loads(out.stdout)['answers']


class DaemonSurveyTest(unittest.TestCase):
    def room(self, config_text=None):
        room = Room(config_text)
        self.addCleanup(room.close)
        return room

    @staticmethod
    def pause():
        # Each survey comes from the same address: past the once-a-second pause.
        time.sleep(1.1)

    def test_answers_once_with_what_the_service_knows(self):
        room = self.room(config(AutoShutDown='0'))
        tray = room.tray()
        audit_before = len(room.service.audit_lines())
        answers = survey('--id', harness.IDENTITY)
        self.assertEqual(1, len(answers), answers)
        answer = answers[0]
        self.assertEqual(('linux', 'service'), (answer['platform'], answer['role']))
        self.assertEqual(socket.gethostname(), answer['host'])
        self.assertTrue(answer['version'])
        self.assertTrue(answer['listening'])
        self.assertTrue(answer['addresses'])
        self.assertEqual((True, True, None, False), (answer['bound'], answer['would_obey'], answer['why_not'],
                                                     answer['at_once']))
        # The fake tray runs in no session the stand-in knows: no countdown.
        self.assertIs(False, answer['tray'])
        self.assertIsNone(answer['last_command'])
        self.assertLess(answer['uptime_s'], 60)
        # Three copies, one row; no hex row, no audit line.
        self.assertTrue(wait_for(lambda: tray.of_kind('LogText'), 2))
        time.sleep(0.3)
        rows = [m['text'] for m in tray.of_kind('LogText') if '查询' in m['text']]
        self.assertEqual([TEXT_SURVEY_RECEIVED], rows)
        self.assertEqual([], tray.of_kind('LogFrame'))
        self.assertEqual(audit_before, len(room.service.audit_lines()), room.service.audit_lines())

    def test_would_obey_or_why_not_follows_config_ini_and_the_identity_asked(self):
        room = self.room()
        # (name, Config.ini, --id arguments, bound, would obey, why not)
        rows = [
            ('obeys', config(), ['--id', '12345'], True, True, None),
            ('another identity', config(), ['--id', '54321'], True, False, 'another identity'),
            ('consent off', config(Enable='0'), ['--id', '12345'], True, False, 'consent off'),
            ('not asked', config(), [], True, None, None),
            ('not bound', config(CentralID=''), [], False, None, None),
        ]
        for name, text, args, bound, would_obey, why_not in rows:
            with self.subTest(name):
                room.service.config.write_text(text)
                self.pause()
                answers = survey(*args)
                self.assertEqual(1, len(answers), answers)
                self.assertEqual((bound, would_obey, why_not),
                                 (answers[0]['bound'], answers[0]['would_obey'], answers[0]['why_not']))
                self.assertNotIn('54321', json.dumps(answers[0]))

    def test_tray_there_when_one_runs_in_the_active_seat0_session(self):
        room = self.room()
        self.assertIs(False, survey()[0]['tray'])
        room.logind.add_session('c1')
        room.logind.set_session_by_pid('c1')
        room.tray()
        self.pause()
        self.assertIs(True, survey()[0]['tray'])

    def test_last_command_is_told_with_its_time_and_outcome(self):
        room = self.room(config(AutoShutDown='1'))
        sent = time.time()
        send()
        self.assertTrue(room.logind.wait_call('PowerOffWithFlags', 3))
        last = survey()[0]['last_command']
        self.assertEqual('powered off', last['outcome'])
        self.assertLessEqual(abs(last['time'] - sent), 2)
        self.pause()
        send(identity='54321')
        time.sleep(0.3)
        self.assertEqual('refused', survey()[0]['last_command']['outcome'])

    def test_answer_zero_writes_the_row_and_stays_silent(self):
        room = self.room(config() + '[SURVEY]\r\nAnswer=0\r\n')
        tray = room.tray()
        self.assertEqual([], survey(wait='2'))
        self.assertTrue(wait_for(lambda: [m for m in tray.of_kind('LogText') if m['text'] == TEXT_SURVEY_RECEIVED],
                                 2))

    def test_only_senders_the_allow_list_lets_in_get_answers(self):
        room = self.room()
        tray = room.tray()
        # (name, AllowedSenders, answered); the survey comes from SENDER, 10.99.0.1.
        rows = [
            ('no list', None, True),
            ('empty list', '', True),
            ('elsewhere', '10.99.0.8, 10.1.0.0/16', False),
            ('in a range', '10.1.2.3 10.99.0.0/24', True),
            ('listed itself', '10.99.0.1', True),
            ('does not read', '10.99.0.1/24', False),  # host bits set: a list that does not read lets nobody in
        ]
        for name, allowed, answered in rows:
            with self.subTest(name):
                room.service.config.write_text(config(AllowedSenders=allowed))
                self.pause()
                rows_before = len(tray.of_kind('LogText'))
                self.assertEqual(answered, bool(survey('--id', harness.IDENTITY)))
                # Answered or not, the request has its row.
                self.assertTrue(wait_for(lambda: [m for m in tray.of_kind('LogText')[rows_before:]
                                                  if m['text'] == TEXT_SURVEY_RECEIVED], 2))

    def test_a_flood_from_one_address_gets_at_most_one_answer_a_second_and_none_larger(self):
        self.room()
        out = subprocess.run([sys.executable, '-c', FLOOD, '231.10.5.84', '3', '200'], capture_output=True,
                             text=True, timeout=30)
        check_one_answer_a_second(self, out)


if __name__ == '__main__':
    unittest.main()
