#pragma once
// The names of files the window's saves are about to write: the captures
// the writer holds and the files the tabs' own saves are writing (a quick
// save during a run goes through the live tab). The save rules skip them,
// so that a capture taken meanwhile under the same name takes the next one
// instead of being refused when it finds the file there.

#include "common/vxnamesinuse.h"

class QTabWidget;

class VxSavesInUse final : public VxNamesInUse
{
public:
    // Neither is owned; both outlive this.
    VxSavesInUse(const VxNamesInUse* captures, const QTabWidget* tabs);
    bool nameInUse(const QString& path) const override;

private:
    const VxNamesInUse* m_captures;
    const QTabWidget* m_tabs;
};
