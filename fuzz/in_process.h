// The plugin's functions called in process: one emulated host for the whole
// run, answering the plugin's service lookups as it would after a load.
#pragma once

#include <cstdint>
#include <cstring>

#include "testhost/testhost.h"

th::Host& FuzzHost();
// Aborts (a finding) when the ledger recorded a bad release or a leak since
// the snapshot, other than the objects the caller still owns.
void CheckLedger(const th::Ledger::Snapshot& before);

// Reads little-endian integers off the front of the input.
struct InputReader {
    const uint8_t* data;
    size_t size;
    template <class T>
    T take() {
        T v{};
        size_t n = size < sizeof v ? size : sizeof v;
        memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
};
