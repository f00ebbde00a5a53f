// 属性: the settings of Config.ini as the Windows form shows them, read-only.
// The tray writes nothing: an administrator changes them with
// tolvaned --configure or dpkg-reconfigure, which keep the /configure rules
// and switch the autostart entry with AutoStart.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tolvane {

class SettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit SettingsForm(QString configPath, QWidget* parent = nullptr);

    // The bound unit's identity in the file at configPath, read afresh.
    static QString CentralId(const QString& configPath);

    // Reads the file afresh and shows the form.
    void ShowOnTop();

private:
    void Load();

    QString m_configPath;
    QCheckBox* m_enable = nullptr;
    QLineEdit* m_centralId = nullptr;
    QLineEdit* m_centralIp = nullptr;
    QLineEdit* m_port = nullptr;
    QCheckBox* m_autoShutDown = nullptr;
    QCheckBox* m_autoStart = nullptr;
    QLineEdit* m_allowedSenders = nullptr;
};

} // namespace tolvane
