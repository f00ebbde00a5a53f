"""A port set with /configure PORT= while the agent runs: the switch moves the
firewall rule at once, so every role must move too, at its next look at the
interfaces (every 3 s), or the unit's frames meet a closed port. The tray
program alone, the service, and the tray that stood by for the service and
takes over each obey a frame on the new port within seconds and no longer
hear the old one."""

import time

from harness import GROUP, PORT, config
from test_service_mode import ServiceTest, lines_of
from vocabulary import (BAD_PORT_KEPT, PORT_CHANGED, SERVICE_CONNECTED, cancel_prompt, control_service, log_texts,
                        wait_logged, wait_prompt)

NEW_PORT = PORT + 2


def configure_port(test, agent, port):
    out = agent.wine(agent.dir / 'tolvane.exe', '/configure', f'PORT={port}')
    test.assertEqual(out.returncode, 0, out.stdout.decode('gbk', errors='replace'))


def listening_on(agent, port):
    """The audit's listening lines that name port."""
    return [cells for cells in lines_of(agent, 'listening') if f'端口 {port}，组播组 {GROUP}' in cells[4]]


def heard(agent):
    """Commands taken, and copies of one ignored: every frame the agent heard."""
    return lines_of(agent, 'command') + lines_of(agent, 'copy-ignored')


class PortChange(ServiceTest):
    def moves_to_the_new_port(self, agent):
        """/configure PORT=NEW_PORT, then: a listening line names it within
        seconds, and a frame on the old port goes unheard."""
        configure_port(self, agent, NEW_PORT)
        agent.wait_until(lambda: listening_on(agent, NEW_PORT), timeout=8, what=f'a listening line for {NEW_PORT}')
        agent.port = NEW_PORT
        before = len(heard(agent))
        agent.send('12345', '--port', PORT)
        time.sleep(2)
        self.assertEqual(len(heard(agent)), before, 'a frame on the old port was heard')

    def test_the_tray_alone_follows_the_port_and_keeps_it_through_a_bad_value(self):
        agent = self.agent(config=config(AutoShutDown=0))
        agent.start()
        # A value that is no port: the old one stays, said once.
        text = agent.config_bytes().decode('gbk')
        (agent.dir / 'Config.ini').write_bytes(text.replace(f'MulticastRecvPort={PORT}',
                                                            'MulticastRecvPort=80o2').encode('gbk'))
        said = BAD_PORT_KEPT.format('80o2', PORT)
        wait_logged(agent, said, timeout=8)
        time.sleep(4)  # another look at the interfaces
        self.assertEqual(log_texts(agent).count(said), 1)
        self.assertEqual([c[4] for c in lines_of(agent, 'listening')].count(said), 1)
        self.assertTrue(agent.listening())

        self.moves_to_the_new_port(agent)
        wait_logged(agent, PORT_CHANGED.format(NEW_PORT))
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)

    def test_the_service_follows_the_port(self):
        agent = self.installed(1)
        self.moves_to_the_new_port(agent)
        agent.send()
        agent.wait_until(lambda: lines_of(agent, 'command'), timeout=10, what='the command on the new port')
        agent.wait_until(agent.powered_off, timeout=20, what='the power-off by the service')

    def test_a_tray_taking_over_from_the_service_listens_on_the_port_it_moved_to(self):
        agent = self.installed(0)
        agent.start()
        wait_logged(agent, SERVICE_CONNECTED)
        self.moves_to_the_new_port(agent)
        control_service(agent, 'stop', timeout=20)
        agent.wait_until(agent.listening, timeout=10, what=f'the tray to listen on {NEW_PORT}')
        agent.send()
        wait_prompt(agent)
        cancel_prompt(agent)
