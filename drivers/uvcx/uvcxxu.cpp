/*
 * Gain, exposure, flip, white balance and region values are turned into extension-unit transfers
 * and back. put, get and range first ask the sensor model through virtual hooks; kinds it does not
 * claim are handled by the common requests at the end. Models compute register codes and use
 * readSensorReg and writeSensorReg, which send an address and then move the value in a second
 * transfer, so such a pair must not be interleaved with another. setGeometry has to run before
 * region values can be converted.
 */
#include "drivers/uvcx/uvcxxu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace uvcx {

namespace {

// Row 0 belongs to model 1, so lookups subtract 1 from the model number.
const XuModelRanges kRanges[9] = {
    {100, 500, 100, 100, 1000000, 10000},  {100, 5000, 100, 100, 2000000, 10000},
    {100, 500, 100, 100, 1000000, 10000},  {100, 3000, 100, 100, 2000000, 10000},
    {100, 1500, 100, 100, 2000000, 10000}, {100, 5000, 100, 100, 2000000, 10000},
    {100, 1500, 100, 100, 2000000, 10000}, {100, 5000, 100, 100, 2000000, 10000},
    {100, 1500, 100, 100, 2000000, 10000},
};

// The fraction is cut off and the result lifted to 1, so even the shortest exposure lasts one
// line: 0.6 and -3 both give 1.
long atLeast1(double n)
{
    const long v = long(n);
    return v < 1 ? 1 : v;
}

// Low byte first. The mask limits the field's width: 0x0F leaves 20 bits, 0x03 leaves 18. For
// example 4500, or 0x1194, becomes 0x94, 0x11, 0x00.
void put3(uint8_t* b, long v, uint8_t topMask)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t((v >> 16) & topMask);
}
// Bits outside the mask are dropped on reading too, so put3 and get3 need the same mask for one
// field.
long get3(const uint8_t* b, uint8_t topMask)
{
    return long(b[0]) | long(b[1]) << 8 | long(b[2] & topMask) << 16;
}
// The result is 0 to 65535; callers with signed fields convert it to int16_t themselves.
long get2(const uint8_t* b)
{
    return long(b[0]) | long(b[1]) << 8;
}

// Start line S and frame length V of an exposure of n lines: short
// exposures start later in a frame of fixed length, long ones stretch the
// frame (up to cap).
void startAndLength(long n, long limit, long sBase, long vBase, long offset, long cap, long* S, long* V)
{
    // With XUMODEL02's numbers (limit 4490, both bases 4500, offset 9), 1200 lines give S 3300 and
    // V 4500, while 6000 lines give S 9 and V 6009. The difference is the number of lines in both
    // cases, until cap shortens V and with it the exposure.
    if (n <= limit) {
        *S = sBase - n;
        *V = vBase;
    } else {
        *S = offset;
        *V = std::min(n + offset, cap);
    }
}

// Frame length V (at least minV, at most 16 bits) and exposure lines E of
// an exposure of n lines, two bytes each.
void lengthAndLines(long n, long add, long minV, long capE, uint8_t b[4])
{
    // With add 4 and minV 802, 100 lines give V 802 and E 100. 70000 lines would need V 70004, so
    // V becomes 65535 and E becomes capE, which has to be 0xFFFF minus add (here 0xFFFB) to keep
    // the same distance between them.
    long V = std::max(n + add, minV), E = n;
    if (V > 0xFFFF) {
        V = 0xFFFF;
        E = capE;
    }
    b[0] = uint8_t(V);
    b[1] = uint8_t(V >> 8);
    b[2] = uint8_t(E);
    b[3] = uint8_t(E >> 8);
}

// The base of every model: ranges of kinds 5 and 6, and the register and
// timing helpers.
class XuModel : public VXUVCXXUMAC
{
public:
    // The number must be 1 to 9, because _range uses it as an index without a check.
    explicit XuModel(int model) : m_model(model) {}

protected:
    // Null outputs are skipped. The return value tells whether the kind belongs to the model, not
    // whether anything was transferred.
    bool _range(unsigned kind, long* min, long* max, long* def) override
    {
        const XuModelRanges& r = kRanges[m_model - 1];
        if (kind == XU_GAIN) {
            if (min) *min = r.gainMin;
            if (max) *max = r.gainMax;
            if (def) *def = r.gainDef;
            return true;
        }
        if (kind == XU_EXPOSURE) {
            if (min) *min = r.expMin;
            if (max) *max = r.expMax;
            if (def) *def = r.expDef;
            return true;
        }
        return false;
    }
    // There are two answers: the return value says that the model claims the kind, *ok says
    // whether its requests worked. Keeping them apart stops put from trying a common request after
    // a failed gain write.
    bool _put(unsigned kind, long value, bool* ok) override
    {
        switch (kind) {
        case XU_GAIN:
            *ok = putGain(value);
            return true;
        case XU_EXPOSURE:
            *ok = putExposure(value);
            return true;
        case XU_VFLIP:
        case XU_HFLIP:
            *ok = putFlip(kind == XU_VFLIP, value != 0);
            return true;
        default:
            return false;
        }
    }
    bool _get(unsigned kind, long* value, bool* ok) override
    {
        switch (kind) {
        case XU_GAIN:
            *ok = getGain(value);
            return true;
        case XU_EXPOSURE:
            *ok = getExposure(value);
            return true;
        case XU_VFLIP:
        case XU_HFLIP:
            *ok = getFlip(kind == XU_VFLIP, value);
            return true;
        default:
            return false;
        }
    }

    // Each: false when a request failed; a get without a result leaves
    // *value as it was.
    virtual bool putGain(long g) = 0;
    virtual bool getGain(long* g) = 0;
    virtual bool putExposure(long t) = 0;
    virtual bool getExposure(long* t) = 0;
    virtual bool putFlip(bool vertical, bool on) = 0;
    virtual bool getFlip(bool vertical, long* on) = 0;

    bool R(unsigned short a, unsigned short* v) { return readSensorReg(a, v); }
    // Only the low 16 bits of v are sent, so a code that can grow larger must be limited by the
    // caller or it wraps.
    bool W(unsigned short a, long v) { return writeSensorReg(a, (unsigned short)v); }
    // Gain as a code of n steps of attenuation over two registers (the high
    // one keeps hiMask bits): gain in hundredths = 100 n / (n - code).
    bool putStepGain(long g, long n, unsigned short lo, unsigned short hi, long hiMask)
    {
        // Kept below n, the divisor of the read-back.
        const long c = g > 0 ? std::max(0L, std::min(n - 1, long((1 - 100.0 / g) * n))) : 0;
        // A gain of 400 with n 2048 gives code 1536, or 0x600: 0x00 goes to lo and 0x06 to hi.
        // Gains up to 100 give code 0.
        return W(lo, c & 0xFF) && W(hi, (c >> 8) & hiMask);
    }
    bool getStepGain(long* g, long n, unsigned short lo, unsigned short hi)
    {
        unsigned short l = 0, h = 0;
        if (!R(lo, &l) || !R(hi, &h))
            return false;
        const long d = n - ((h * 256 + l) & 0xFFFF);
        // A code of n or more has no finite gain; *g then stays as it was and the call still
        // succeeds. Code 1536 with n 2048 gives 100 * 2048 / 512 = 400.
        if (d > 0)
            *g = 100 * n / d;
        return true;
    }
    bool bit(unsigned short a, int b, long* on)
    {
        unsigned short v = 0;
        if (!R(a, &v))
            return false;
        *on = (v >> b) & 1;
        return true;
    }

    int m_model;
};

// Sensor family with a gain register of coarse and fine steps and the
// exposure in lines over a line length.
class XUMODEL01 : public XuModel
{
public:
    explicit XUMODEL01(int model = 1) : XuModel(model) {}

protected:
    bool putGain(long g) override
    {
        // The register holds the gain above 1 as whole steps and sixteenths. A gain of 250 leaves
        // 1.5, so whole is 1, frac is 8 and 0x2018 is written. The read-back takes 3 bits of whole
        // steps, so gains have to stay below 900 to return as written.
        const double v = std::max(0.0, g / 100.0 - 1);
        const long whole = long(v);
        const long frac = long((v - whole) * 16);
        return W(0x305E, 0x2000 | (whole << 4) | frac);
    }
    bool getGain(long* g) override
    {
        unsigned short b = 0;
        if (!R(0x305E, &b))
            return false;
        *g = long((((b >> 4) & 7) + 1 + (b & 0xF) * 0.0625) * 100);
        return true;
    }
    bool putExposure(long t) override
    {
        unsigned short L = 0;
        if (!R(0x300C, &L))
            return false;
        // A line length of 0 or 1 would divide by 0.
        if ((L >> 1) == 0)
            return false;
        // The number of lines depends on the current line length, which is therefore read anew
        // each time. With L 1000, an exposure of 10000 gives 3826.5, cut to 3826, and reads back
        // as 9998.
        const double lines = t * 191.325 / (L >> 1);
        // The limit is applied to the double, before the conversion, so a huge quotient neither
        // overflows long nor wraps in W.
        return W(0x3012, long(std::min(lines, 65535.0)));
    }
    bool getExposure(long* t) override
    {
        unsigned short L = 0, n = 0;
        if (!R(0x300C, &L) || !R(0x3012, &n))
            return false;
        *t = long(L * double(n) * 0.5 / 191.325);
        return true;
    }
    bool putFlip(bool vertical, bool on) override
    {
        unsigned short f = 0;
        if (!R(0x301D, &f))
            return false;
        // Bit 9 is the vertical flip, bit 8 the horizontal one. The other direction's bit is
        // carried over from the value just read, and bits outside 0x300 are written as 0.
        long r;
        if (vertical)
            r = on ? ((f & 0x300) | 0x200) : (f & 0x100);
        else
            r = on ? ((f & 0x300) | 0x100) : (f & 0x200);
        // Both flip bits are repeated in 0x2106, moved down to bits 1 and 0, so 0x300 is followed
        // by a 3.
        return W(0x301D, r) && writeReg(0x2106, (unsigned long)(r >> 8));
    }
    bool getFlip(bool vertical, long* on) override { return bit(0x301D, vertical ? 9 : 8, on); }
};

class XUMODEL03 : public XUMODEL01
{
public:
    // Gain, exposure and flip are those of XUMODEL01; the number 3 selects this model's own row of
    // ranges.
    XUMODEL03() : XUMODEL01(3) {}
};

class XUMODEL02 : public XuModel
{
public:
    XUMODEL02() : XuModel(2) {}

protected:
    bool putGain(long g) override
    {
        // The code counts steps of 0.3 dB: a gain of 200 is 6.02 dB, or 20 steps, and 100 is step
        // 0. A gain of 0 or less has no logarithm and is sent as 0.
        const long h = g > 0 ? long(std::log10(g / 100.0) * 20 * 10 / 3) : 0;
        return W(0x30E8, h & 0xFF) && W(0x30E9, (h >> 8) & 7);
    }
    // This is the inverse power of the steps. Both directions cut off fractions, so a gain of 200,
    // sent as 20 steps, returns as 199.
    bool getGain(long* g) override
    {
        unsigned short lo = 0, hi = 0;
        if (!R(0x30E8, &lo) || !R(0x30E9, &hi))
            return false;
        *g = long(std::pow(10.0, ((hi * 256 + lo) & 0xFFFF) * 3.0 / 200) * 100);
        return true;
    }
    bool putExposure(long t) override
    {
        long S, V;
        // An exposure of 10000 gives 1200 lines. The cap 0xFFFFF and the mask 0x0F below both
        // stand for 20 bits and have to change together.
        startAndLength(atLeast1(t * 66.0 / 550), 4490, 4500, 4500, 9, 0xFFFFF, &S, &V);
        uint8_t b[6];
        put3(b, S, 0x0F);
        put3(b + 3, V, 0x0F);
        return putTiming(b, 6);
    }
    // Length minus start is the exposure in lines: 4500 - 3300 = 1200, times 550 / 66, is 10000
    // again. A start beyond the length gives 0 instead of a negative exposure.
    bool getExposure(long* t) override
    {
        uint8_t b[6] = {};
        if (!getTiming(b, 6))
            return false;
        *t = std::max(0L, get3(b + 3, 0x0F) - get3(b, 0x0F)) * 550 / 66;
        return true;
    }
    bool putFlip(bool vertical, bool on) override
    {
        if (!vertical)
            return W(0x304E, on ? 1 : 0);
        // The vertical flip is spread over three registers, and the chain stops at the first
        // failed write. getFlip looks at 0x304F alone.
        return W(0x304F, on ? 1 : 0) && W(0x3081, on ? 254 : 2) && W(0x3083, on ? 254 : 2);
    }
    bool getFlip(bool vertical, long* on) override { return bit(vertical ? 0x304F : 0x304E, 0, on); }
};

class XUMODEL04 : public XuModel
{
public:
    XUMODEL04() : XuModel(4) {}

protected:
    bool putGain(long g) override
    {
        // The steps are the same 0.3 dB as in XUMODEL02, but in one register, of which the
        // read-back keeps 8 bits; a gain of 3000 gives 98.
        return W(0x3014, g > 0 ? long(std::log10(g / 100.0) * 20 * 10 / 3) : 0);
    }
    bool getGain(long* g) override
    {
        unsigned short b = 0;
        if (!R(0x3014, &b))
            return false;
        *g = long(std::pow(10.0, (b & 0xFF) * 3.0 / 200) * 100);
        return true;
    }
    bool putExposure(long t) override
    {
        long S, V;
        // 10000 becomes 436 lines, so S is 688 and V 1125. Cap 0x3FFFF and mask 0x03 both mean 18
        // bits.
        startAndLength(atLeast1(t * 96.098 / 2200), 1117, 1124, 1125, 8, 0x3FFFF, &S, &V);
        uint8_t b[6];
        put3(b, S, 0x03);
        put3(b + 3, V, 0x03);
        return putTiming(b, 6);
    }
    // In a frame of fixed length the start base 1124 lies one below the length 1125, so V - S is
    // one more than the lines; hence the extra 1 taken off. From 688 and 1125 come 436 lines and
    // an exposure of 9981.
    bool getExposure(long* t) override
    {
        uint8_t b[6] = {};
        if (!getTiming(b, 6))
            return false;
        *t = long(std::max(0L, get3(b + 3, 0x03) - get3(b, 0x03) - 1) * 2200 / 96.098);
        return true;
    }
    bool putFlip(bool vertical, bool on) override
    {
        unsigned short f = 0;
        if (!R(0x3007, &f))
            return false;
        // The bits are the other way round than in XUMODEL01: bit 0 is vertical, bit 1 horizontal.
        // Bits above these two are written as 0.
        long r;
        if (vertical)
            r = on ? ((f & 3) | 1) : (f & 2);
        else
            r = on ? ((f & 3) | 2) : (f & 1);
        return W(0x3007, r);
    }
    bool getFlip(bool vertical, long* on) override { return bit(0x3007, vertical ? 0 : 1, on); }
};

class XUMODEL05 : public XuModel
{
public:
    explicit XUMODEL05(int model = 5) : XuModel(model) {}

protected:
    bool putGain(long g) override
    {
        // Each coarse code covers a doubling of the gain, and fine starts again at 32 within it. A
        // gain of 300 takes coarse 7 and fine 100 / 6.3 + 32, cut to 47. From 800 on there is no
        // further coarse code, so fine simply keeps rising.
        long coarse;
        double fine;
        if (g <= 199) {
            coarse = 3;
            fine = (g - 100) / 3.1 + 32;
        } else if (g <= 399) {
            coarse = 7;
            fine = (g - 200) / 6.3 + 32;
        } else if (g <= 799) {
            coarse = 15;
            fine = (g - 400) / 13.0 + 32;
        } else {
            coarse = 31;
            fine = (g - 800) / 25.0 + 32;
        }
        return W(0x3E08, coarse) && W(0x3E09, long(fine) & 0xFF);
    }
    // The coarse code selects the slope and base that putGain used: 7 and 47 give 15 * 6.3 + 200,
    // cut to 294. The four cases must mirror the four ranges there.
    bool getGain(long* g) override
    {
        unsigned short coarse = 0, fine = 0;
        if (!R(0x3E08, &coarse) || !R(0x3E09, &fine))
            return false;
        const double f = double(fine) - 32;
        switch (coarse) {
        case 3: *g = long(f * 3.1 + 100); break;
        case 7: *g = long(f * 6.3 + 200); break;
        case 15: *g = long(f * 13 + 400); break;
        case 31: *g = long(f * 25 + 800); break;
        default: break; // no result
        }
        return true;
    }
    bool putExposure(long t) override
    {
        // 16 bits of lines fit the three timing bytes; more would wrap.
        const long n = std::min(atLeast1(t * 74.25 * 2 / 2200), 0xFFFFL);
        // The 16 bits are stored shifted up by 4, highest byte first. An exposure of 10000 gives n
        // 675, or 0x2A3, and the bytes 0x00, 0x2A, 0x30. The factor 2 above makes n count half
        // lines, which getExposure undoes with 0.5.
        const uint8_t b[3] = {uint8_t((n >> 12) & 0x0F), uint8_t((n >> 4) & 0xFF), uint8_t((n << 4) & 0xFF)};
        return putTiming(b, 3);
    }
    bool getExposure(long* t) override
    {
        uint8_t b[3] = {};
        if (!getTiming(b, 3))
            return false;
        const long n = long(b[0] & 0x0F) << 12 | long(b[1]) << 4 | long(b[2]) >> 4;
        *t = long(n * 0.5 * 2200 / 74.25);
        return true;
    }
    bool putFlip(bool vertical, bool on) override
    {
        unsigned short v = 0;
        if (!R(0x3221, &v))
            return false;
        // Each direction owns a pair of bits, 0x60 vertical and 0x06 horizontal, switched
        // together; getFlip tests one bit of each pair. The rest of the low byte is preserved.
        const long f = v & 0xFF;
        long r;
        if (vertical)
            r = on ? (f | 0x60) : (f & 0x9F);
        else
            r = on ? (f | 0x06) : (f & 0xF9);
        return W(0x3221, r);
    }
    bool getFlip(bool vertical, long* on) override { return bit(0x3221, vertical ? 6 : 2, on); }
};

class XUMODEL09 : public XUMODEL05
{
public:
    // The register code is that of XUMODEL05; the number 9 selects this model's own row of ranges.
    XUMODEL09() : XUMODEL05(9) {}
};

class XUMODEL06 : public XuModel
{
public:
    XUMODEL06() : XuModel(6) {}

protected:
    // 2048 steps make an 11-bit code, so the mask 7 keeps 3 bits for the high register.
    bool putGain(long g) override { return putStepGain(g, 2048, 0x300A, 0x300B, 7); }
    bool getGain(long* g) override { return getStepGain(g, 2048, 0x300A, 0x300B); }
    bool putExposure(long t) override
    {
        long S, V;
        startAndLength(atLeast1(t * 36.0 / 264), 4537, 4550, 4550, 12, 0xFFFFF, &S, &V);
        uint8_t b[5];
        // Two bytes are enough for the start line, which is at most 4549 (for one line); the frame
        // length needs three. getExposure depends on this layout of five bytes.
        b[0] = uint8_t(S);
        b[1] = uint8_t(S >> 8);
        put3(b + 2, V, 0x0F);
        return putTiming(b, 5);
    }
    bool getExposure(long* t) override
    {
        uint8_t b[5] = {};
        if (!getTiming(b, 5))
            return false;
        *t = std::max(0L, get3(b + 2, 0x0F) - get2(b)) * 264 / 36;
        return true;
    }
    bool putFlip(bool vertical, bool on) override
    {
        if (!vertical)
            return true; // this sensor has no horizontal mirror
        unsigned short f = 0;
        if (!R(0x301A, &f))
            return false;
        // Bit 1 is carried over from the value read, and the bits above it are written as 0.
        return W(0x301A, (on ? 1 : 0) | (f & 2));
    }
    bool getFlip(bool vertical, long* on) override
    {
        // The call succeeds without a result: *on keeps what the caller put there.
        if (!vertical)
            return true;
        return bit(0x301A, 0, on);
    }
};

class XUMODEL07 : public XuModel
{
public:
    XUMODEL07() : XuModel(7) {}

protected:
    // The code is the gain in sixteenths: 250 gives 2 * 16 + 8 = 40, which reads back as 200 + 50.
    bool putGain(long g) override { return W(0x350B, (g / 100) * 16 + ((g % 100) * 16) / 100); }
    bool getGain(long* g) override
    {
        unsigned short b = 0;
        if (!R(0x350B, &b))
            return false;
        *g = (b / 16) * 100 + ((b & 0xF) * 100) / 16;
        return true;
    }
    bool putExposure(long t) override
    {
        uint8_t b[4];
        // Up to 798 lines the frame length stays at 802; longer exposures stretch it to lines + 4.
        // An exposure of 10000 gives 243 lines and reads back as 9976.
        lengthAndLines(atLeast1(t * 36.0 / 1478), 4, 802, 0xFFFB, b);
        return putTiming(b, 4);
    }
    bool getExposure(long* t) override
    {
        uint8_t b[4] = {};
        if (!getTiming(b, 4))
            return false;
        *t = get2(b + 2) * 1478 / 36;
        return true;
    }
    bool putFlip(bool vertical, bool on) override
    {
        unsigned short f = 0;
        if (!R(0x3820, &f))
            return false;
        // Bit 2 is vertical and bit 3 horizontal. Bits 0 and 1 and the other direction survive the
        // write, all higher bits are cleared.
        const long own = vertical ? 4 : 8, other = vertical ? 8 : 4;
        const long r = (f & 3) | (f & other) | (on ? own : 0);
        return W(0x3820, r);
    }
    bool getFlip(bool vertical, long* on) override { return bit(0x3820, vertical ? 2 : 3, on); }
};

class XUMODEL08 : public XuModel
{
public:
    XUMODEL08() : XuModel(8) {}

protected:
    // 1024 steps make a 10-bit code, hence the mask 3. The low byte goes to the higher address
    // here, so the two addresses must not be swapped to match XUMODEL06.
    bool putGain(long g) override { return putStepGain(g, 1024, 0x0205, 0x0204, 3); }
    bool getGain(long* g) override { return getStepGain(g, 1024, 0x0205, 0x0204); }
    bool putExposure(long t) override
    {
        uint8_t b[4];
        // The frame length stays at 3100 up to 3078 lines. 0xFFE9 is 0xFFFF - 22, matching the
        // distance of 22.
        lengthAndLines(atLeast1(t * 840.0 / 13500), 22, 3100, 0xFFE9, b);
        return putTiming(b, 4);
    }
    bool getExposure(long* t) override
    {
        uint8_t b[4] = {};
        if (!getTiming(b, 4))
            return false;
        *t = get2(b + 2) * 13500 / 840;
        return true;
    }
    bool putFlip(bool vertical, bool on) override
    {
        unsigned short f = 0;
        unsigned long r = 0;
        // Both registers are read before either is written, so a failed read changes nothing. r
        // starts at 0 because readReg replaces only its low byte.
        if (!R(0x0101, &f) || !readReg(0x2106, &r))
            return false;
        long nf;
        unsigned long nr;
        if (vertical) {
            nf = on ? ((f & 3) | 2) : (f & 1);
            nr = on ? (r | 2) : (r & 1);
        } else {
            // In 0x2106 the horizontal bit has the opposite sense: it is cleared when the mirror
            // is on and set when it is off. Starting from nf 0 and nr 1, switching on gives 1 and
            // 0.
            nf = on ? ((f & 3) | 1) : (f & 2);
            nr = on ? (r & 2) : (r | 1);
        }
        return W(0x0101, nf) && writeReg(0x2106, nr);
    }
    // The bits the put sets: 1 vertical, 0 horizontal.
    bool getFlip(bool vertical, long* on) override { return bit(0x0101, vertical ? 1 : 0, on); }
};

} // namespace

const XuModelRanges& xuModelRanges(int model)
{
    // Numbers out of range are clamped, so 0 gets the row of model 1 and 12 that of model 9,
    // whereas create returns null for them.
    return kRanges[std::max(1, std::min(9, model)) - 1];
}

std::unique_ptr<VXUVCXXUMAC> VXUVCXXUMAC::create(int model)
{
    // The caller owns the object and has to test for null, since 0, the number for no sensor
    // model, falls to the default.
    switch (model) {
    case 1: return std::unique_ptr<VXUVCXXUMAC>(new XUMODEL01);
    case 2: return std::unique_ptr<VXUVCXXUMAC>(new XUMODEL02);
    case 3: return std::unique_ptr<VXUVCXXUMAC>(new XUMODEL03);
    case 4: return std::unique_ptr<VXUVCXXUMAC>(new XUMODEL04);
    case 5: return std::unique_ptr<VXUVCXXUMAC>(new XUMODEL05);
    case 6: return std::unique_ptr<VXUVCXXUMAC>(new XUMODEL06);
    case 7: return std::unique_ptr<VXUVCXXUMAC>(new XUMODEL07);
    case 8: return std::unique_ptr<VXUVCXXUMAC>(new XUMODEL08);
    case 9: return std::unique_ptr<VXUVCXXUMAC>(new XUMODEL09);
    default: return nullptr;
    }
}

void VXUVCXXUMAC::setGeometry(int frameW, int frameH, int sensorW, int sensorH)
{
    m_frameW = frameW;
    m_frameH = frameH;
    m_sensorW = sensorW;
    m_sensorH = sensorH;
    // The region is reset to the middle fifth of the frame in each direction; 1920 x 1080 gives
    // 768, 432, 1152, 648. This only sets the stored edges, and nothing is sent until the bottom
    // edge is put.
    m_left = short(frameW * 400 / 1000);
    m_top = short(frameH * 400 / 1000);
    m_right = short(frameW * 600 / 1000);
    m_bottom = short(frameH * 600 / 1000);
}

int VXUVCXXUMAC::set_ctrl(int selector, int unit, int length, const void* data)
{
    if (!m_control)
        return -1;
    // setXuData takes a non-const pointer, so the caller's constant data is copied first. The
    // length check must come before the copy, which would otherwise run past the buffer.
    uint8_t buf[64];
    if (length < 1 || length > int(sizeof buf))
        return -1;
    std::memcpy(buf, data, size_t(length));
    return m_control->setXuData(buf, length, uint8_t(selector), uint8_t(unit)) ? 0 : -1;
}

int VXUVCXXUMAC::get_ctrl(int selector, int unit, int length, void* data)
{
    if (!m_control)
        return -1;
    // The bytes go straight into the caller's buffer, which must hold at least length bytes.
    return m_control->getXuData(data, length, uint8_t(selector), uint8_t(unit)) ? 0 : -1;
}

bool VXUVCXXUMAC::writeSensorReg(unsigned short address, unsigned short value, int unit)
{
    const uint8_t a[2] = {uint8_t(address), uint8_t(address >> 8)};
    const uint8_t v[2] = {uint8_t(value), uint8_t(value >> 8)};
    // Selector 4 takes the address and selector 5 the value, both low byte first: 0x305E goes out
    // as 0x5E, 0x30. The value transfer carries no address, so it is skipped when the address was
    // not accepted.
    return set_ctrl(4, unit, 2, a) == 0 && set_ctrl(5, unit, 2, v) == 0;
}

bool VXUVCXXUMAC::readSensorReg(unsigned short address, unsigned short* value, int unit)
{
    const uint8_t a[2] = {uint8_t(address), uint8_t(address >> 8)};
    uint8_t v[2] = {};
    if (set_ctrl(4, unit, 2, a) != 0 || get_ctrl(5, unit, 2, v) != 0)
        return false;
    if (value)
        *value = (unsigned short)(v[0] | v[1] << 8);
    return true;
}

bool VXUVCXXUMAC::writeReg(unsigned long address, unsigned long value, int unit)
{
    const uint8_t a[2] = {uint8_t(address), uint8_t(address >> 8)};
    const uint8_t v = uint8_t(value);
    // The same two steps with selectors 2 and 3, but the value is one byte, so higher bits of
    // value are dropped.
    return set_ctrl(2, unit, 2, a) == 0 && set_ctrl(3, unit, 1, &v) == 0;
}

bool VXUVCXXUMAC::readReg(unsigned long address, unsigned long* value, int unit)
{
    const uint8_t a[2] = {uint8_t(address), uint8_t(address >> 8)};
    uint8_t v = 0;
    if (set_ctrl(2, unit, 2, a) != 0 || get_ctrl(3, unit, 1, &v) != 0)
        return false;
    // Only the low byte is replaced, so a caller who wants the bare register value must start from
    // 0.
    if (value)
        *value = (*value & ~0xFFUL) | v;
    return true;
}

void VXUVCXXUMAC::range(unsigned kind, long* min, long* max, long* def)
{
    // The model fills in gain and exposure, the switch the common kinds. A kind known to neither
    // leaves the outputs as they were, and the caller is not told.
    _range(kind, min, max, def);
    auto set3 = [&](long a, long b, long c) {
        if (min) *min = a;
        if (max) *max = b;
        if (def) *def = c;
    };
    switch (kind) {
    case XU_AE_TARGET: set3(16, 208, 48); break;
    case XU_WB_RED:
    case XU_WB_BLUE: set3(0, 255, 128); break;
    case XU_WB_GREEN: set3(0, 255, 64); break;
    default: break;
    }
}

bool VXUVCXXUMAC::put(unsigned kind, long value)
{
    bool ok = true;
    // A kind claimed by the model ends here, whether its requests worked or not.
    if (_put(kind, value, &ok))
        return ok;
    switch (kind) {
    case XU_AE: {
        const uint8_t b = uint8_t(value);
        return set_ctrl(6, 3, 1, &b) == 0;
    }
    case XU_AE_TARGET: {
        const uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
        return set_ctrl(7, 3, 2, b) == 0;
    }
    case XU_ROI_LEFT:
    case XU_ROI_TOP:
    case XU_ROI_RIGHT:
    case XU_ROI_BOTTOM: {
        const bool horizontal = kind == XU_ROI_LEFT || kind == XU_ROI_RIGHT;
        if (value < 0 || value > (horizontal ? m_frameW : m_frameH))
            return true; // outside the frame: ignored
        // The index arithmetic needs the four region kinds to be consecutive in the order left,
        // top, right, bottom.
        short* slot[4] = {&m_left, &m_top, &m_right, &m_bottom};
        *slot[kind - XU_ROI_LEFT] = short(value);
        // The first three edges are only stored; the bottom edge sends the whole region, so it has
        // to be put last. Without a frame size the scaling below would divide by 0.
        if (kind != XU_ROI_BOTTOM || m_frameW == 0 || m_frameH == 0)
            return true;
        // Edges in frame pixels become origin and size in sensor pixels. A frame of 1920 x 1080 on
        // a sensor of 3840 x 2160 turns the edges 768, 432, 1152, 648 into 1536, 864, 768, 432.
        const int32_t x = int32_t(m_left) * m_sensorW / m_frameW;
        const int32_t y = int32_t(m_top) * m_sensorH / m_frameH;
        const int32_t w = int32_t(int16_t(m_right - m_left)) * m_sensorW / m_frameW;
        const int32_t h = int32_t(int16_t(m_bottom - m_top)) * m_sensorH / m_frameH;
        const int16_t r[4] = {int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
        uint8_t b[8];
        for (int i = 0; i < 4; ++i) {
            b[2 * i] = uint8_t(uint16_t(r[i]));
            b[2 * i + 1] = uint8_t(uint16_t(r[i]) >> 8);
        }
        return set_ctrl(8, 3, 8, b) == 0;
    }
    case XU_WB_MODE: {
        if (value == 3) {
            // Mode 3 sends three 16-bit numbers instead of a mode byte: 128, 64 and 128, equal to
            // the defaults range reports for red, green and blue.
            const uint8_t b[6] = {0x80, 0x00, 0x40, 0x00, 0x80, 0x00};
            return set_ctrl(9, 3, 6, b) == 0;
        }
        const uint8_t b = uint8_t(value);
        return set_ctrl(9, 3, 1, &b) == 0;
    }
    case XU_WB_RED:
    case XU_WB_GREEN:
    case XU_WB_BLUE: {
        uint8_t b[6] = {};
        // Without the other two gains the write would zero them.
        if (get_ctrl(10, 3, 6, b) != 0)
            return false;
        // Red, green and blue follow each other with two bytes each, so green replaces bytes 2 and
        // 3.
        const int i = int(kind - XU_WB_RED);
        b[2 * i] = uint8_t(value);
        b[2 * i + 1] = uint8_t(value >> 8);
        return set_ctrl(10, 3, 6, b) == 0;
    }
    default:
        // An unknown kind is ignored and counts as success; false is kept for failed requests.
        return true;
    }
}

bool VXUVCXXUMAC::get(unsigned kind, long* value)
{
    // Without a place for the result no request is sent, and the call counts as success.
    if (!value)
        return true;
    bool ok = true;
    if (_get(kind, value, &ok))
        return ok;
    switch (kind) {
    case XU_AE:
    case XU_AE_TARGET: {
        uint8_t b[2] = {};
        const int n = kind == XU_AE ? 1 : 2;
        if (get_ctrl(kind == XU_AE ? 6 : 7, 3, n, b) != 0)
            return false;
        *value = n == 1 ? b[0] : get2(b);
        return true;
    }
    case XU_ROI_LEFT:
    case XU_ROI_TOP:
    case XU_ROI_RIGHT:
    case XU_ROI_BOTTOM: {
        uint8_t b[8] = {};
        if (get_ctrl(8, 3, 8, b) != 0)
            return false;
        // Before the first start the sizes are 0: there is no region yet.
        if (m_sensorW == 0 || m_sensorH == 0)
            return true;
        // The fields are signed, so get2's result is narrowed to 16 bits before it is widened
        // again.
        const int32_t x = int16_t(get2(b)), y = int16_t(get2(b + 2)), w = int16_t(get2(b + 4)),
                      h = int16_t(get2(b + 6));
        const int32_t left = x * m_frameW / m_sensorW;
        const int32_t top = y * m_frameH / m_sensorH;
        // The camera holds a size, the caller wants an edge, so the scaled width is added to the
        // scaled left. In the example of put, 768 + 768 * 1920 / 3840 gives 1152 again. Each
        // division cuts off a fraction, so other sizes may come back a pixel off.
        const int32_t right = left + w * m_frameW / m_sensorW;
        const int32_t bottom = top + h * m_frameH / m_sensorH;
        const int32_t r[4] = {left, top, right, bottom};
        *value = int16_t(r[kind - XU_ROI_LEFT]);
        return true;
    }
    case XU_WB_MODE: {
        uint8_t b = 0;
        if (get_ctrl(9, 3, 1, &b) != 0)
            return false;
        // Any other byte is not reported as a mode: *value stays as it was although the call
        // succeeds, so callers should set it beforehand.
        if (b == 0 || b == 1)
            *value = b;
        return true;
    }
    case XU_WB_RED:
    case XU_WB_GREEN:
    case XU_WB_BLUE: {
        // All three gains are read in one request, as in put, and the wanted one is picked by its
        // position and taken as signed.
        uint8_t b[6] = {};
        if (get_ctrl(10, 3, 6, b) != 0)
            return false;
        *value = int16_t(get2(b + 2 * int(kind - XU_WB_RED)));
        return true;
    }
    default:
        return true;
    }
}

} // namespace uvcx
