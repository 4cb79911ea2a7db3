// Code page 437 to UTF-8 and back for a caller's line, and the telnet
// CHARSET option's payloads.
#include "platform/charset.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"

namespace platform {

namespace {

// The UTF-8 of the glyphs of bytes 128 to 255.
struct Utf8Glyph {
    uint8_t length = 0;
    uint8_t bytes[utf8_bytes_per_byte] = {};
};

constexpr std::array<Utf8Glyph, 128> make_upper_half() {
    std::array<Utf8Glyph, 128> table{};
    for (int b = 128; b < 256; ++b) {
        char out[3] = {};
        int n = encode_utf8(cp437_glyphs[b], out);
        Utf8Glyph& g = table[std::size_t(b - 128)];
        g.length = uint8_t(n);
        for (int i = 0; i < n; ++i) g.bytes[i] = uint8_t(out[i]);
    }
    return table;
}

constexpr std::array<Utf8Glyph, 128> upper_half = make_upper_half();

// The subnegotiation codes of the CHARSET option.
constexpr char charset_request = 1;
constexpr char charset_accepted = 2;
constexpr char charset_rejected = 3;

// Whether two set names are the same in any letter case.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The set a name stands for; false when the door speaks no such set.
bool charset_named(std::string_view name, LineCharset& charset) {
    for (std::string_view n : {"UTF-8", "UTF8", "CSUTF8"}) {
        if (same_name(name, n)) {
            charset = LineCharset::utf8;
            return true;
        }
    }
    for (std::string_view n : {"IBM437", "CP437", "437", "CSPC8CODEPAGE437"}) {
        if (same_name(name, n)) {
            charset = LineCharset::cp437;
            return true;
        }
    }
    return false;
}

}  // namespace

// Code page 437 as it goes to the caller: unchanged, or bytes 128 to 255 as UTF-8.
std::size_t encode_for_caller(LineCharset charset, const uint8_t* in, std::size_t n, uint8_t* out) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        if (charset == LineCharset::cp437 || b < 0x80) {
            out[o++] = b;
            continue;
        }
        const Utf8Glyph& g = upper_half[b - 128];
        for (uint8_t k = 0; k < g.length; ++k) out[o++] = g.bytes[k];
    }
    return o;
}

// One byte of what the caller typed; a finished character in code page 437.
int Utf8Reader::take(uint8_t b) {
    if (need_ > 0 && (b & 0xC0) == 0x80) {
        code_ = (code_ << 6) | (b & 0x3F);
        if (--need_ > 0) return -1;
        if (code_ < least_) return -1;  // an overlong form
        int c = cp437_for_glyph(code_);
        return c >= 0x80 ? c : -1;
    }
    // Anything but a continuation ends a character begun (it is dropped).
    need_ = 0;
    if (b < 0x80) return b;
    if ((b & 0xE0) == 0xC0) {
        code_ = b & 0x1F;
        least_ = 0x80;
        need_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
        code_ = b & 0x0F;
        least_ = 0x800;
        need_ = 2;
    } else if ((b & 0xF8) == 0xF0) {
        code_ = b & 0x07;
        least_ = 0x10000;
        need_ = 3;
    }
    return -1;
}

// REQUEST, then the door's sets separated by ";".
std::string TelnetCharsetNegotiation::request() {
    asked_ = true;
    std::string payload(1, charset_request);
    payload += ";IBM437;UTF-8";
    return payload;
}

// The meaning of one subnegotiation of the client's.
TelnetCharsetAnswer TelnetCharsetNegotiation::take(std::string_view payload) {
    TelnetCharsetAnswer answer;
    if (payload.empty()) return answer;
    char code = payload[0];
    payload.remove_prefix(1);
    if (code == charset_accepted || code == charset_rejected) {
        asked_ = false;
        if (code == charset_accepted) answer.settled = charset_named(payload, answer.charset);
        return answer;
    }
    if (code != charset_request) return answer;  // the translation tables settle nothing
    answer.reply = std::string(1, charset_rejected);
    if (asked_) return answer;
    // An offer of a translation table, "[TTABLE ]" and its version byte, is passed over.
    constexpr std::string_view ttable = "[TTABLE ]";
    if (payload.starts_with(ttable)) payload.remove_prefix(std::min(payload.size(), ttable.size() + 1));
    if (payload.empty()) return answer;
    // The first byte separates the names.
    char separator = payload[0];
    payload.remove_prefix(1);
    for (;;) {
        std::size_t end = payload.find(separator);
        std::string_view name = payload.substr(0, end);
        if (charset_named(name, answer.charset)) {
            answer.settled = true;
            answer.reply = std::string(1, charset_accepted) + std::string(name);
            return answer;
        }
        if (end == std::string_view::npos) return answer;
        payload.remove_prefix(end + 1);
    }
}

}  // namespace platform
