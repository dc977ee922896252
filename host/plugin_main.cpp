/*
 * Stores the host's resolver before announcing the interface version and running PluginEntry,
 * because service lookups go through it.
 */
#include "host/host_entry.h"
#include "host/host_services.h"

extern "C" __attribute__((visibility("default"))) KRV_HOST_ENTRY void REALPluginMain(REALResolver resolver) {
    FloatingPointFrame frame;
    gResolver = resolver;
    if (void* announce = ResolveService("RegisterPluginVersion"))
        reinterpret_cast<RB_RegisterPluginVersion>(announce)(kPluginInterfaceVersion);
    PluginEntry();
}
