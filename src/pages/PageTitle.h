#pragma once
// The title panel at the top of a page: the page's name in a raised band across its width.

#include <QFont>
#include <QLabel>

inline QLabel* MakeTitlePanel(QWidget* parent, const char* objectName = "pnlName") {
    auto* title = new QLabel(parent);
    title->setObjectName(objectName);
    title->setFrameShape(QFrame::StyledPanel);
    title->setFrameShadow(QFrame::Raised);
    title->setAutoFillBackground(true);
    title->setBackgroundRole(QPalette::Button);
    title->setMargin(6);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    return title;
}
