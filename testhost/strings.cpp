// Strings: records with a byte length and an encoding code; conversions go
// through iconv.
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "testhost/host_impl.h"

namespace th {

namespace {

// iconv names of the encoding codes this host knows; raw bytes have none.
const char* iconvName(uint32_t code) {
    switch (code) {
        case kEncodingMacRoman: return "MACINTOSH";
        case kEncodingUTF16: return "UTF-16LE";
        case kEncodingASCII: return "US-ASCII";
        case kEncodingUTF8: return "UTF-8";
        default: return nullptr;
    }
}

bool known(uint32_t code) { return code == kEncodingRaw || iconvName(code); }

// False when the text cannot be represented in the target encoding.
bool iconvConvert(const char* from, const char* to, const std::string& in, std::string* out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out->clear();
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[4096];
    bool ok = true;
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out->append(buf, dst - buf);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) { ok = false; break; }
        if (r != static_cast<size_t>(-1) && r > 0) { ok = false; break; }   // irreversible substitutions
    }
    iconv_close(cd);
    return ok;
}

}  // namespace

REALstring Host::Impl::newString(const char* bytes, int32_t length, uint32_t encoding, const std::string& by) {
    Object& o = create(Kind::String, by);
    auto* s = static_cast<REALstring>(o.handle);
    // data[0] is reserved; a terminating zero follows the text for convenience.
    s->data = static_cast<char*>(calloc(static_cast<size_t>(length) + 2, 1));
    if (length > 0) memcpy(s->data + 1, bytes, length);
    s->length = length;
    s->encoding = encoding;
    s->references = 1;
    return s;
}

REALstring Host::Impl::convert(REALstring s, uint32_t encoding, const std::string& by) {
    if (!known(encoding) || !known(s->encoding)) return nullptr;
    std::string in(s->data + 1, s->length), out;
    if (s->encoding == kEncodingRaw || encoding == kEncodingRaw || s->encoding == encoding) {
        out = in;   // raw bytes carry no encoding: copied unchanged
    } else if (!iconvConvert(iconvName(s->encoding), iconvName(encoding), in, &out)) {
        return nullptr;
    }
    return newString(out.data(), static_cast<int32_t>(out.size()), encoding, by);
}

REALstring Host::makeString(const std::string& bytes, uint32_t enc) {
    return impl_->newString(bytes.data(), static_cast<int32_t>(bytes.size()), enc, "test");
}

std::string Host::text(REALstring s) const {
    if (!impl_->find(s, Kind::String, "test text")) throw CallError("not a live string");
    return std::string(s->data + 1, s->length);
}

uint32_t Host::encoding(REALstring s) const {
    if (!impl_->find(s, Kind::String, "test encoding")) throw CallError("not a live string");
    return s->encoding;
}

}  // namespace th
