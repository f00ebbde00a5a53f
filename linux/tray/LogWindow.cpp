#include "LogWindow.h"

#include "TrayRows.h"
#include "TrayTexts.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <ctime>
#include <string>
#include <vector>

namespace tolvane {

namespace {

// An entry that finds more rows than this starts the table afresh, as on Windows.
constexpr int kMaxRows = 1000;
constexpr int kColumnWidths[] = {140, 50, 50, 300};

QString DirectionText(LogDirection direction)
{
    switch (direction) {
    case LogDirection::Received:
        return QString::fromUtf8(tray::kLogReceived);
    case LogDirection::Sent:
        return QString::fromUtf8(tray::kLogSent);
    default:
        return {};
    }
}

} // namespace

LogWindow::LogWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(tray::kLogCaption));
    setWindowIcon(QIcon(QStringLiteral(":/tolvane/icons/tolvane-32.png")));
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({QString::fromUtf8(tray::kLogColumnTime), QString::fromUtf8(tray::kLogColumnDirection),
                             QString::fromUtf8(tray::kLogColumnLength), QString::fromUtf8(tray::kLogColumnContent)});
    for (int column = 0; column < 4; ++column)
        m_list->setColumnWidth(column, kColumnWidths[column]);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, &LogWindow::ShowMenu);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QString::fromUtf8(tray::kOk), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromUtf8(tray::kLogCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::hide);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(620, 320);
}

void LogWindow::AddRow(const LogRowCells& cells)
{
    if (m_list->topLevelItemCount() > kMaxRows)
        m_list->clear();
    auto* item =
        new QTreeWidgetItem({QString::fromStdString(FormatLogTime(std::time(nullptr))), DirectionText(cells.direction),
                             QString::fromStdString(cells.length), QString::fromStdString(cells.content)});
    m_list->addTopLevelItem(item);
    m_list->scrollToItem(item);
}

void LogWindow::AddText(const QString& text)
{
    LogRowCells cells;
    cells.content = text.toStdString();
    AddRow(cells);
}

void LogWindow::ShowOnTop()
{
    show();
    raise();
    activateWindow();
}

void LogWindow::ShowMenu(const QPoint& at)
{
    QMenu menu(this);
    menu.addAction(QString::fromUtf8(tray::kLogClear), m_list, &QTreeWidget::clear);
    menu.addAction(QString::fromUtf8(tray::kLogSaveAs), this, &LogWindow::SaveAs);
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

void LogWindow::SaveAs()
{
    const QString caption = QString::fromUtf8(tray::kLogSaveCaption);
    if (m_list->topLevelItemCount() == 0) {
        QMessageBox::warning(this, caption, QString::fromStdString(MessageBoxText(tray::kLogNothingToSave)));
        return;
    }
    const QString filter = QString::fromStdString(FileDialogFilter(tray::kLogSaveFilter));
    const QString path = QFileDialog::getSaveFileName(this, caption, QString(), filter);
    if (path.isEmpty())
        return;
    std::string text;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        std::vector<std::string> cells;
        for (int column = 0; column < 4; ++column)
            cells.push_back(item->text(column).toStdString());
        text += BuildLogLine(cells);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        QMessageBox::warning(this, caption, QString::fromStdString(MessageBoxText(tray::kLogCreateFailed)));
}

} // namespace tolvane
