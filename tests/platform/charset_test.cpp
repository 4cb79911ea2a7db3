// A caller's character set on the line: code page 437 bytes out as UTF-8,
// a UTF-8 caller's typing back in code page 437, and the payloads of the
// telnet CHARSET option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/charset.h"

namespace {

using platform::LineCharset;

std::string encoded(LineCharset charset, const std::string& in) {
    std::vector<uint8_t> out(in.size() * platform::utf8_bytes_per_byte);
    std::size_t n = platform::encode_for_caller(charset, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                                                out.data());
    return std::string(out.begin(), out.begin() + std::ptrdiff_t(n));
}

// What the reader makes of bytes typed one after another.
std::string decoded(platform::Utf8Reader& reader, const std::string& typed) {
    std::string out;
    for (char c : typed) {
        int b = reader.take(uint8_t(c));
        if (b >= 0) out += char(b);
    }
    return out;
}

TEST(LineCharset, TheDoorsBytesGoOutAsTheirGlyphsOnAUtf8Line) {
    struct Case {
        std::string cp437;
        std::string utf8;
    };
    for (const Case& c : std::vector<Case>{
             {"plain \x1b[1;37m text\r\n", "plain \x1b[1;37m text\r\n"},  // ASCII and controls as they are
             {"\xC9\xCD\xBB", "\u2554\u2550\u2557"},                       // a card's top: box corners and line
             {"\xB3\xC4\xDB", "\u2502\u2500\u2588"},
             {"\x82\x9C\xE3", "\u00E9\u00A3\u03C0"},                       // letters, a pound sign, pi
             {"\xFF\x80", "\u00A0\u00C7"},                                 // the last and the first of the upper half
             {std::string("\x01\x0B\x7F", 3), std::string("\x01\x0B\x7F", 3)},  // below 128 never turned
         }) {
        EXPECT_EQ(encoded(LineCharset::utf8, c.cp437), c.utf8);
        EXPECT_EQ(encoded(LineCharset::cp437, c.cp437), c.cp437);  // a code page 437 line: bytes as they are
    }
}

TEST(LineCharset, WhatAUtf8CallerTypesComesInAsCodePage437) {
    struct Case {
        const char* name;
        std::string typed;
        std::string arrives;
    };
    for (const Case& c : std::vector<Case>{
             {"ascii and controls", "ab\r\x03\x1b[A", "ab\r\x03\x1b[A"},
             {"letters of the upper half", "\u00E9\u00FC\u00C7", "\x82\x81\x80"},
             {"box and block", "\u2554\u2593\u25A0", "\xC9\xB2\xFE"},
             {"outside code page 437: dropped", "a\u20ACb\U0001F600c", "abc"},
             {"a glyph of a control code: dropped", "\u263A\u2642\u2302x", "x"},
             {"an overlong form: dropped", "\xC0\x81" "\xE0\x82\x82" "y", "y"},
             {"a stray continuation: dropped", "\xA9z", "z"},
             {"a character cut short: dropped, the next kept", "\xE2\x95q\u00E9", "q\x82"},
             {"a surrogate's form: dropped", "\xED\xA0\x80w", "w"},
         }) {
        SCOPED_TRACE(c.name);
        platform::Utf8Reader reader;
        EXPECT_EQ(decoded(reader, c.typed), c.arrives);
    }
    // A character split between two reads is finished by the second.
    platform::Utf8Reader reader;
    EXPECT_EQ(decoded(reader, "\xE2\x95"), "");
    EXPECT_EQ(decoded(reader, "\x90!"), "\xCD!");
}

// The client's side of the exchange, and what the door makes of it.
TEST(TelnetCharset, TheDoorAsksAndTakesTheClientsAnswer) {
    struct Case {
        const char* name;
        std::string answer;
        bool settled;
        LineCharset charset;
    };
    for (const Case& c : std::vector<Case>{
             {"accepted UTF-8", "\x02UTF-8", true, LineCharset::utf8},
             {"accepted in lower case", "\x02utf-8", true, LineCharset::utf8},
             {"accepted IBM437", "\x02IBM437", true, LineCharset::cp437},
             {"accepted a set the door did not offer", "\x02KOI8-R", false, LineCharset::cp437},
             {"rejected", "\x03", false, LineCharset::cp437},
         }) {
        SCOPED_TRACE(c.name);
        platform::TelnetCharsetNegotiation talk;
        EXPECT_EQ(talk.request(), "\x01;IBM437;UTF-8");
        platform::TelnetCharsetAnswer a = talk.take(c.answer);
        EXPECT_EQ(a.settled, c.settled);
        EXPECT_EQ(a.charset, c.charset);
        EXPECT_EQ(a.reply, "");
    }
}

TEST(TelnetCharset, AClientsOwnRequestGetsTheFirstSetTheDoorSpeaks) {
    struct Case {
        const char* name;
        std::string request;
        std::string reply;
        bool settled;
        LineCharset charset;
    };
    for (const Case& c : std::vector<Case>{
             {"its first choice", "\x01;UTF-8;ISO-8859-1", "\x02UTF-8", true, LineCharset::utf8},
             {"a later one, any separator", "\x01 ISO-8859-1 cp437 UTF-8", "\x02" "cp437", true, LineCharset::cp437},
             {"after a translation-table offer", "\x01[TTABLE ]\x01;KOI8-R;UTF8", "\x02UTF8", true, LineCharset::utf8},
             {"none the door speaks", "\x01;ISO-8859-1;KOI8-R", "\x03", false, LineCharset::cp437},
             {"an empty list", "\x01", "\x03", false, LineCharset::cp437},
         }) {
        SCOPED_TRACE(c.name);
        platform::TelnetCharsetNegotiation talk;
        platform::TelnetCharsetAnswer a = talk.take(c.request);
        EXPECT_EQ(a.reply, c.reply);
        EXPECT_EQ(a.settled, c.settled);
        EXPECT_EQ(a.charset, c.charset);
    }
    // While the door's own request is out, the client's is turned down;
    // the answer to the door's then settles it.
    platform::TelnetCharsetNegotiation talk;
    talk.request();
    platform::TelnetCharsetAnswer crossed = talk.take("\x01;UTF-8");
    EXPECT_FALSE(crossed.settled);
    EXPECT_EQ(crossed.reply, "\x03");
    EXPECT_TRUE(talk.take("\x02IBM437").settled);
    EXPECT_EQ(talk.take("\x01;UTF-8").reply, "\x02UTF-8");  // answered, the door takes requests again
}

}  // namespace
