/*
 * Lays out a title bar whose button is wired straight to the hideDock signal; the widget itself
 * hides nothing and leaves that to the receiver.
 */
#include "app/vxdocktitle.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QPushButton>

VxDockTitle::VxDockTitle(eDockType type, QWidget* parent)
    : QWidget(parent)
    , m_eDockType(type)
{
    setStyleSheet(QStringLiteral(";"));
    initTitleBar();
}

void VxDockTitle::initTitleBar()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* btn = new QPushButton(this);
    btn->setMinimumSize(20, 20);
    btn->setIcon(QIcon(QStringLiteral(":/images/hide.png")));
    btn->setStyleSheet(QStringLiteral("border: 0px"));
    layout->addWidget(btn, 0, Qt::AlignRight);
    connect(btn, &QPushButton::clicked, this, &VxDockTitle::hideDock);
}

// sizeHint returns the same value, so the preferred and the smallest size agree.
QSize VxDockTitle::minimumSizeHint() const
{
    return QSize(250, 20);
}

QSize VxDockTitle::sizeHint() const
{
    return minimumSizeHint();
}

// Under a parent that is not a QDockWidget, only the signal is sent.
void VxDockTitle::onClickClose()
{
    if (auto* dock = qobject_cast<QDockWidget*>(parentWidget()))
        dock->close();
    emit closeDock(m_eDockType);
}
