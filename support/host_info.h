// What the host tells about itself: folder item paths and its version.
#pragma once

#include <stdint.h>

#include "host/rb_plugin.h"

// The item's path in the encoding of the "System" font, or nil.
REALstring MyREALpathFromFolderItem(REALfolderItem item);

// The host's version, asked once and kept (0.0 from a host that cannot tell).
double RealbasicVersion();
// Whether the host's integer types come in 64-bit and in 32-bit form.
bool Want64bit();
bool Want32bit();

// The same tests for a given version, without the kept value.
int32_t VersionCode(double version);  // version x 100, truncated
bool Want64bitAt(double version);
bool Want32bitAt(double version);
