#pragma once
// What a shape reads of the program around it: the default pens of the main
// window, whether a view is current and its zoom, the resolution and unit of
// that view. The main window installs a provider that reads its own members;
// until one is installed (tests, tools) the static defaults below apply.

#include "common/vxdefine.h"

#include <QColor>
#include <QList>

class VxShapeEnv
{
public:
    virtual ~VxShapeEnv();

    // Default pen of a kind. Kinds 0..24 have an entry in the main window's
    // list; the two cross lines and any other value get width 0, solid, red.
    virtual void defaultPen(int kind, int& width, ePenStyle& style, QColor& color) const;
    // True when the main window has a current view.
    virtual bool hasView() const;
    // Zoom of the current view in screen pixels per image pixel.
    virtual double viewScale() const;
    // Pixels per metre of the current view's image; not above 0 = uncalibrated.
    virtual double resolution() const;
    // Unit chosen on the measurement tool bar.
    virtual eUnit unit() const;

    // The provider shapes read; never null (falls back to the defaults).
    static VxShapeEnv* current();
    // Installs a provider (not owned); null restores the defaults.
    static void install(VxShapeEnv* env);
    // Installs a provider (not owned) for the calling thread alone, ahead of
    // the one above: a thread that builds shapes reads a copy of what the
    // window's thread keeps. Null removes it.
    static void installForThread(VxShapeEnv* env);
};

// A provider with plain values, for tools and tests.
class VxShapeFixedEnv : public VxShapeEnv
{
public:
    VxShapeFixedEnv();

    void defaultPen(int kind, int& width, ePenStyle& style, QColor& color) const override;
    bool hasView() const override { return m_hasView; }
    double viewScale() const override { return m_scale; }
    double resolution() const override { return m_resolution; }
    eUnit unit() const override { return m_unit; }

    bool m_hasView = false;
    double m_scale = 1.0;
    double m_resolution = 0.0;
    eUnit m_unit = UNIT_PX;
    // Entry i is the default pen of kind i; kinds past the end use the
    // fallback pen. Starts with the 25 defaults of the main window.
    QList<tagShapeProperty> m_pens;
};

// The 25 default pens the main window starts with (kind colour, width 0, solid).
QList<tagShapeProperty> defaultShapeProperties();

// RAII installation of a provider for the length of a scope.
class VxShapeEnvScope
{
public:
    explicit VxShapeEnvScope(VxShapeEnv* env) : m_prev(VxShapeEnv::current()) { VxShapeEnv::install(env); }
    ~VxShapeEnvScope() { VxShapeEnv::install(m_prev); }
    VxShapeEnvScope(const VxShapeEnvScope&) = delete;
    VxShapeEnvScope& operator=(const VxShapeEnvScope&) = delete;

private:
    VxShapeEnv* m_prev;
};

// The same for the calling thread alone.
class VxShapeEnvThreadScope
{
public:
    explicit VxShapeEnvThreadScope(VxShapeEnv* env) { VxShapeEnv::installForThread(env); }
    ~VxShapeEnvThreadScope() { VxShapeEnv::installForThread(nullptr); }
    VxShapeEnvThreadScope(const VxShapeEnvThreadScope&) = delete;
    VxShapeEnvThreadScope& operator=(const VxShapeEnvThreadScope&) = delete;
};
