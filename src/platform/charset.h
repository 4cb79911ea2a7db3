// The character set of the bytes on a caller's line.  The door speaks code
// page 437 throughout; a caller whose terminal is UTF-8 gets every byte
// from 128 to 255 as the UTF-8 of its glyph, and what that caller types in
// UTF-8 comes back as its code page 437 byte.  The host's lines do the
// turning at the one point where bytes leave for the caller and arrive from
// the caller; the telnet CHARSET option (RFC 2066) lets a client name its
// set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class LineCharset : uint8_t { cp437, utf8 };

// The most bytes one code page 437 byte becomes on a UTF-8 line.
inline constexpr std::size_t utf8_bytes_per_byte = 3;

// The door's bytes as they go to the caller: out must have room for n
// times utf8_bytes_per_byte bytes.  The number of bytes put in out.
std::size_t encode_for_caller(LineCharset charset, const uint8_t* in, std::size_t n, uint8_t* out);

// What a UTF-8 caller types, back in code page 437, one byte at a time:
// ASCII as it is, a character of bytes 128 to 255 as that byte; a
// character code page 437 does not have, and bytes that are not UTF-8, are
// dropped.
class Utf8Reader {
public:
    // The byte the character finished by b stands for, or -1 when b
    // finishes none (yet).
    int take(uint8_t b);
    void reset() { need_ = 0; }

private:
    char32_t code_ = 0;
    char32_t least_ = 0;  // the smallest code point of the form begun (no overlong forms)
    int need_ = 0;        // continuation bytes still to come
};

// ---- the telnet CHARSET option, by its subnegotiation payloads (what
// stands between IAC SB CHARSET and IAC SE, unescaped)

inline constexpr uint8_t telnet_charset_option = 42;

// What one subnegotiation from the client comes to.
struct TelnetCharsetAnswer {
    bool settled = false;                     // the client named a set the door speaks
    LineCharset charset = LineCharset::cp437;
    std::string reply;                        // a payload to send back, when not empty
};

// The door's side of the option on one line: the door asks, once the
// client lets it (DO CHARSET), for one of the two sets it speaks; a client
// that asks itself (after its WILL CHARSET) gets the first set of its list
// the door speaks.
class TelnetCharsetNegotiation {
public:
    // The door's request, its own set first.
    std::string request();
    // The client's ACCEPTED or REJECTED of the door's request, or its own
    // REQUEST.  While the door's request is out, the client's is turned
    // down: the door, as the server, is the one that asks.
    TelnetCharsetAnswer take(std::string_view payload);

private:
    bool asked_ = false;
};

}  // namespace platform
