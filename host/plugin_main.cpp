/*
 * Takes the host's resolver, announces the interface version, then runs the plugin's registration.
 */
#include "host/host_services.h"

extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver) {
    // Must come first: ResolveService looks names up through it.
    gResolver = resolver;
    if (void* announce = ResolveService("RegisterPluginVersion"))
        reinterpret_cast<RB_RegisterPluginVersion>(announce)(kPluginInterfaceVersion);
    PluginEntry();
}
