#include "CountdownWindow.h"

#include "AgentEngine.h"
#include "TrayTexts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tolvane {

namespace {

constexpr int kTickMs = 1000;

} // namespace

CountdownWindow::CountdownWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(tray::kCountdownTitle));
    setWindowIcon(QIcon(QStringLiteral(":/tolvane/icons/tolvane-32.png")));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(QStringLiteral(":/tolvane/icons/prompt.png")));
    picture->setAlignment(Qt::AlignTop);
    auto* message = new QLabel(QString::fromUtf8(tray::kCountdownMessage), this);

    m_remaining = kCountdownSeconds;
    m_countdown = new QLabel(QString::number(m_remaining), this);
    QFont big = m_countdown->font();
    big.setPixelSize(24);
    m_countdown->setFont(big);
    QPalette red = m_countdown->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_countdown->setPalette(red);

    auto* shutDown = new QPushButton(QString::fromUtf8(tray::kShutdownButton), this);
    auto* cancel = new QPushButton(QString::fromUtf8(tray::kCancelButton), this);
    connect(shutDown, &QPushButton::clicked, this, [this] { Decide(Outcome::Confirmed); });
    connect(cancel, &QPushButton::clicked, this, [this] { Decide(Outcome::Cancelled); });

    auto* text = new QVBoxLayout;
    text->addWidget(message);
    text->addWidget(m_countdown);
    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addSpacing(8);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(shutDown);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 16, 12);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setFixedSize(sizeHint().expandedTo(QSize(380, 0)));

    shutDown->setDefault(true);
    shutDown->setFocus();
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

void CountdownWindow::ShowOnTop()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // On X11 the window asks to be raised and focused; a window manager with
    // focus-stealing prevention may still only mark it urgent. Wayland lets
    // no client do either.
    raise();
    activateWindow();
    m_timer.start(kTickMs);
}

void CountdownWindow::Tick()
{
    // As the Windows countdown: the number shows for a second each, from 10
    // down to 0, and the second after 0 runs it out.
    if (m_outcome != Outcome::Open)
        return;
    m_countdown->setText(QString::number(m_remaining));
    if (--m_remaining == -1)
        Decide(Outcome::RanOut);
}

void CountdownWindow::Decide(Outcome outcome)
{
    if (m_outcome != Outcome::Open || outcome == Outcome::Open)
        return;
    m_outcome = outcome;
    m_timer.stop();
    hide();
    Q_EMIT decided(outcome);
}

void CountdownWindow::Dismiss()
{
    m_timer.stop();
    if (m_outcome == Outcome::Open)
        m_outcome = Outcome::Cancelled; // told to nobody
    hide();
}

void CountdownWindow::reject()
{
    Decide(Outcome::Cancelled);
}

} // namespace tolvane
