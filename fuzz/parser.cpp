// rbscript's parser on arbitrary text: a program or a ScriptError, nothing else.
#include <string>

#include "tools/lang/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        rbs::Parse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const rbs::ScriptError&) {}
    return 0;
}
