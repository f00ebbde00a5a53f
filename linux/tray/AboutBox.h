// 关于 Tolvane: the name and version, what the program is for and that it is
// the face of tolvaned.
#pragma once

#include <QDialog>

namespace tolvane {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
};

} // namespace tolvane
