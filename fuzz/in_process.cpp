/*
 * Creates one host on first use, never deletes it, and routes the plugin's service lookups to the
 * active host. Call FuzzHost before any plugin function, because host_services.cpp also remembers
 * lookups that gave null. CheckLedger prints the differences and errors, then aborts.
 */
#include "fuzz/in_process.h"

#include <cstdio>
#include <cstdlib>

#include "host/host_services.h"

namespace {
void* Resolve(const char* name) { return th::Host::active() ? th::Host::active()->resolve(name) : nullptr; }
}  // namespace

th::Host& FuzzHost() {
    static th::Host* host = [] {
        auto* h = new th::Host;
        gResolver = Resolve;
        return h;
    }();
    return *host;
}

void CheckLedger(const th::Ledger::Snapshot& before) {
    th::Host& h = FuzzHost();
    std::string diff = h.ledger().diffSince(before);
    std::string errors = h.ledger().errorText();
    if (diff.empty() && errors.empty()) return;
    fprintf(stderr, "ledger: %s%s\n", diff.c_str(), errors.c_str());
    abort();
}
