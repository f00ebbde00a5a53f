// The log window "日志": the rows the service forwards and the tray's own,
// newest last, at most 1000 before the table starts afresh. Its context menu
// clears the table or saves it as tab-separated text.
#pragma once

#include "LogRow.h"

#include <QDialog>

class QTreeWidget;

namespace tolvane {

class LogWindow : public QDialog {
    Q_OBJECT
public:
    explicit LogWindow(QWidget* parent = nullptr);

    void AddRow(const LogRowCells& cells);
    void AddText(const QString& text);
    void ShowOnTop();

private:
    void ShowMenu(const QPoint& at);
    void SaveAs();

    QTreeWidget* m_list = nullptr;
};

} // namespace tolvane
