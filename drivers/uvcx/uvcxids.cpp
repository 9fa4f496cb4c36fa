/*
 * Constant tables answer what a camera is, by numeric vendor and product or by the 8-digit text
 * id. match_pid_vid filters devices, formatDeviceId writes a pair as text, and cameraKind sorts
 * that text into a type and sensor model, on which skipsFirstFormat builds. The groups repeat part
 * of kSupported as lower-case text, so a new product may need an entry in both places.
 */
#include "drivers/uvcx/uvcxids.h"

#include <cstdio>

namespace uvcx {

namespace {

struct VidPid {
    unsigned short vendor, product;
};

// The supported devices, in their fixed order.
const VidPid kSupported[77] = {
    {0x3A7E, 0x4001}, {0x3A7E, 0x5001}, {0x3A7E, 0x5002}, {0x3A7E, 0x6001}, {0x3A7E, 0x6002},
    {0x3A7E, 0x6003}, {0x3A7E, 0x6004}, {0x3A7E, 0x6005}, {0x3A7E, 0x6006}, {0x3A7E, 0x6007},
    {0x3A7E, 0x6008}, {0x3A7E, 0x6009}, {0x3A7E, 0x600A}, {0x3A7E, 0x600B}, {0x3A7E, 0x600C},
    {0x3A7E, 0x600D}, {0x3A7E, 0x600E}, {0x3A7E, 0x3D01}, {0x3A7E, 0x3D02}, {0x3A7E, 0x7101},
    {0x3A7E, 0x7201}, {0x3A7E, 0x7202}, {0x3A7E, 0x7301}, {0x3A7E, 0x7302}, {0x3A7E, 0x7401},
    {0x3A7E, 0x7402}, {0x3A7E, 0x7501}, {0x3A7E, 0x7601}, {0x3A7E, 0x7602}, {0x3A7E, 0x7701},
    {0x3A7E, 0x7801}, {0x3A7E, 0x7802}, {0x3A7E, 0x7901}, {0x3A7E, 0x3001}, {0x3A7E, 0x3002},
    {0x3A7E, 0x3003}, {0x3A7E, 0x3004}, {0x3A7E, 0x3005}, {0x3A7E, 0x3006}, {0x3A7E, 0x3007},
    {0x3A7E, 0x3008}, {0x3A7E, 0x3009}, {0x3A7E, 0x300A}, {0x3A7E, 0x300B}, {0x3A7E, 0x300C},
    {0x3A7E, 0x300D}, {0x3A7E, 0x300E}, {0x3A7E, 0x300F}, {0x3A7E, 0x3010}, {0x3A7E, 0x3011},
    {0x3A7E, 0x3012}, {0x3A7E, 0x3013}, {0x3A7E, 0x3014}, {0x3A7E, 0x3015}, {0x3A7E, 0x3016},
    {0x3A7E, 0x3017}, {0x3A7E, 0x3018}, {0x3A7E, 0x3019}, {0x3A7E, 0x301A}, {0x3A7E, 0x301B},
    {0x3A7E, 0x301C}, {0x3A7E, 0x301D}, {0x3A7E, 0x301E}, {0x3A7E, 0x301F}, {0x3A7E, 0x3020},
    {0x3A7F, 0x3001}, {0x3A7F, 0x3002}, {0x3A7F, 0x3003}, {0x3A7F, 0x3004}, {0x3A7F, 0x3005},
    {0x3A7F, 0x3006}, {0x3A7F, 0x3007}, {0x3A7F, 0x3008}, {0x3A7F, 0x3009}, {0x3A7F, 0x300A},
    {0x3A7F, 0x300B}, {0x3A7F, 0x300C},
};

// The position decides the result of modelNameIndex: 0x3002 at position 1 yields 2.
const unsigned short kNamedProducts[3] = {0x3001, 0x3002, 0x3003};

// The id table, in the order its groups are compared.
const char* const kGroupA[] = {"3a7e4001"};
const char* const kGroupB[] = {"3a7e5001", "3a7e5002"};
const char* const kGroupC[] = {"3a7e6001", "3a7e6002", "3a7e6003", "3a7e6004", "3a7e6005",
                               "3a7e6006", "3a7e6007", "3a7e6008", "3a7e6009", "3a7e600a",
                               "3a7e600b", "3a7e600c", "3a7e600d", "3a7e600e"};
const char* const kGroupD[] = {"3a7e3d01", "3a7e3d02"};
struct XuId {
    const char* id;
    int model;
};
// The models stay within 1 to 9, the numbers for which VXUVCXXUMAC::create has a class.
const XuId kGroupE[] = {
    {"3a7e7101", 1}, {"3a7e7201", 2}, {"3a7e7202", 2}, {"3a7e7301", 3}, {"3a7e7302", 3},
    {"3a7e7401", 4}, {"3a7e7402", 4}, {"3a7e7501", 5}, {"3a7e7601", 6}, {"3a7e7602", 6},
    {"3a7e7701", 7}, {"3a7e7801", 8}, {"3a7e7802", 8}, {"3a7e7901", 9},
};

// The id is searched for the entry as a substring, so text around the 8 digits does not prevent a
// hit, but upper-case digits do. N comes from the array itself, so a group can grow without a
// count to maintain.
template <size_t N> bool inGroup(const std::string& id, const char* const (&group)[N])
{
    for (const char* g : group)
        if (id.find(g) != std::string::npos)
            return true;
    return false;
}

} // namespace

bool match_pid_vid(unsigned short vendor, unsigned short product)
{
    for (const VidPid& r : kSupported)
        if (r.vendor == vendor && r.product == product)
            return true;
    return false;
}

std::string formatDeviceId(unsigned short vendor, unsigned short product)
{
    char buf[16];
    // Eight digits and the closing zero fit into the buffer. Lower case matters because the groups
    // are compared with case: 0x3A7E and 0x600A give 3a7e600a.
    std::snprintf(buf, sizeof buf, "%04x%04x", unsigned(vendor), unsigned(product));
    return buf;
}

bool parseDeviceId(const std::string& id, uint32_t* value)
{
    if (id.size() != 8)
        return false;
    // The number is built in a local variable, so a bad digit half-way leaves *value untouched.
    // Each digit moves the earlier ones up by 4 bits, and 8 digits fill the 32 bits exactly.
    uint32_t v = 0;
    for (char c : id) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v << 4 | uint32_t(d);
    }
    if (value)
        *value = v;
    return true;
}

int modelNameIndex(unsigned short product)
{
    for (int i = 0; i < 3; ++i)
        if (kNamedProducts[i] == product)
            return i + 1;
    return 0;
}

CameraKind cameraKind(const std::string& id)
{
    // The first group that matches decides. An id found in no group keeps the defaults: type 3,
    // automatic exposure not ruled out, no sensor model.
    CameraKind k;
    if (inGroup(id, kGroupA)) {
        k.type = 4;
    } else if (inGroup(id, kGroupB)) {
        k.type = 5;
    } else if (inGroup(id, kGroupC)) {
        k.type = 6;
    } else if (inGroup(id, kGroupD)) {
        k.noAutoExposure = true;
    } else {
        for (const XuId& x : kGroupE)
            if (id.find(x.id) != std::string::npos) {
                k.xuModel = x.model;
                break;
            }
    }
    return k;
}

bool skipsFirstFormat(const std::string& id)
{
    // In kGroupE, model 2 stands for 3a7e7201 and 3a7e7202.
    return cameraKind(id).xuModel == 2;
}

} // namespace uvcx
