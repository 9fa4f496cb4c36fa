/*
 * Resolves where shapes read their default pens, zoom and unit: the calling thread's provider
 * first, then the process-wide one, then a static default. Installed pointers are only borrowed,
 * so a provider must outlive its installation. The base class answers as if no view existed: scale
 * 1, uncalibrated, pixels.
 */
#include "measure/shapes/vxshapeenv.h"

#include "common/vxutils.h"

namespace {

VxShapeEnv& defaultEnv()
{
    static VxShapeEnv env;
    return env;
}

VxShapeEnv* g_shapeEnv = nullptr;
thread_local VxShapeEnv* t_threadEnv = nullptr;

const int kPenKinds = 25;

void fallbackPen(int& width, ePenStyle& style, QColor& color)
{
    width = 0;
    style = PEN_SOLID;
    color = QColor(Qt::red);
}

} // namespace

VxShapeEnv::~VxShapeEnv() = default;

void VxShapeEnv::defaultPen(int kind, int& width, ePenStyle& style, QColor& color) const
{
    // Kinds 25 and 26, the cross lines, end here and get red; 24 is the last to reach getDefColor.
    if (kind < 0 || kind >= kPenKinds) {
        fallbackPen(width, style, color);
        return;
    }
    width = 0;
    style = PEN_SOLID;
    color = getDefColor(static_cast<eShapeType>(kind));
}

bool VxShapeEnv::hasView() const { return false; }
double VxShapeEnv::viewScale() const { return 1.0; }
double VxShapeEnv::resolution() const { return 0.0; }
eUnit VxShapeEnv::unit() const { return UNIT_PX; }

VxShapeEnv* VxShapeEnv::current()
{
    if (t_threadEnv)
        return t_threadEnv;
    return g_shapeEnv ? g_shapeEnv : &defaultEnv();
}

void VxShapeEnv::installForThread(VxShapeEnv* env)
{
    t_threadEnv = env;
}

void VxShapeEnv::install(VxShapeEnv* env)
{
    // A scope may hand back the default it got from current(); storing null keeps a single state
    // for nothing installed.
    g_shapeEnv = env == &defaultEnv() ? nullptr : env;
}

VxShapeFixedEnv::VxShapeFixedEnv()
    : m_pens(defaultShapeProperties())
{
}

void VxShapeFixedEnv::defaultPen(int kind, int& width, ePenStyle& style, QColor& color) const
{
    if (kind < 0 || kind >= m_pens.size()) {
        fallbackPen(width, style, color);
        return;
    }
    const tagShapeProperty& p = m_pens.at(kind);
    width = p.lineWidth;
    style = p.style;
    color = p.color;
}

QList<tagShapeProperty> defaultShapeProperties()
{
    QList<tagShapeProperty> list;
    // Entry i must describe kind i, because VxShapeFixedEnv::defaultPen indexes the list by kind.
    for (int i = 0; i < kPenKinds; ++i) {
        tagShapeProperty p;
        p.index = i;
        p.type = static_cast<eShapeType>(i);
        p.lineWidth = 0;
        p.style = PEN_SOLID;
        p.color = getDefColor(static_cast<eShapeType>(i));
        list.append(p);
    }
    return list;
}
