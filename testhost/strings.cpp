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
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
        if (r != static_cast<size_t>(-1) && r > 0) {
            ok = false;
            break;
        }  // irreversible substitutions
    }
    iconv_close(cd);
    return ok;
}

}  // namespace

// Room for the text and its terminator, rounded up to 32 bytes: always more
// than the text, so a plugin that takes one length for the other is caught.
int32_t allocatedLengthFor(int32_t length) { return (length + 1 + 31) / 32 * 32; }

REALstring Host::Impl::newString(const char* bytes, int32_t length, uint32_t encoding, const std::string& by) {
    if (length < 0 || length > INT32_MAX - 64) return nullptr;
    const int32_t allocated = allocatedLengthFor(length);
    // data[0] is the Pascal length byte; a terminating zero follows the text.
    HostBuffer buffer = AllocateHostBuffer(static_cast<size_t>(allocated) + 1, host.guardPages());
    if (!buffer.data) return nullptr;
    char* data = reinterpret_cast<char*>(buffer.data);
    data[0] = static_cast<char>(length < 255 ? length : 255);
    if (length > 0) memcpy(data + 1, bytes, length);
    Object& o = create(Kind::String, by);
    o.buffer = buffer;
    abi::StringRecord* s = abi::Record(static_cast<REALstring>(o.handle));
    s->data = data;
    s->allocatedLength = allocated;
    s->textLength = length;
    s->encoding = encoding;
    s->usageCount = 1;
    return static_cast<REALstring>(o.handle);
}

REALstring Host::Impl::convert(REALstring str, uint32_t encoding, const std::string& by) {
    const abi::StringRecord* s = abi::Record(str);
    if (!known(encoding) || !known(s->encoding)) return nullptr;
    std::string in(s->data + 1, s->textLength), out;
    if (s->encoding == kEncodingRaw || encoding == kEncodingRaw || s->encoding == encoding) {
        out = in;  // raw bytes carry no encoding: copied unchanged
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
    return std::string(abi::Record(s)->data + 1, abi::Record(s)->textLength);
}

uint32_t Host::encoding(REALstring s) const {
    if (!impl_->find(s, Kind::String, "test encoding")) throw CallError("not a live string");
    return abi::Record(s)->encoding;
}

int32_t Host::allocatedLength(REALstring s) const {
    if (!impl_->find(s, Kind::String, "test allocated length")) throw CallError("not a live string");
    return abi::Record(s)->allocatedLength;
}

}  // namespace th
