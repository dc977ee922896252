#include "support/host_info.h"

#include <stdint.h>

#include "host/host_services.h"

REALstring MyREALpathFromFolderItem(REALfolderItem item) {
    if (!item) return nullptr;
    REALstring path = REALpathFromFolderItem(item);
    if (!path) return nullptr;
    REALstring converted = REALConvertString(path, REALGetFontEncoding("System"));
    if (!converted) return path;
    REALUnlockString(path);
    return converted;
}

double RealbasicVersion() {
    static bool known = false;
    static double version = 0.0;
    if (!known) {
        version = REALGetRBVersion();
        known = true;
    }
    return version;
}

int32_t VersionCode(double version) {
    // The factor is single precision and the product extended precision, so
    // 2006.04 (held as a double just below it) gives 200603, not 200604.
    const float factor = 100.0f;
    const long double product = static_cast<long double>(version) * factor;
    // Out of range (or NaN) saturates instead of being undefined.
    if (!(product > INT32_MIN - 1.0L)) return INT32_MIN;
    if (!(product < INT32_MAX + 1.0L)) return INT32_MAX;
    return static_cast<int32_t>(product);
}

namespace {
const int32_t kFirst64bitHost = 200604;
const int32_t kLastOldHost = 299999;
}  // namespace

bool Want64bitAt(double version) {
    const int32_t v = VersionCode(version);
    return v > kLastOldHost || v >= kFirst64bitHost;
}

bool Want32bitAt(double version) {
    const int32_t v = VersionCode(version);
    return v > kLastOldHost || v < kFirst64bitHost;
}

bool Want64bit() { return Want64bitAt(RealbasicVersion()); }
bool Want32bit() { return Want32bitAt(RealbasicVersion()); }
