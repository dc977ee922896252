// BinaryStringtoPictureKRV on arbitrary bytes.
#include "picture/interchange/binary_string.h"
#include "fuzz/in_process.h"

// Hands the raw input to the import as a string, then releases picture and string before the
// ledger is compared with the snapshot taken first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    th::Host& host = FuzzHost();
    auto before = host.ledger().snapshot();
    REALstring s = host.makeString(std::string(reinterpret_cast<const char*>(data), size), th::kEncodingRaw);
    REALpicture p = BinaryStringtoPictureKRV(s);
    host.release(p);
    host.release(s);
    CheckLedger(before);
    return 0;
}
