#include "AboutBox.h"

#include "TrayTexts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace tolvane {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(tray::kAboutCaption));
    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(QStringLiteral(":/tolvane/icons/prompt.png")));
    picture->setAlignment(Qt::AlignTop);
    auto* ok = new QPushButton(QString::fromUtf8(tray::kOk), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(16);
    layout->addWidget(picture, 0, 0, 3, 1);
    layout->addWidget(new QLabel(QString::fromUtf8(tray::kAboutVersion).arg(QStringLiteral(TOLVANE_VERSION)), this), 0,
                      1);
    layout->addWidget(new QLabel(QString::fromUtf8(tray::kAboutPurpose), this), 1, 1);
    layout->addWidget(new QLabel(QString::fromUtf8(tray::kAboutFace), this), 2, 1);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
    setFixedSize(sizeHint());
}

} // namespace tolvane
