#pragma once
// The product data of the UVCX series: which USB devices are cameras of the
// series, how a device id is written, and which camera type and sensor
// model an id stands for.

#include <cstdint>
#include <string>

namespace uvcx {

// True when the supported-device table holds the pair (first hit wins).
bool match_pid_vid(unsigned short vendor, unsigned short product);

// "vvvvpppp": both ids as 4 lower-case hex digits, left-padded with "0".
std::string formatDeviceId(unsigned short vendor, unsigned short product);
// The id as one 32-bit number (vendor high, product low); false when it is
// not 8 hex digits.
bool parseDeviceId(const std::string& id, uint32_t* value);

// 1, 2 or 3 for the three products listed under a model name of their own
// (whatever the vendor), 0 for any other.
int modelNameIndex(unsigned short product);

// What an id stands for: camera type 3 (standard controls), 4, 5 or 6
// (vendor protocols); for type 3 whether automatic exposure is known to
// be missing, and the extension-unit sensor model (1..9, 0 for none).
struct CameraKind {
    int type = 3;
    bool noAutoExposure = false;
    int xuModel = 0;
};
CameraKind cameraKind(const std::string& id);

// The two ids of the sensor model whose first capture format is skipped.
bool skipsFirstFormat(const std::string& id);

} // namespace uvcx
