/*
 * Joins the service link's signals to the tray icon, the log window and the countdown window. A
 * prompt number from the link opens a countdown or joins the open one; its outcome then goes back
 * once for each waiting number, with the connection number kept when the window opened. A lost
 * link closes the window and drops the waiting numbers unanswered. The constructor only wires the
 * parts together, so Start has to follow to show the icon and start the link.
 */
#include "TrayApp.h"

#include "AboutBox.h"
#include "TrayRows.h"
#include "TrayTexts.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

namespace tolvane {

namespace {

QIcon MainIcon()
{
    QIcon icon;
    for (const char* size : {"16", "32", "48"})
        icon.addFile(QStringLiteral(":/tolvane/icons/tolvane-%1.png").arg(QLatin1String(size)));
    return icon;
}

// An outcome other than the two named counts as Cancelled, so a value added to Outcome later would
// not be sent as consent to the power-off.
PipeKind AnswerOf(CountdownWindow::Outcome outcome)
{
    switch (outcome) {
    case CountdownWindow::Outcome::Confirmed:
        return PipeKind::Confirmed;
    case CountdownWindow::Outcome::RanOut:
        return PipeKind::RanOut;
    default:
        return PipeKind::Cancelled;
    }
}

} // namespace

TrayApp::TrayApp(const QString& socketPath, const QString& configPath)
    : m_configPath(configPath), m_link(socketPath), m_form(configPath)
{
    const QIcon icon = MainIcon();
    QApplication::setWindowIcon(icon);
    m_icon.setIcon(icon);

    m_menu.addAction(QString::fromUtf8(tray::kMenuAbout), this, &TrayApp::ShowAbout);
    m_menu.addAction(QString::fromUtf8(tray::kMenuProperties), &m_form, &SettingsForm::ShowOnTop);
    m_menu.addAction(QString::fromUtf8(tray::kMenuLog), &m_log, &LogWindow::ShowOnTop);
    m_menu.addSeparator();
    m_menu.addAction(QString::fromUtf8(tray::kMenuExit), this, &TrayApp::AskExit);
    m_icon.setContextMenu(&m_menu);
    // A left click opens the settings, as on Windows.
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons are ignored: a right click already opens the menu set above.
        if (reason == QSystemTrayIcon::Trigger)
            m_form.ShowOnTop();
    });

    connect(&m_link, &ServiceLink::promptRequested, this, &TrayApp::OnPrompt);
    connect(&m_link, &ServiceLink::linkChanged, this, &TrayApp::OnLinkChanged);
    connect(&m_link, &ServiceLink::rowArrived, &m_log, &LogWindow::AddRow);
    connect(&m_link, &ServiceLink::ownRow, this, &TrayApp::WriteOwnRow);
    connect(&m_link, &ServiceLink::listenStateChanged, this, [this](bool listening, const QString& reason) {
        // From here the tip may speak of listening; OnLinkChanged takes this back when the link
        // changes.
        m_service.stateKnown = true;
        m_service.listening = listening;
        m_service.reason = reason.toStdString();
        UpdateTip();
    });

    // The folder, not the file: tolvaned --configure replaces the file by a
    // rename, which a watch on the old file would not see.
    const QString folder = QFileInfo(m_configPath).absolutePath();
    // A folder that is missing now is not watched later either; the tip then picks up a new
    // identity only when a link signal updates it.
    if (QFileInfo(folder).isDir())
        m_configWatch.addPath(folder);
    connect(&m_configWatch, &QFileSystemWatcher::directoryChanged, this, [this] { UpdateTip(); });
}

void TrayApp::Start()
{
    UpdateTip();
    m_icon.show();
    m_link.Start();
}

void TrayApp::WriteOwnRow(const QString& text)
{
    m_log.AddText(text);
    // Also to stderr, which a desktop session keeps in its journal.
    std::fprintf(stderr, "tolvane-tray: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

void TrayApp::OnLinkChanged(bool connected)
{
    // What was said about listening belonged to the earlier connection, so the tip must not repeat
    // it until the service reports again.
    m_service.stateKnown = false;
    if (!connected && m_countdown) {
        // No one to answer: the service powers off when it hears nothing.
        m_countdown->Dismiss();
        m_countdown->deleteLater();
        // deleteLater leaves the QPointer set until the event loop runs; without this, OnPrompt
        // could still find the dismissed window.
        m_countdown = nullptr;
        m_waitingPrompts.clear();
        WriteOwnRow(QString::fromUtf8(tray::kRowPromptClosed));
    }
    UpdateTip();
}

void TrayApp::OnPrompt(std::uint32_t prompt)
{
    if (m_countdown && m_countdownConnection == m_link.Connection()) {
        // The open window answers for this prompt too: after 7, 8 and 7 again the list is {7, 8},
        // and each gets one answer.
        if (std::find(m_waitingPrompts.begin(), m_waitingPrompts.end(), prompt) == m_waitingPrompts.end())
            m_waitingPrompts.push_back(prompt);
        return;
    }
    if (m_countdown) { // left over from a service that went; never two countdowns
        m_countdown->Dismiss();
        m_countdown->deleteLater();
    }
    m_countdown = new CountdownWindow;
    m_countdownConnection = m_link.Connection();
    // Replaces the whole list, so numbers from an earlier connection are not answered on this one.
    m_waitingPrompts.assign(1, prompt);
    connect(m_countdown, &CountdownWindow::decided, this, &TrayApp::OnDecided);
    m_countdown->ShowOnTop();
}

void TrayApp::OnDecided(CountdownWindow::Outcome outcome)
{
    // Moved to a local first, so a slot that runs during Answer and clears the member, as
    // OnLinkChanged does, cannot change the list being walked.
    const std::vector<std::uint32_t> prompts = std::move(m_waitingPrompts);
    m_waitingPrompts.clear();
    for (const std::uint32_t prompt : prompts)
        m_link.Answer(m_countdownConnection, prompt, AnswerOf(outcome));
    if (m_countdown)
        m_countdown->deleteLater();
    m_countdown = nullptr;
}

void TrayApp::UpdateTip()
{
    // Read from the link at each update, as is the identity from the settings file, so callers
    // need only say that something changed.
    m_service.connected = m_link.Connected();
    m_icon.setToolTip(QString::fromStdString(TrayTip(m_service, SettingsForm::CentralId(m_configPath).toStdString())));
}

// Both boxes are modeless: a modal one would keep the user from the countdown
// when a command comes while it is open.
void TrayApp::ShowAbout()
{
    auto* box = new AboutBox;
    // The box has no parent, so closing it is what frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void TrayApp::AskExit()
{
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromUtf8(tray::kExitCaption),
                                QString::fromUtf8(tray::kExitQuestion));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* exit = box->addButton(QString::fromUtf8(tray::kExitButton), QMessageBox::AcceptRole);
    QPushButton* stay = box->addButton(QString::fromUtf8(tray::kLogCancel), QMessageBox::RejectRole);
    // Enter keeps the tray running; leaving takes a deliberate choice.
    box->setDefaultButton(stay);
    connect(exit, &QPushButton::clicked, qApp, &QApplication::quit);
    box->setModal(false);
    box->show();
}

} // namespace tolvane
