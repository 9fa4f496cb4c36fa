#pragma once
// Enumerations and plain records shared by the whole program. Values are
// stored in settings and image files or passed between subsystems, so they
// never change.

#include <QColor>
#include <QMetaType>
#include <QPointF>
#include <QString>

// Measurement shape kind; one shape class per value.
enum eShapeType {
    SHAPE_RECT = 0,
    SHAPE_ELLIPSE = 1,
    SHAPE_POLYGON = 2,
    SHAPE_HLINE = 3,
    SHAPE_VLINE = 4,
    SHAPE_LINE = 5,
    SHAPE_ARROW = 6,
    SHAPE_POINT = 7,
    SHAPE_ANGLE = 8,
    SHAPE_4PT_ANGLE = 9,
    SHAPE_PARALLEL = 10,
    SHAPE_TWO_PARALLELS = 11,
    SHAPE_VERTICAL = 12,
    SHAPE_4PT_VERTICAL = 13,
    SHAPE_CIRCLE = 14,
    SHAPE_2PT_CIRCLE = 15,
    SHAPE_3PT_CIRCLE = 16,
    SHAPE_CURVE = 17,
    SHAPE_ANNULUS = 18,
    SHAPE_TWO_CIRCLES = 19,
    SHAPE_3PT_TWO_CIRCLES = 20,
    SHAPE_ARC = 21,
    SHAPE_TEXT = 22,
    SHAPE_SCALEBAR = 23,
    SHAPE_CALIBRATION = 24,
    SHAPE_CROSS_HLINE = 25,
    SHAPE_CROSS_VLINE = 26,
};

// Length unit of measurement values and calibrations.
enum eUnit : int { // any int: stored values may be out of range
    UNIT_PX = 0,
    UNIT_NM = 1,
    UNIT_UM = 2,
    UNIT_MM = 3,
    UNIT_CM = 4,
    UNIT_M = 5,
    UNIT_INCH = 6,
};

// Pen of a shape. Value v in 1..4 is drawn with Qt::PenStyle(v + 1).
enum ePenStyle {
    PEN_SOLID = 0,
    PEN_DASH = 1,
    PEN_DOT = 2,
    PEN_DASH_DOT = 3,
    PEN_DASH_DOT_DOT = 4,
};

enum eViewType {
    VIEW_VIDEO = 0,      // live camera view
    VIEW_IMAGE = 1,      // still image view
    VIEW_PROCESSING = 2, // stitch or EDF result view
};

enum eAdvMode {
    ADV_STITCH = 0,
    ADV_EDF = 1,
};

enum eAuxRectType {
    AUX_WB = 1, // white-balance ROI rectangle
    AUX_AE = 2, // auto-exposure ROI rectangle
};

// Handle of a rectangle, or corner of an inset.
enum ePOS {
    POS_NONE = -1,
    POS_INSIDE = 0,
    POS_TOP_LEFT = 1,
    POS_TOP = 2,
    POS_TOP_RIGHT = 3,
    POS_LEFT = 4,
    POS_RIGHT = 5,
    POS_BOTTOM_LEFT = 6,
    POS_BOTTOM = 7,
    POS_BOTTOM_RIGHT = 8,
};

// What a frame captured in trigger mode does.
enum eTriggerShowMode {
    TSM_SHOW_LIVE = 0,
    TSM_NEW_TAB = 1,
    TSM_SAVE = 2,
};

enum eTriggerType {
    TRIGGER_STOP = 0,
    TRIGGER_SINGLE = 1,
    TRIGGER_SEQUENCE = 2,
    TRIGGER_LOOP = 3,
};

// Measurement tool-bar action; 24..27 carry no action.
enum eActType {
    ACT_SELECT = 0,
    ACT_POINT = 1,
    ACT_ANGLE = 2,
    ACT_4PT_ANGLE = 3,
    ACT_ARROW = 4,
    ACT_ARBLINE = 5,
    ACT_HLINE = 6,
    ACT_VLINE = 7,
    ACT_PARALLEL = 8,
    ACT_TWO_PARALLELS = 9,
    ACT_VERTICAL = 10,
    ACT_4PT_VERTICAL = 11,
    ACT_ARC = 12,
    ACT_CURVE = 13,
    ACT_RECT = 14,
    ACT_ELLIPSE = 15,
    ACT_CIRCLE = 16,
    ACT_2PT_CIRCLE = 17,
    ACT_3PT_CIRCLE = 18,
    ACT_TWO_CIRCLES = 19,
    ACT_3PT_TWO_CIRCLES = 20,
    ACT_ANNULUS = 21,
    ACT_POLYGON = 22,
    ACT_TEXT = 23,
    ACT_MOVE_LEFT = 28,
    ACT_MOVE_RIGHT = 29,
    ACT_MOVE_UP = 30,
    ACT_MOVE_DOWN = 31,
    ACT_DELETE = 32,
};

// Mode of a view's measurement manager.
enum eMMode {
    MMODE_SELECT = 1,
    MMODE_RECT = 2,
    MMODE_ELLIPSE = 3,
    MMODE_POLYGON = 4,
    MMODE_CURVE = 5,
    MMODE_HLINE = 6,
    MMODE_VLINE = 7,
    MMODE_ARBLINE = 8,
    MMODE_ARROW = 9,
    MMODE_POINT = 10,
    MMODE_ANGLE = 11,
    MMODE_4PT_ANGLE = 12,
    MMODE_PARALLEL = 13,
    MMODE_TWO_PARALLELS = 14,
    MMODE_CIRCLE = 15,
    MMODE_2PT_CIRCLE = 16,
    MMODE_3PT_CIRCLE = 17,
    MMODE_ANNULUS = 18,
    MMODE_TWO_CIRCLES = 19,
    MMODE_3PT_TWO_CIRCLES = 20,
    MMODE_ARC = 21,
    MMODE_TEXT = 22,
    MMODE_SCALEBAR = 23,
    MMODE_CALIBRATION = 24,
    MMODE_VERTICAL = 25,
    MMODE_4PT_VERTICAL = 26,
};

// Measurement message between the manager, the views, the list and the
// main window.
enum eMMsg {
    MMSG_NONE = 0,
    MMSG_CHANGED = 1,
    MMSG_CURSOR = 2,
    MMSG_SELECT_MODE = 3,
    MMSG_ADDED = 4,
    MMSG_REMOVED = 5,
    MMSG_SELECTION = 6,
    MMSG_SELECT_ROW = 7,
    MMSG_RANGE = 8,
};

// Keyboard move of the selected shapes.
enum eDirection {
    DIR_NONE = 0,
    DIR_LEFT = 1,
    DIR_RIGHT = 2,
    DIR_UP = 3,
    DIR_DOWN = 4,
};

// Kind of a measurement property editor (see itemType()).
enum eItemType {
    ITEM_VISIBLE = 0,
    ITEM_LOCK = 1,
    ITEM_LABEL = 2,
    ITEM_PEN_WIDTH = 3,
    ITEM_PEN_COLOR = 4,
    ITEM_PEN_STYLE = 5,
    ITEM_NAME = 6,
    ITEM_TEXT = 7,
    ITEM_NUMBER = 8,
    ITEM_POINT = 9,
};

// Failures the control panel reports to the main window.
enum eErrors {
    ERR_OPEN = 0,
    ERR_PREVIEW_RESTART = 1,
    ERR_REMOVED = 2,
    ERR_USB = 3,
    ERR_SNAP = 4,
    ERR_RECORD_START = 5,
    ERR_RECORD_STOP = 6,
};

enum eWarnings {
    WARN_TIME_RANGE = 0,
    WARN_MAKE_PATH = 1,
};

// Fixed height of the large snap, record and start buttons.
constexpr int ICONBUTTONHEIGHT = 60;

// One shape's row of measurement values. Lengths, points and the width are
// in the current unit, the area in its square, the angle in degrees. A
// negative value means the shape has no such quantity; a point (0, 0) that it
// has no such point.
struct tagShapeItem {
    int index = 0;
    eShapeType type = SHAPE_RECT;
    QString name;
    bool visible = false;
    bool locked = false;
    int lineWidth = 0;
    ePenStyle style = PEN_SOLID;
    QColor color;
    int supportedLabels = 0; // label bit set
    int shownLabels = 0;     // label bit set
    QString text;
    QPointF center;
    QPointF start;
    QPointF end;
    double length = 0;
    double angle = 0;
    double diameter = 0;
    double perimeter = 0;
    double area = 0;
    double distance = 0;
    double width = 0;

    // Whether an edit changed anything: every field but the index, points
    // within 1e-12 per coordinate and measured values within 1e-6.
    bool operator==(const tagShapeItem& o) const;
    bool operator!=(const tagShapeItem& o) const { return !(*this == o); }
};

// Pen widths a shape can be given (image pixels; 0 is a cosmetic pen).
constexpr int VX_MIN_PEN_WIDTH = 0;
constexpr int VX_MAX_PEN_WIDTH = 8;

// Default pen of one shape kind; the kind is the entry's position in the
// list (25 entries, kinds 0..24). Only lineWidth, style and color are used.
struct tagShapeProperty {
    int index = 0;
    eShapeType type = SHAPE_RECT;
    QString name;
    int lineWidth = 0; // 0 is a cosmetic one-pixel pen
    ePenStyle style = PEN_SOLID;
    QColor color;
};

// A magnification and its resolution in pixels per metre.
struct Calibration {
    QString magnification;
    double resolution = 0.0;
    eUnit unit = UNIT_PX;
};

// Save rules for automatically named images and videos.
struct SSParam {
    QString imageDir;
    int imageSubPath = 0; // 0 none, 1 "yyMMdd", 2 yy/MM/dd
    QString imagePrefix;
    int imageRule = 0;    // 0..3 date-time formats, 4 running number
    int imageType = 0;    // 0 jpg, 1 png, 2 tif, 3 fits
    QString videoDir;
    int videoSubPath = 0;
    QString videoPrefix;
    int videoRule = 0;
    int videoType = 0;    // 0 mp4, other values ser
};

// Camera input/output settings, 16 integers by index (times in
// microseconds).
struct IOParam {
    int v[16] = {};
    int& operator[](int i) { return v[i]; }
    const int& operator[](int i) const { return v[i]; }
};

// One camera parameter.
struct stParam {
    long long value = 0; // current value, or the default in a default table
    long long min = 0;
    long long max = 0;
    bool flag = false;   // the camera supports it
};

// Bytes per row of a 24-bit frame; rows are padded to a multiple of 4 bytes.
constexpr int vxRowStride(int width)
{
    return ((24 * width + 31) / 32) * 4;
}

Q_DECLARE_METATYPE(eShapeType)
Q_DECLARE_METATYPE(eUnit)
Q_DECLARE_METATYPE(eViewType)
Q_DECLARE_METATYPE(eAdvMode)
Q_DECLARE_METATYPE(eAuxRectType)
Q_DECLARE_METATYPE(eTriggerType)
Q_DECLARE_METATYPE(eTriggerShowMode)
Q_DECLARE_METATYPE(eActType)
Q_DECLARE_METATYPE(eMMode)
Q_DECLARE_METATYPE(eMMsg)
Q_DECLARE_METATYPE(eErrors)
Q_DECLARE_METATYPE(eWarnings)
Q_DECLARE_METATYPE(tagShapeItem)
Q_DECLARE_METATYPE(Calibration)
