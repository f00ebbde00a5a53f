"""What the end-to-end tests say and do, in one place: the program's captions,
control and command ids (read from windows/resources/resource.h), the texts it shows,
and the steps a user takes (clicks, keys, the tray icon, the prompt)."""

import re
import subprocess
import time

from harness import LOG_CAPTION, MAIN_CAPTION, ROOT, exe_path, room


def _resource_ids():
    ids = {}
    for line in (ROOT / 'windows' / 'resources' / 'resource.h').read_text().splitlines():
        match = re.match(r'#define\s+(ID\w+)\s+(0x[0-9A-Fa-f]+|\d+)\s*$', line)
        if match:
            ids[match.group(1)] = int(match.group(2), 0)
    return ids


def _event_log_ids():
    """The Event Log messages of windows/resources/TolvaneEvents.mc: symbolic name ->
    (event id with its severity bits, as ReportEventA gets it; event type)."""
    severity_bits = {'Success': 0, 'Informational': 1, 'Warning': 2, 'Error': 3}
    event_types = {'Informational': 0x0004, 'Warning': 0x0002, 'Error': 0x0001}
    ids = {}
    text = (ROOT / 'windows' / 'resources' / 'TolvaneEvents.mc').read_text(encoding='utf-8')
    for block in re.finditer(r'^MessageId=(\d+)\s*^Severity=(\w+)\s*^SymbolicName=(\w+)', text, re.M):
        number, severity, name = int(block.group(1)), block.group(2), block.group(3)
        ids[name] = (severity_bits[severity] << 30 | number, event_types[severity])
    return ids


RESOURCE = _resource_ids()
EVENT_LOG = _event_log_ids()
IDC_CENTRAL_IP = RESOURCE['IDC_CENTRAL_IP']
IDC_ENABLE = RESOURCE['IDC_ENABLE']
IDC_AUTO_SHUTDOWN = RESOURCE['IDC_AUTO_SHUTDOWN']
IDC_AUTO_START = RESOURCE['IDC_AUTO_START']
IDC_APPLY = RESOURCE['IDC_APPLY']
IDC_COUNTDOWN = RESOURCE['IDC_COUNTDOWN']
IDC_SHUTDOWN_NOW = RESOURCE['IDC_SHUTDOWN_NOW']
IDC_CENTRAL_ID = RESOURCE['IDC_CENTRAL_ID']
IDC_LOG_LIST = RESOURCE['IDC_LOG_LIST']
IDC_READ_ONLY_NOTE = RESOURCE['IDC_READ_ONLY_NOTE']
IDM_ABOUTBOX = RESOURCE['IDM_ABOUTBOX']
ID_TRAY_ABOUT = RESOURCE['ID_TRAY_ABOUT']
ID_LOG_SAVEAS = RESOURCE['ID_LOG_SAVEAS']
ID_LOG_CLEAR = RESOURCE['ID_LOG_CLEAR']
ID_TRAY_PROPERTIES = RESOURCE['ID_TRAY_PROPERTIES']
ID_TRAY_EXIT = RESOURCE['ID_TRAY_EXIT']

# The system's numbers.
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
WM_LBUTTONDOWN, WM_RBUTTONDOWN = 0x0201, 0x0204
SC_MINIMIZE, SC_CLOSE = 0xF020, 0xF060
VK_RETURN, VK_SHIFT, VK_ESCAPE, VK_F5 = 0x0D, 0x10, 0x1B, 0x74
FILE_NAME_BOX = 0x47C  # the file-name field of the system's save dialog

# Captions.
MAIN = MAIN_CAPTION
LOG = LOG_CAPTION
PROMPT = '系统提示'
ABOUT = '关于 Tolvane'
EXIT_CAPTION = '退出 Tolvane'
SAVE_CAPTION = '保存设置'    # the settings form's message boxes about saving
LOG_SAVE_TITLE = '保存日志：'  # the save dialog (and its overwrite question)
LOG_SAVE_CAPTION = '保存日志'  # the log window's own message boxes about saving
TRAY = 'Wine System Tray'

# Texts.
SENDER = room.ADDRESS  # where the room's datagrams come from
WRONG_IDENTITY = '中控的ID不匹配！'
BAD_CHECKSUM = '数据校验和出错！'
NOT_ENABLED = '未选中"响应此中控设备的命令"！'
WRONG_COMMAND = '命令码不匹配, 收到的命令码是 0x{:02X}！'
COUNTDOWN_STARTED = '关闭计算机倒计时开始(10秒)！'
ALREADY_COUNTING_DOWN = '已在倒计时，忽略重复的关机命令！'
COPY_OF_CANCELLED = '刚刚取消了关机，忽略重复的关机命令！'
NOT_LISTENING = '未在监听：'  # then why: the row and the tray tooltip alike
TRAY_TIP = '正在运行 - 中控({})伺服程序'  # the tray tooltip of a program that listens itself
SERVICE_LISTENS_TIP = 'Tolvane 服务正在为本机监听 - 中控({})'  # ... of one that stands by for the service
LISTENING_AGAIN = '已恢复监听端口 {}！'
NO_INTERFACE = '没有可加入组播组的网络接口'
PORT_ERROR = '端口 {}：'  # then the system's text for the error
BAD_PORT = '端口设置 MulticastRecvPort="{}" 无效，应为 1 到 65535 的数字'
BAD_PORT_KEPT = BAD_PORT + '；继续监听端口 {}'  # a running receiver's new value
PORT_CHANGED = '监听端口已改为 {}！'
JOINED_INTERFACE = '已在网络接口 {} 上加入组播组！'
EXIT_QUESTION = '\n要退出Tolvane吗？\t\n\n退出程序后，本计算机将对中控的关机命令不作响应！\n'
RUN_KEY = r'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
INSTALLED_EXE = r'C:\Tolvane\tolvane.exe'
TIME = re.compile(r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d')
AUDIT_FILE = 'Tolvane.log'
AUDIT_FILE_FAILED = '无法写入审计日志文件'  # how the log window's notice begins
SETTINGS_WRITE_FAILED = '无法写入设置文件'  # how the row about an unwritable Config.ini begins
SETTINGS_READ_FAILED = '无法读取设置文件'  # and about one that cannot be read
EVENT_SOURCE_KEY = r'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Tolvane'
POWER_OFF_NOW = '立即关闭计算机！'
READ_ONLY_NOTE = 'Config.ini 位于受保护的文件夹（如 Program Files），只有管理员可以更改这些设置。'
UNKNOWN_SWITCH = '未知的参数“{}”，程序没有启动。'
FIREWALL_ADDED = '已添加防火墙规则 Tolvane：入站 UDP 端口 {}，仅限程序 {}。'
FIREWALL_REMOVED = '已删除防火墙规则 Tolvane。'
AUTOSTART_OFF = '已取消开机自动启动（HKLM 的 Run 项 tolvane）。'
SERVICE_BY_HAND = 'tolvane.exe /service 只能由服务管理器启动；请用 tolvane.exe /install 安装并启动服务 Tolvane。'
SERVICE_KEY = r'HKLM\SYSTEM\CurrentControlSet\Services\Tolvane'
UNINSTALL_KEY = r'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'
ERROR_INVALID_PARAMETER = 87
ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063  # the service dispatcher in a process the manager did not start
EWX_POWEROFF_FORCE = 0x0C
# SHUTDOWN_POWEROFF | SHUTDOWN_FORCE_OTHERS | SHUTDOWN_FORCE_SELF | SHUTDOWN_GRACE_OVERRIDE: the last
# so that a shutdown scheduled earlier does not make every request fail (ERROR_SHUTDOWN_IS_SCHEDULED).
SHUTDOWN_POWEROFF_FORCE = 0x2B
SHUTDOWN_HYBRID = 0x200  # added with [SYSTEM] HybridShutdown=1
# Every role asks the system itself to power off with InitiateShutdownW (a stub
# under Wine, error 120: not implemented), and only then calls ExitWindowsEx,
# which under Wine ends the session.
INITIATE_SHUTDOWN = 'advapi32.InitiateShutdownW'
EXIT_WINDOWS = 'user32.ExitWindowsEx'
PLANNED_REASON = 0x80000000  # SHTDN_REASON_FLAG_PLANNED | MAJOR_OTHER (0) | MINOR_OTHER (0)
# (grace period, flags, reason) of InitiateShutdownW, and (flags, reason) of ExitWindowsEx.
POWER_OFF_CALLS = ([[0, SHUTDOWN_POWEROFF_FORCE, PLANNED_REASON]], [[EWX_POWEROFF_FORCE, PLANNED_REASON]])

# The form's template in dialog units, and where a user clicks on it.
TEMPLATE_SIZE = (204, 181)
BOX_AT = {IDC_ENABLE: (19, 17), IDC_AUTO_SHUTDOWN: (19, 92), IDC_AUTO_START: (19, 109)}
IDENTITY_AT = (131, 38)


def hex_dump(data):
    """Bytes as the log window shows them: two digits and a space each."""
    return ''.join(f'{b:02X} ' for b in data)


# -- looking -------------------------------------------------------------------

def xdo(agent, *args):
    """xdotool on the test's X display; its output."""
    out = subprocess.run(['xdotool', *map(str, args)], env=agent.env, capture_output=True, text=True, timeout=30)
    return out.stdout.strip()


def visible(agent, caption):
    return agent.drive('visible', caption, check=False) == '1'


def gone(agent, caption):
    agent.drive('find', caption, check=False)
    return agent.last_drive_status == 1


def wait_shown(agent, caption, shown=True, timeout=20):
    # Hiding a window takes Wine a moment without a window manager.
    agent.wait_until(lambda: visible(agent, caption) == shown, timeout=timeout,
                     what=f'"{caption}" {"shown" if shown else "hidden"}')


def wait_gone(agent, caption, timeout=20):
    agent.wait_until(lambda: agent.drive('find', caption, check=False) == '', timeout=timeout,
                     what=f'"{caption}" gone')


def x_window(agent, caption):
    """The X window of a shown top-level window, by its exact caption."""
    found = xdo(agent, 'search', '--onlyvisible', '--name', f'^{re.escape(caption)}$').split()
    return found[0] if found else None


def geometry(agent, window):
    """(x, y, width, height) of an X window on the screen."""
    values = dict(line.split('=', 1) for line in xdo(agent, 'getwindowgeometry', '--shell', window).split())
    return int(values['X']), int(values['Y']), int(values['WIDTH']), int(values['HEIGHT'])


def centre(box):
    x, y, width, height = box
    return x + width / 2, y + height / 2


def tray_icon_shown(agent):
    # Wine's tray window is shown while it holds at least one icon.
    return x_window(agent, TRAY) is not None


def menu_open(agent):
    """A pop-up menu is on the screen."""
    agent.drive('menu', check=False)
    return agent.last_drive_status == 0


def log_rows(agent):
    """The log table as lists of cells. The driver's answer comes stripped,
    which takes the trailing space off the last row's dump: compare dumps
    rstripped."""
    out = agent.drive('rows', LOG, IDC_LOG_LIST, check=False)
    return [line.split('\t') for line in out.split('\n')] if out else []


def log_texts(agent):
    """The last cell of every row of the log: verdicts and hex dumps."""
    return [row[-1].strip() for row in log_rows(agent)]


def wait_logged(agent, text, timeout=15):
    """Waits for a log row whose last cell holds text."""
    agent.wait_until(lambda: any(text in cell for cell in log_texts(agent)), timeout=timeout,
                     what=f'"{text}" in the event log')


def tray_tooltip(agent):
    """The tray icon's tooltip text, shown by moving the pointer onto the icon."""
    tray = agent.wait_until(lambda: x_window(agent, TRAY), timeout=15, what='the tray')
    x, y, _, height = geometry(agent, tray)
    # Away first: the tooltip then shows afresh, with the text the icon has now.
    xdo(agent, 'mousemove', 600, 600)
    agent.wait_until(lambda: agent.drive('tooltip', check=False) == '', timeout=10, what='no tooltip')
    xdo(agent, 'mousemove', x + height // 2, y + height // 2)
    xdo(agent, 'mousemove_relative', 1, 1)
    return agent.wait_until(lambda: agent.drive('tooltip', check=False), timeout=10, what='the tooltip')


def running_copies(agent, name='tolvane.exe'):
    out = agent.wine('winedbg', '--command', 'info process')
    return out.stdout.decode(errors='replace').count(f"'{name}'")


def autostart_value(agent):
    """The Run value "tolvane" in the registry view the exe under test
    writes to, or None when absent."""
    out = agent.wine('reg', 'query', RUN_KEY, '/v', 'tolvane', agent.registry_view)
    if out.returncode != 0:
        return None
    match = re.search(r'^\s*tolvane\s+REG_SZ\s+(.*?)\s*$', out.stdout.decode('gbk', errors='replace'), re.M)
    return match.group(1) if match else ''


def central_ip(agent):
    return agent.read_config().get('SYSTEM', {}).get('CentralIP')


def audit_lines(agent, name=AUDIT_FILE):
    """The lines of the audit file beside Config.ini, each as its five cells
    (time, event, sender, identity, details); [] when there is no file. Every
    line must end with a tab and CR LF."""
    path = agent.dir / name
    if not path.is_file():
        return []
    text = path.read_bytes().decode('gbk')
    assert text.endswith('\r\n'), f'{name} does not end with CR LF'
    lines = text.split('\r\n')[:-1]
    for line in lines:
        assert line.endswith('\t') and line.count('\t') == 5, f'not five tab-ended cells: {line!r}'
    return [line.split('\t')[:5] for line in lines]


def audit_events(agent, name=AUDIT_FILE):
    return [cells[1] for cells in audit_lines(agent, name)]


def refused_count(details):
    """The number of datagrams a coalesced "refused" line stands for."""
    match = re.search(r'（(\d+) 次）$', details)
    assert match, f'no count in {details!r}'
    return int(match.group(1))


def trace_calls(agent, *functions):
    """Makes Wine's relay trace, for an agent made with winedebug='-all,+relay',
    show the calls of these functions only (e.g. 'user32.ExitWindowsEx')."""
    out = agent.wine('reg', 'add', r'HKCU\Software\Wine\Debug', '/v', 'RelayInclude', '/d', ';'.join(functions), '/f')
    assert out.returncode == 0, out.stderr


def traced_calls(agent, function):
    """The calls of function in the relay trace, in order, each as its list of
    arguments (integers)."""
    calls = []
    for match in re.finditer(rf'Call {re.escape(function)}\(([^)]*)\)', agent.wine_log()):
        calls.append([int(arg, 16) for arg in match.group(1).split(',') if arg])
    return calls


def power_off_calls(agent):
    """The power-off calls in the relay trace, in the form of POWER_OFF_CALLS."""
    return [call[2:] for call in traced_calls(agent, INITIATE_SHUTDOWN)], traced_calls(agent, EXIT_WINDOWS)


def _udp_sockets(port):
    """The kernel's rows of the UDP sockets bound to port, split into fields
    (Wine's sockets are host sockets in this namespace)."""
    with open('/proc/net/udp') as table:
        next(table)
        rows = [line.split() for line in table]
    return [fields for fields in rows if int(fields[1].split(':')[1], 16) == port]


def dropped_datagrams(port):
    """Datagrams the kernel dropped because the receive queues of UDP sockets
    bound to port were full: the program never saw them."""
    return sum(int(fields[12]) for fields in _udp_sockets(port))


def queued_datagrams(port):
    """Datagrams waiting in the receive queues of UDP sockets bound to port."""
    return sum(int(fields[4].split(':')[1], 16) for fields in _udp_sockets(port))


# -- acting --------------------------------------------------------------------

def tray_click(agent, button=WM_LBUTTONDOWN):
    agent.drive('tray', MAIN, button)


def show_form(agent):
    tray_click(agent)
    wait_shown(agent, MAIN)


def click_form(agent, x, y):
    """A left click at dialog-unit position (x, y) of the form."""
    left, top, width, height = geometry(agent, x_window(agent, MAIN))
    xdo(agent, 'mousemove', round(left + x * width / TEMPLATE_SIZE[0]), round(top + y * height / TEMPLATE_SIZE[1]))
    xdo(agent, 'click', 1)


def open_tray_menu(agent):
    tray_click(agent, WM_RBUTTONDOWN)
    agent.wait_until(lambda: menu_open(agent), timeout=15, what='the tray menu')


def choose_from_tray_menu(agent, mnemonic):
    # Wine does not let another process read a menu's items, so the item is
    # chosen with its underlined letter, as a user at the keyboard would.
    open_tray_menu(agent)
    xdo(agent, 'key', mnemonic)


def wait_prompt(agent, timeout=15):
    """Waits for the countdown prompt on the screen; the moment it was seen."""
    agent.wait_until(lambda: visible(agent, PROMPT), timeout=timeout, what=f'the window "{PROMPT}"')
    return time.monotonic()


def cancel_prompt(agent):
    """Cancels the countdown prompt; the program goes on."""
    agent.drive('command', PROMPT, IDCANCEL)
    wait_gone(agent, PROMPT)
    assert agent.running(), 'tolvane.exe ended when its prompt was cancelled'


def exit_program(agent):
    """Exit from the tray menu, answered Yes; waits until the program ended."""
    choose_from_tray_menu(agent, 'x')
    agent.wait_until(lambda: agent.drive('msgbox', EXIT_CAPTION, check=False), timeout=15, what='the Exit question')
    agent.drive('answer', EXIT_CAPTION, IDYES)
    agent.wait_until(lambda: not agent.running(), timeout=30, what='the program to end')


def send_and_cancel(agent, *send_args):
    """A command is sent, its prompt appears and is cancelled."""
    agent.send(*send_args)
    wait_prompt(agent)
    cancel_prompt(agent)


# -- the installer -------------------------------------------------------------

def installed_folder(agent):
    """Where the package of the agent's arch installs, as a Windows path and
    as the folder in the prefix: a 32-bit package goes to the 32-bit Program Files."""
    name = 'Program Files' if agent.arch == 'x86_64' else 'Program Files (x86)'
    return f'C:\\{name}\\Tolvane', agent.prefix / 'drive_c' / name / 'Tolvane'


def windows_path(path):
    """A Linux path as Wine sees it on drive Z:."""
    return 'Z:' + str(path).replace('/', '\\')


def msiexec(agent, action, package, *properties, log=None, winedebug=None):
    """msiexec ACTION PACKAGE /qn PROPERTIES... (action /i or /x); with log, a
    verbose log there. Returns the finished process; its output holds what the
    package's steps printed, its stderr the winedebug channels of them all."""
    args = ['msiexec', action, windows_path(package), '/qn', *properties]
    if log is not None:
        args += ['/l*v', windows_path(log)]
    return agent.wine(*args, timeout=180, winedebug=winedebug)


# Wine's firewall keeps nothing, but its debug channel names every call.
FIREWALL_TRACE = '-all,+hnetcfg'


def firewall_calls(process):
    """The firewall calls in the stderr of a process run with FIREWALL_TRACE,
    in order, as (method, argument) with the argument as the trace prints it:
    ('rule.put_LocalPorts', 'L"8002"'), ('rules.Add', ''), ('rules.Item', 'L"Tolvane"')..."""
    trace = process.stderr.decode('utf-8', errors='replace')
    calls = []
    for match in re.finditer(r'hnetcfg:netfw_(rules?)_(\w+) [0-9A-Fa-f]+(?:, (.*?))?\r?$', trace, re.M):
        kind, method, argument = match.group(1), match.group(2), match.group(3) or ''
        if method in ('QueryInterface', 'AddRef', 'Release'):
            continue
        if kind == 'rules' and method in ('Add', 'get__NewEnum'):
            argument = ''  # the rule's pointer, the out pointer
        elif kind == 'rules':
            argument = argument.split(', ')[0]  # the name; then the out pointer
        calls.append((f'{kind}.{method}', argument))
    return calls


def firewall_rule_added(port, program):
    """The calls that make the rule "Tolvane" for port and program, in order:
    the old rule looked up, the rules listed for block rules, the new one made."""
    quoted = program.replace('\\', '\\\\')
    return [('rules.Item', 'L"Tolvane"'), ('rules.get__NewEnum', ''),
            ('rule.put_Name', 'L"Tolvane"'), ('rule.put_Protocol', '17'), ('rule.put_LocalPorts', f'L"{port}"'),
            ('rule.put_ApplicationName', f'L"{quoted}"'), ('rule.put_Direction', '1'), ('rule.put_Action', '1'),
            ('rule.put_Profiles', '0x7fffffff'), ('rule.put_Enabled', '0xffffffff'), ('rules.Add', '')]


def build_package(agent, version):
    """The package of the agent's arch again, with another version, made from
    the same build: what an upgrade installs."""
    out = agent.root / f'tolvane-{version}.msi'
    subprocess.run([str(ROOT / 'scripts' / 'package.sh'), agent.arch, str(exe_path(agent.arch, 'tolvane').parents[2]),
                    version, str(out)], check=True, capture_output=True, timeout=120)
    return out


def installed_products(agent):
    """The DisplayVersion of every product named Tolvane that Windows Installer
    registered, in the registry view of the package's arch."""
    out = agent.wine('reg', 'query', UNINSTALL_KEY, '/s', agent.registry_view)
    versions = []
    for block in re.split(r'\r?\n(?=HKEY_)', out.stdout.decode('gbk', errors='replace')):
        if re.search(r'^\s*DisplayName\s+REG_SZ\s+Tolvane\s*$', block, re.M):
            match = re.search(r'^\s*DisplayVersion\s+REG_SZ\s+(\S+)', block, re.M)
            versions.append(match.group(1) if match else '')
    return versions


def registry_value(agent, key, name, view=None):
    """The data of a REG_SZ or REG_EXPAND_SZ value, or None when absent."""
    args = ['reg', 'query', key, '/v', name] + ([view] if view else [])
    out = agent.wine(*args)
    if out.returncode != 0:
        return None
    match = re.search(rf'^\s*{re.escape(name)}\s+REG_(?:EXPAND_)?SZ\s+(.*?)\s*$',
                      out.stdout.decode('gbk', errors='replace'), re.M)
    return match.group(1) if match else ''


def registry_dword(agent, key, name, view=None):
    """The number of a REG_DWORD value, or None when absent."""
    args = ['reg', 'query', key, '/v', name] + ([view] if view else [])
    out = agent.wine(*args)
    if out.returncode != 0:
        return None
    match = re.search(rf'^\s*{re.escape(name)}\s+REG_DWORD\s+(0x[0-9A-Fa-f]+)\s*$',
                      out.stdout.decode('gbk', errors='replace'), re.M)
    return int(match.group(1), 16) if match else None


SERVICE_AUTO_START = 2  # the Start value of a service the system starts at boot


def service_mode_built(agent):
    """The exe under test has the service switches: /uninstall, harmless
    without a service, is not refused as unknown."""
    out = agent.wine(agent.dir / 'tolvane.exe', '/uninstall')
    return UNKNOWN_SWITCH.format('/uninstall') not in out.stdout.decode('gbk', errors='replace')


def service_running(agent):
    out = agent.wine('sc', 'query', 'Tolvane')
    return out.returncode == 0 and 'RUNNING' in out.stdout.decode('gbk', errors='replace')


# -- service mode -------------------------------------------------------------

SERVICE = 'Tolvane'
NOBODY_LOGGED_ON = '无人登录，直接关闭计算机'


def service_state(agent):
    """The service's state as the service manager reports it ('RUNNING',
    'STOPPED'...), or None when there is no such service."""
    out = agent.wine('sc', 'query', SERVICE)
    match = re.search(r'STATE\s*:\s*\d+\s+(\w+)', out.stdout.decode('gbk', errors='replace'))
    return match.group(1) if out.returncode == 0 and match else None


def control_service(agent, command, timeout=20):
    """`sc stop` or `sc start`, then waits for the state it leads to. The
    service manager refuses a start while the last run's process is still
    ending, and a stop while a start is still pending: such a refusal is
    tried again until the deadline."""
    want = 'STOPPED' if command == 'stop' else 'RUNNING'
    deadline = time.monotonic() + timeout
    while True:
        out = agent.wine('sc', command, SERVICE)
        if out.returncode == 0:
            break
        if time.monotonic() > deadline:
            raise AssertionError(f'sc {command} {SERVICE} failed: {out.stdout!r} {out.stderr[-2000:]!r}')
        time.sleep(0.5)
    agent.wait_until(lambda: service_state(agent) == want, timeout=max(1.0, deadline - time.monotonic()),
                     what=f'the service {want}')


def run_switch(agent, switch):
    """tolvane.exe with an installer switch: (exit code, what it printed)."""
    out = agent.wine(agent.dir / 'tolvane.exe', switch)
    return out.returncode, out.stdout.decode('gbk', errors='replace').strip()
SERVICE_CONNECTED = '已连接 Tolvane 服务，由服务接收中控的关机命令'
PROMPT_CANCELLED = '用户取消了关机，计算机不关闭！'
NO_ANSWER = '托盘程序无应答，直接关闭计算机'
PIPE_MESSAGE_DROPPED = '已丢弃无效的管道消息（{}）'
PIPE_CLIENT_FLOODING = '连接发送了过多无效的管道消息，已断开'
ANSWER_DROPPED = '已丢弃不属于当前关机提示的应答（{}）'


def pipe_message(kind, prompt=0, payload=b'', length=None, magic=b'TV', version=1):
    """The bytes of a message on the service's pipe, any field as given."""
    length = len(payload) if length is None else length
    return (magic + bytes([version, kind]) + prompt.to_bytes(4, 'little') + length.to_bytes(2, 'little') +
            b'\0\0' + payload)
SERVICE_GONE_CARRIED_OUT = '服务已断开，托盘程序接管关机倒计时'


def start_drive(agent, *args):
    """tolvane-drive in the background, standing for another program of the
    session; returns (process, path of what it prints)."""
    out_path = agent.root / f'drive-{time.monotonic_ns()}.out'
    with open(out_path, 'wb') as out:
        proc = subprocess.Popen(room.wine_command(exe_path(agent.arch, 'drive'), *map(str, args)), env=agent.env,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
    return proc, out_path
