/*
 * Turns clicks on two actions into process signals, with one flag per mode recording whether it is
 * on. The signal names only the mode, so starting and stopping look alike to a receiver, which has
 * to read the flag to tell them apart. Both actions start disabled until enableAdv(true) is
 * called.
 */
#include "app/vxadvbar.h"

#include "common/identity.h"
#include "common/maploader.h"

VxAdvBar::VxAdvBar(QWidget* parent)
    : QToolBar(parent)
{
    setStyleSheet(QStringLiteral(";"));
    setIconSize(QSize(TOOLBARSIZE, TOOLBARSIZE));
    setAllowedAreas(Qt::TopToolBarArea);
    setFloatable(false);

    const QString stitch = langText("ids_stitch");
    const QString edf = langText("ids_edf");
    m_pStitchAct = new QAction(QIcon(QStringLiteral(":/images/evf.svg")), stitch, this);
    m_pStitchAct->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_T));
    connect(m_pStitchAct, &QAction::triggered, this, &VxAdvBar::onEVFActionClicked);
    m_pEdfAct = new QAction(QIcon(QStringLiteral(":/images/edf.svg")), edf, this);
    m_pEdfAct->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_F));
    connect(m_pEdfAct, &QAction::triggered, this, &VxAdvBar::onEDFActionClicked);
    addAction(m_pStitchAct);
    addAction(m_pEdfAct);
    m_pStitchAct->setEnabled(false);
    m_pEdfAct->setEnabled(false);
}

// The flag flips before the signal goes out, so a directly connected slot already sees the new
// state.
void VxAdvBar::onEVFActionClicked()
{
    m_bStitchOn = !m_bStitchOn;
    m_pEdfAct->setEnabled(!m_bStitchOn);
    emit process(ADV_STITCH);
}

void VxAdvBar::onEDFActionClicked()
{
    m_bEdfOn = !m_bEdfOn;
    m_pStitchAct->setEnabled(!m_bEdfOn);
    emit process(ADV_EDF);
}

// With both flags false nothing is emitted.
void VxAdvBar::reset()
{
    if (m_bStitchOn) {
        m_bStitchOn = false;
        emit process(ADV_STITCH);
    } else if (m_bEdfOn) {
        m_bEdfOn = false;
        emit process(ADV_EDF);
    }
}

void VxAdvBar::enableAdv(bool enable)
{
    m_pStitchAct->setEnabled(enable);
    m_pEdfAct->setEnabled(enable);
}
