/*
 * Says whether a path is already claimed by a pending save, asking the capture names first and
 * then each tab's view.
 */
#include "app/vxsavesinuse.h"

#include "views/vxview.h"

#include <QTabWidget>

VxSavesInUse::VxSavesInUse(const VxNamesInUse* captures, const QTabWidget* tabs)
    : m_captures(captures)
    , m_tabs(tabs)
{
}

bool VxSavesInUse::nameInUse(const QString& path) const
{
    if (m_captures && m_captures->nameInUse(path))
        return true;
    if (!m_tabs)
        return false;
    // Both paths go through nameKey, so they are compared in one form.
    const QString key = nameKey(path);
    for (int i = 0; i < m_tabs->count(); ++i) {
        // A tab closed during its save stays until the save ends.
        const auto* view = qobject_cast<const VxView*>(m_tabs->widget(i));
        const QString writing = view ? view->savingTo() : QString();
        if (!writing.isEmpty() && nameKey(writing) == key)
            return true;
    }
    return false;
}
