// Resource numbers, shared by the code and resources/tolvane.rc.
#pragma once

// Templates
#define IDD_ABOUTBOX 100
#define IDD_MAIN 102
#define IDD_SHUTDOWN 131
#define IDD_LOG 135

// Strings and system-menu items
#define IDM_ABOUTBOX 0x0010
#define IDS_ABOUTBOX 101

// Menus and accelerators
#define IDR_TRAY_MENU 129
#define IDR_ACCEL 134
#define IDR_LOG_MENU 136

// Pictures
#define IDB_PROMPT 132
#define IDI_MAIN 133

// Controls
#define IDC_CENTRAL_IP 1002
#define IDC_ENABLE 1003
#define IDC_AUTO_SHUTDOWN 1004
#define IDC_AUTO_START 1005
#define IDC_APPLY 1007
#define IDC_COUNTDOWN 1008
#define IDC_SHUTDOWN_NOW 1009
#define IDC_CENTRAL_ID 1011
#define IDC_LOG_LIST 1012

// Menu commands
#define ID_TRAY_EXIT 32776
#define ID_TRAY_PROPERTIES 32777
#define ID_TRAY_ABOUT 32778
#define ID_LOG_SAVEAS 32784
#define ID_LOG_CLEAR 32785

// Strings of the event log window
#define IDS_LOG_COL_TIME 200
#define IDS_LOG_COL_DIRECTION 201
#define IDS_LOG_COL_LENGTH 202
#define IDS_LOG_COL_CONTENT 203
#define IDS_LOG_RECEIVED 204
#define IDS_LOG_SENT 205
#define IDS_LOG_SAVE_CAPTION 206
#define IDS_LOG_NOTHING_TO_SAVE 207
#define IDS_LOG_SAVE_TITLE 208
#define IDS_LOG_SAVE_FILTER 209
#define IDS_LOG_CREATE_FAILED 210
#define IDS_LOG_LEFT_OUT 211

// Strings of the main window, its tray icon and its form
#define IDS_TRAY_TIP 300
#define IDS_EXIT_QUESTION 301
#define IDS_EXIT_CAPTION 302
#define IDS_MAIN_CAPTION 303
#define IDS_SAVE_CAPTION 304
#define IDS_SAVE_CONFIG_FAILED 305
#define IDS_SAVE_AUTOSTART_FAILED 306
#define IDS_TRAY_TIP_SERVICE 307
#define IDS_SAVE_BAD_SENDERS 308

// Strings of the audit trail: Tolvane.log, the Event Log and the installer switches
#define IDS_AUDIT_STARTED 400
#define IDS_AUDIT_LISTEN 401
#define IDS_AUDIT_ERROR 402
#define IDS_AUDIT_REFUSED_COUNT 403
#define IDS_AUDIT_OTHER_SENDERS 404
#define IDS_AUDIT_POWER_OFF 405
#define IDS_AUDIT_NO_CHANGE 406
#define IDS_AUDIT_FILE_FAILED 407
#define IDS_EVENTLOG_REGISTERED 408
#define IDS_EVENTLOG_UNREGISTERED 409
#define IDS_EVENTLOG_REGISTER_FAILED 410
#define IDS_AUDIT_FILE_RESTORED 411
#define IDS_AUDIT_SETTINGS_WRITE_FAILED 412
#define IDS_AUDIT_SETTINGS_READ_FAILED 413
#define IDS_AUDIT_SESSION_QUERY_FAILED 414

// Strings of the installer's switches: Config.ini from properties, the
// firewall rule, the autostart entry, an unknown switch
#define IDS_SETUP_NOT_NAME_VALUE 500
#define IDS_SETUP_UNKNOWN_PROPERTY 501
#define IDS_SETUP_GIVEN_TWICE 502
#define IDS_SETUP_BAD_CENTRALID 503
#define IDS_SETUP_BAD_PORT 504
#define IDS_SETUP_BAD_SWITCH 505
#define IDS_SETUP_WRITE_FAILED 506
#define IDS_SETUP_CONFIGURED 507
#define IDS_SETUP_AUTOSTART_ON 508
#define IDS_SETUP_AUTOSTART_OFF 509
#define IDS_SETUP_AUTOSTART_FAILED 510
#define IDS_FIREWALL_ADDED 511
#define IDS_FIREWALL_REMOVED 512
#define IDS_FIREWALL_FAILED 513
#define IDS_FIREWALL_BAD_PORT 514
#define IDS_UNKNOWN_SWITCH 515

// The settings form when this user cannot write Config.ini
#define IDC_READ_ONLY_NOTE 1013
#define IDS_FORM_READ_ONLY 516

// The form's list of senders a command may come from (AllowedSenders)
#define IDC_ALLOWED_SENDERS 1014
#define IDS_SETUP_BAD_SENDERS 517

// A block rule for this exe that the firewall kept
#define IDS_FIREWALL_BLOCK_LEFT 518

// Strings of the service mode and its installer switches
#define IDS_SERVICE_INSTALLED 520
#define IDS_SERVICE_INSTALL_FAILED 521
#define IDS_SERVICE_UNINSTALLED 522
#define IDS_SERVICE_NOT_INSTALLED 523
#define IDS_SERVICE_UNINSTALL_FAILED 524
#define IDS_SERVICE_NEED_ADMIN 525
#define IDS_SERVICE_NOT_STARTED 526
#define IDS_SERVICE_DISPLAY_NAME 527
#define IDS_SERVICE_DESCRIPTION 528
#define IDS_SERVICE_RESTARTED 529
#define IDS_SERVICE_BY_HAND 530

// Static texts with a name of their own: the Linux tray's build takes their
// words from here (tools/rc_texts.py)
#define IDC_CENTRAL_ID_LABEL 1015
#define IDC_CENTRAL_IP_LABEL 1016
#define IDC_ALLOWED_SENDERS_LABEL 1017
#define IDC_ABOUT_PURPOSE 1018
#define IDC_SHUTDOWN_MESSAGE 1019
#define IDS_SERVICE_NO_RECOVERY 531
