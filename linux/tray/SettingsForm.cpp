#include "SettingsForm.h"

#include "IniFile.h"
#include "SettingsTable.h"
#include "TrayTexts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tolvane {

namespace {

QLineEdit* ReadOnlyField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    return field;
}

QCheckBox* ReadOnlyBox(const char* text, QWidget* parent)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    // Shown as it is, not greyed out, but the user cannot tick it.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

std::string Setting(const IniFile& file, SettingKey key)
{
    const SettingRow& row = SettingRowOf(key);
    return file.Get(row.section, row.key);
}

IniFile ReadIni(const QString& path)
{
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return IniFile(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

QString SettingsForm::CentralId(const QString& configPath)
{
    return QString::fromStdString(Setting(ReadIni(configPath), SettingKey::CentralID));
}

SettingsForm::SettingsForm(QString configPath, QWidget* parent) : QDialog(parent), m_configPath(std::move(configPath))
{
    setWindowTitle(QString::fromUtf8(tray::kFormCaption));
    setWindowIcon(QIcon(QStringLiteral(":/tolvane/icons/tolvane-32.png")));

    m_enable = ReadOnlyBox(tray::kFormEnable, this);
    m_centralId = ReadOnlyField(this);
    m_centralIp = ReadOnlyField(this);
    m_port = ReadOnlyField(this);
    auto* binding = new QGroupBox(this);
    auto* fields = new QFormLayout(binding);
    fields->addRow(m_enable);
    fields->addRow(QString::fromUtf8(tray::kFormCentralId), m_centralId);
    fields->addRow(QString::fromUtf8(tray::kFormCentralIp), m_centralIp);
    fields->addRow(QString::fromUtf8(tray::kFormPort), m_port);

    m_autoShutDown = ReadOnlyBox(tray::kFormAutoShutDown, this);
    m_autoStart = ReadOnlyBox(tray::kFormAutoStart, this);
    m_allowedSenders = ReadOnlyField(this);
    auto* senders = new QFormLayout;
    senders->addRow(QString::fromUtf8(tray::kFormAllowedSenders), m_allowedSenders);
    auto* note = new QLabel(QString::fromUtf8(tray::kFormAdminNote), this);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QString::fromUtf8(tray::kOk), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::hide);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(binding);
    layout->addWidget(m_autoShutDown);
    layout->addWidget(m_autoStart);
    layout->addLayout(senders);
    layout->addWidget(note);
    layout->addWidget(buttons);
}

void SettingsForm::Load()
{
    const IniFile ini = ReadIni(m_configPath);
    // The file is UTF-8 on Linux; an identity or address is ASCII anyway.
    m_enable->setChecked(SwitchIsOn(SettingKey::Enable, Setting(ini, SettingKey::Enable)));
    m_centralId->setText(QString::fromStdString(Setting(ini, SettingKey::CentralID)));
    m_centralIp->setText(QString::fromStdString(Setting(ini, SettingKey::CentralIP)));
    m_port->setText(QString::fromStdString(Setting(ini, SettingKey::MulticastRecvPort)));
    m_autoShutDown->setChecked(SwitchIsOn(SettingKey::AutoShutDown, Setting(ini, SettingKey::AutoShutDown)));
    m_autoStart->setChecked(SwitchIsOn(SettingKey::AutoStart, Setting(ini, SettingKey::AutoStart)));
    m_allowedSenders->setText(QString::fromStdString(Setting(ini, SettingKey::AllowedSenders)));
}

void SettingsForm::ShowOnTop()
{
    Load();
    show();
    raise();
    activateWindow();
}

} // namespace tolvane
