// The tray program: its icon, tooltip and menu, the link to tolvaned and the
// windows it opens. The service decides; the tray shows its countdown, answers
// it and shows its rows.
#pragma once

#include "CountdownWindow.h"
#include "LogWindow.h"
#include "ServiceLink.h"
#include "SettingsForm.h"
#include "TrayRows.h"

#include <QFileSystemWatcher>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <cstdint>
#include <vector>

namespace tolvane {

class TrayApp : public QObject {
    Q_OBJECT
public:
    TrayApp(const QString& socketPath, const QString& configPath);

    void Start();

private:
    void OnPrompt(std::uint32_t prompt);
    void OnDecided(CountdownWindow::Outcome outcome);
    void OnLinkChanged(bool connected);
    void WriteOwnRow(const QString& text);
    void UpdateTip();
    void ShowAbout();
    void AskExit();

    QString m_configPath;
    ServiceLink m_link;
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    LogWindow m_log;
    SettingsForm m_form;
    QFileSystemWatcher m_configWatch;
    ServiceState m_service;

    // The countdown on the screen, and every prompt its outcome answers: a
    // second ShowPrompt while it is open gets the same outcome.
    QPointer<CountdownWindow> m_countdown;
    std::uint32_t m_countdownConnection = 0;
    std::vector<std::uint32_t> m_waitingPrompts;
};

} // namespace tolvane
