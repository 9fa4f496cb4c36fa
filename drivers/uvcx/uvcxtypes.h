#pragma once
// Value types of the UVCX driver. Plain C++: the driver uses no Qt.

#include <cstdint>
#include <string>

enum eWBMode { WB_MANUAL = 0, WB_AUTO = 1, WB_ROI_AUTO = 2 };
enum ePower { POWER_AC50 = 0, POWER_AC60 = 1, POWER_DC = 2 };
enum eColor { COLOR_COLOR = 0, COLOR_GRAY = 1, COLOR_NEGATIVE = 2 };
enum eFlip { FLIP_HORZ = 0, FLIP_VERT = 1 };

namespace uvcx {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

// A region of frame pixels with inclusive corners; all 0 is the null region.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool isNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

// x, y, width, height in frame pixels.
struct RectF {
    double x = 0, y = 0, width = 0, height = 0;
};

// One listed device: id as 8 lower-case hex digits (vendor, product), name.
struct DeviceRecord {
    std::string id;
    std::string name;
};

} // namespace uvcx
