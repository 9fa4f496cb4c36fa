#pragma once
// A view's save runs on a thread of its own and ends with a signal: these
// start one and wait for its end, for tests that check what it wrote.

#include "tests/support/waituntil.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QObject>
#include <QString>

// A surface's save into path; true when the file was written. why, when
// given, receives the reason of a failure.
inline bool saveAndWait(VxWidget* surface, QString const& path, bool asLayer, QString* why = nullptr)
{
    bool ended = false;
    bool ok = false;
    QString reason;
    const QMetaObject::Connection c =
        QObject::connect(surface, &VxWidget::saveFinished, [&](bool o, QString const&, QString const& w) {
            ended = true;
            ok = o;
            reason = w;
        });
    if (surface->saveImage(path, asLayer, &reason))
        ended = waitUntil([&] { return ended; });
    QObject::disconnect(c);
    if (why)
        *why = reason;
    return ended && ok;
}

// A view's save into path (saveWithFilePath); true when the file was written.
inline bool saveAndWait(VxView* view, QString const& path, bool asLayer)
{
    bool ended = false;
    bool ok = false;
    const QMetaObject::Connection c = QObject::connect(view, &VxView::saveEnded, [&](bool o, QString const&) {
        ended = true;
        ok = o;
    });
    if (view->saveWithFilePath(path, asLayer))
        ended = waitUntil([&] { return ended; });
    QObject::disconnect(c);
    return ended && ok;
}

// VxView::saveImage run to its end: the name the tab shows, empty when
// nothing was saved.
inline QString savedName(VxView& view, bool quick, bool asLayer)
{
    bool ended = false;
    QString name;
    if (!view.saveImage(quick, asLayer, [&](bool ok, QString const& n) {
            ended = true;
            if (ok)
                name = n;
        }))
        return QString();
    waitUntil([&] { return ended; });
    return name;
}
