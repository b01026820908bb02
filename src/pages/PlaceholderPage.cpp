#include "PlaceholderPage.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmPlaceholder::TfrmPlaceholder(const TPageContext& context, QWidget* container, const QString& title)
    : TPageForm(context, container) {
    setObjectName("frmPlaceholder");
    auto* label = new QLabel(QStringLiteral("%1\n\nThis page is not built yet.").arg(title), this);
    label->setObjectName("lblPlaceholder");
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}
