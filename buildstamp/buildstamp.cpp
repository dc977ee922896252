// The build stamp plugin: which build of the plugin family a program runs with.
#include <string.h>

#include "host/host_entry.h"
#include "host/host_services.h"
#include "support/text.h"

const char* version = "KRV Realbasic Plugin 6.5 (build 13223) Mon Dec 18 23:47:28 2006 (GMT)";

namespace {

const char kCompileDate[] = "Dec 19 2006";
const char kCompileTime[] = "00:56:17";

// Each call makes a new string for the caller; nothing is kept.
REALstring PluginVersionText() {
    if (!version) return nullptr;
    return REALBuildUnicodeString(version, static_cast<uint32_t>(strlen(version)), kEncodingASCII);
}

REALstring PluginCompileDateText() {
    return REALBuildUnicodeString(kCompileDate, sizeof kCompileDate - 1, kEncodingASCII);
}

REALstring PluginCompileTimeText() {
    return REALBuildUnicodeString(kCompileTime, sizeof kCompileTime - 1, kEncodingASCII);
}

// Flags 4 on every entry of this plugin.
const uint32_t kStampFlags = 4;

REALmethodDefinition stampFunctions[] = {
    {HostProc<PluginVersionText>(), nullptr, "KRVPluginVersion as string", kStampFlags},
    {HostProc<PluginCompileDateText>(), nullptr, "KRVPluginCompileDate as string", kStampFlags},
    {HostProc<PluginCompileTimeText>(), nullptr, "KRVPluginCompileTime as string", kStampFlags},
};

}  // namespace

void PluginEntry() {
    for (REALmethodDefinition& function : stampFunctions) REALRegisterMethod(&function);
}
