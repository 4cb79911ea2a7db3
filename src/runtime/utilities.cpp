// Small routines the whole door shares: waiting and clocks, date and time
// texts, number texts, the board's MBF numbers, file names, the wildcard
// matcher, filling and replacing, and heap strings.
#include "runtime/utilities.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/key_path.h"
#include "platform/platform.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"

namespace {

// Decimal text of a 32-bit number, in a small buffer of the caller's.
std::string_view decimal(char (&buf)[24], int64_t n) {
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string_view(buf, std::size_t(r.ptr - buf));
}

// Where the directory part of a path ends: just after its last "\", "/"
// or ":" (0 when the path has none).
std::size_t directory_end(std::string_view path) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') end = i + 1;
    return end;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

constexpr int64_t ms_per_day = 86400000;

}  // namespace

// ---------------------------------------------------------------- waiting

// Finds out which multitasker the door runs under; on this system the
// operating system itself shares the processor, so the answer is "none".
void detect_multitasker() { util_state().multitasker_kind = 2; }

// Hands the rest of the time slice back while the door waits.
KEY_PATH void give_up_time_slice() {
    if (util_state().multitasker_kind == 3) detect_multitasker();
    platform::clock().release_time_slice();
}

// Waits ms milliseconds, giving up the time slice on every pass; a wait
// that spans midnight ends when the clock starts again from zero.
void delay_ms(int32_t ms) {
    int64_t start = ms_since_midnight();
    int64_t end = start + ms;
    int64_t now = start;
    do {
        // Wake when the clock, read in hundredths, first shows a time past
        // the end, or at midnight, when it starts again.
        int64_t remaining = (end / 10 + 1) * 10 - now;
        if (remaining > ms_per_day - now) remaining = ms_per_day - now;
        platform::clock().wake_after(uint32_t(remaining < 1 ? 1 : remaining));
        give_up_time_slice();
        now = ms_since_midnight();
    } while (!(now > end || now < start));
}

// Milliseconds since midnight from the DOS clock (hundredths resolution).
KEY_PATH int32_t ms_since_midnight() {
    platform::DosTime t = platform::clock().time();
    return int32_t(t.hour) * 3600000 + int32_t(t.minute) * 60000 + int32_t(t.second) * 1000 +
           int32_t(t.hundredths) * 10;
}

// Seconds since midnight from the DOS clock.
KEY_PATH int32_t seconds_since_midnight() {
    platform::DosTime t = platform::clock().time();
    return int32_t(t.hour) * 3600 + int32_t(t.minute) * 60 + int32_t(t.second);
}

// Minutes since midnight from the DOS clock.
KEY_PATH int16_t minutes_since_midnight() {
    platform::DosTime t = platform::clock().time();
    return int16_t(t.hour * 60 + t.minute);
}

// The Julian day number of a date, for differences between dates.
int32_t day_number(int16_t day, int16_t month, int16_t year) {
    int32_t d = day, m = month, y = year;
    if (m > 2) {
        m = m - 3;
    } else {
        m = m + 9;
        y = y - 1;
    }
    int32_t century = y / 100;
    int32_t rest = y - 100 * century;
    return (146097 * century) / 4 + (1461 * rest) / 4 + (153 * m + 2) / 5 + d + 1721119;
}

// ------------------------------------------------------ date and time texts

// Writes the last two decimal digits of n at out.
static void put_two_digits(char* out, int n) {
    if (n < 0) n = -n;
    out[0] = char('0' + (n / 10) % 10);
    out[1] = char('0' + n % 10);
}

// The last two decimal digits of n.
ShortStr<2> two_digits(int n) {
    char s[2];
    put_two_digits(s, n);
    return ShortStr<2>(std::string_view(s, 2));
}

// Today's day of the month, two digits.
ShortStr<2> day_text() { return two_digits(platform::clock().date().day); }

// Today's month, two digits.
ShortStr<2> month_text() { return two_digits(platform::clock().date().month); }

// Today's year less 1900, two digits (2005 gives 05).
ShortStr<2> year_text() { return two_digits(platform::clock().date().year - 1900); }

// Today as MM-DD-YY.
ShortStr<8> date_text() {
    platform::DosDate d = platform::clock().date();
    char s[8] = {0, 0, '-', 0, 0, '-', 0, 0};
    put_two_digits(s, d.month);
    put_two_digits(s + 3, d.day);
    put_two_digits(s + 6, d.year - 1900);
    return ShortStr<8>(std::string_view(s, 8));
}

// The time of day as HH:MM on the 24-hour clock.
ShortStr<5> time_text() {
    platform::DosTime t = platform::clock().time();
    char s[5] = {0, 0, ':', 0, 0};
    put_two_digits(s, t.hour);
    put_two_digits(s + 3, t.minute);
    return ShortStr<5>(std::string_view(s, 5));
}

// Today as the sortable key YYMMDD.
ShortStr<6> date_key() {
    platform::DosDate d = platform::clock().date();
    char s[6];
    put_two_digits(s, d.year - 1900);
    put_two_digits(s + 2, d.month);
    put_two_digits(s + 4, d.day);
    return ShortStr<6>(std::string_view(s, 6));
}

// A stored YYMMDD date shown as MM-DD-YY; characters missing from a short
// text stand as blanks, so the result keeps its eight columns.
ShortStr<8> date_key_to_text(std::string_view yymmdd) {
    auto ch = [&](std::size_t i) { return i <= yymmdd.size() ? yymmdd[i - 1] : ' '; };
    char s[8] = {ch(3), ch(4), '-', ch(5), ch(6), '-', ch(1), ch(2)};
    return ShortStr<8>(std::string_view(s, 8));
}

// ------------------------------------------------------ numbers and texts

// A 16-bit signed number in decimal.
ShortStr<8> int_text(int16_t n) {
    char buf[24];
    return ShortStr<8>(decimal(buf, n));
}

// A 16-bit unsigned number in decimal.
ShortStr<8> word_text(uint16_t n) {
    char buf[24];
    return ShortStr<8>(decimal(buf, n));
}

// A 32-bit number in decimal, cut to 8 characters.
ShortStr<8> long_text(int32_t n) {
    char buf[24];
    return ShortStr<8>(decimal(buf, n));
}

// The low 16 bits as four upper-case hexadecimal digits.
ShortStr<4> hex_word(uint32_t n) {
    static constexpr char digits[] = "0123456789ABCDEF";
    char s[4] = {digits[(n >> 12) & 15], digits[(n >> 8) & 15], digits[(n >> 4) & 15], digits[n & 15]};
    return ShortStr<4>(std::string_view(s, 4));
}

// A real number in fixed point with the given decimals (halves rounded
// away from zero), right-aligned in width columns; at most 20 characters.
ShortStr<20> real_text(double value, int width, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 20) decimals = 20;
    double scale = std::pow(10.0, decimals);
    if (std::fabs(value * scale) < 4503599627370496.0)  // 2^52: rounding is exact below it
        value = std::round(value * scale) / scale;
    value += 0.0;  // no "-0"
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string_view digits(buf, r.ec == std::errc() ? std::size_t(r.ptr - buf) : 0);
    ShortStr<20> out;
    for (int i = int(digits.size()); i < width && out.size() < 20; ++i) out += ' ';
    out += digits;
    return out;
}

// The value of the decimal digits in a text, every other character skipped
// (32-bit, wrapping as the board's arithmetic does).
int32_t digits_value(std::string_view text) {
    if (text.size() > 128) text = text.substr(0, 128);
    uint32_t v = 0;
    for (char c : text)
        if (c >= '0' && c <= '9') v = v * 10 + uint32_t(c - '0');
    return int32_t(v);
}

// The low 16 bits of digits_value, signed.
int16_t digits_int(std::string_view text) { return int16_t(uint16_t(uint32_t(digits_value(text)) & 0xFFFF)); }

// The low 16 bits of digits_value, unsigned.
uint16_t digits_word(std::string_view text) { return uint16_t(uint32_t(digits_value(text)) & 0xFFFF); }

// A number text with thousands separators; a final "k" and a leading minus
// sign stay outside the groups (1234567 gives 1,234,567, -1234 gives -1,234).
Str255 with_commas(std::string_view number_text) {
    Str255 s(number_text.substr(0, number_text.size() < 128 ? number_text.size() : 128));
    std::size_t first = (!s.empty() && s[0] == '-') ? 1 : 0;
    std::size_t n = s.size();
    if (n > 0 && s.back() == 'k') --n;
    while (n > first + 3) {
        n -= 3;
        s.insert(n, ",");
    }
    return s;
}

// An MBF single (4 bytes) as a real; exact.
double mbf_single_to_real(const uint8_t* bytes4) {
    if (bytes4[3] == 0) return 0.0;
    uint32_t mantissa = (uint32_t(bytes4[2] & 0x7F) << 16) | (uint32_t(bytes4[1]) << 8) | bytes4[0];
    double v = std::ldexp(1.0 + double(mantissa) / 8388608.0, int(bytes4[3]) - 129);
    return (bytes4[2] & 0x80) ? -v : v;
}

// An MBF single truncated toward zero; 0 when it is beyond the 32-bit range.
int32_t mbf_single_to_long(const uint8_t* bytes4) {
    double v = mbf_single_to_real(bytes4);
    if (v < -2147483646.0 || v > 2147483647.0) return 0;
    return int32_t(v);
}

// An MBF single as a whole number, at most 10 characters.
ShortStr<10> mbf_single_text(const uint8_t* bytes4) { return ShortStr<10>(real_text(mbf_single_to_real(bytes4), 0, 0)); }

// An MBF double (8 bytes) as a real, from the exponent and the five highest
// mantissa bytes (bytes 2 to 6); bytes 0 and 1 are ignored.
double mbf_double_to_real(const uint8_t* bytes8) {
    if (bytes8[7] == 0) return 0.0;
    uint64_t mantissa = (uint64_t(bytes8[6] & 0x7F) << 32) | (uint64_t(bytes8[5]) << 24) |
                        (uint64_t(bytes8[4]) << 16) | (uint64_t(bytes8[3]) << 8) | bytes8[2];
    double v = std::ldexp(1.0 + double(mantissa) / 549755813888.0, int(bytes8[7]) - 129);  // 2^39
    return (bytes8[6] & 0x80) ? -v : v;
}

// An MBF double truncated toward zero; values beyond the 32-bit range are
// held at its ends (-2147483648 and 2147483647).
int32_t mbf_double_to_long(const uint8_t* bytes8) {
    double v = mbf_double_to_real(bytes8);
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return int32_t(-2147483647 - 1);
    return int32_t(v);
}

// A byte count stored as an MBF double, in whole kilobytes followed by "k".
ShortStr<8> kbytes_text(const uint8_t* bytes8) {
    ShortStr<8> s = long_text(mbf_double_to_long(bytes8) / 1024);
    s += 'k';
    return s;
}

// The text filled with blanks and then cut to exactly width characters
// (the text is cut to 80 first; widths above 80 count as 80).
ShortStr<80> pad_to(std::string_view text, int width) {
    if (width > 80) width = 80;
    if (width < 0) width = 0;
    ShortStr<80> s(text);
    while (s.size() < std::size_t(width)) s += ' ';
    s.cut(std::size_t(width));
    return s;
}

// Replaces up to ten occurrences of old_text, searching from the start each
// time, so that a replacement that holds old_text is found again.
void replace_all(Str255& text, std::string_view old_text, std::string_view new_text) {
    ShortStr<128> from(old_text), to(new_text);
    if (from.empty()) return;
    for (int i = 0; i < 10; ++i) {
        std::size_t pos = text.view().find(from.view());
        if (pos == std::string_view::npos) return;
        text.erase(pos, from.size());
        text.insert(pos, to.view());
    }
}

// The 1-based position of the first c in the text, 0 when there is none.
int char_pos(char c, std::string_view text) {
    std::size_t pos = text.find(c);
    return pos == std::string_view::npos ? 0 : int(pos) + 1;
}

// True when the two 8-bit sets share a bit.
bool bits_any(uint8_t a, uint8_t b) { return (a & b) != 0; }

// True when the environment variable (name cut to 20) is "ON" in any case.
bool env_is_on(std::string_view name) {
    ShortStr<20> key(name);
    return platform::is_on(platform::env().get(key.view()));
}

// ------------------------------------------------------------ file names

// The name and extension of a drive or root path; relative paths come back
// unchanged (slashes made backslashes first).
ShortStr<50> strip_directory(std::string_view path) {
    ShortStr<50> s(path);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '/') s[i] = '\\';
    if ((s.size() <= 2 || s.at(2) == ':' || s.at(1) == '\\') && uint8_t(s.at(1)) >= uint8_t('A')) {
        std::size_t end = directory_end(s.view());
        return ShortStr<50>(s.view().substr(end));
    }
    return ShortStr<50>(path);
}

// The directory of a path, without a trailing backslash.
ShortStr<50> directory_part(std::string_view path) {
    ShortStr<50> s(path);
    ShortStr<50> dir(s.view().substr(0, directory_end(s.view())));
    if (!dir.empty() && is_separator(dir.back())) dir.cut(dir.size() - 1);
    return dir;
}

// The name of a path without its directory and extension.
ShortStr<50> base_name(std::string_view path) {
    ShortStr<50> s(path);
    std::string_view name = s.view().substr(directory_end(s.view()));
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return ShortStr<50>(name);
}

// A directory and a name joined by one backslash, upper-cased.  A
// directory the sysop gave as a host path (with "/" and neither "\" nor
// a drive letter) keeps the sysop's spelling: it is joined with "/", and
// nothing is upper-cased, so that reports show it as given.
ShortStr<50> make_path(std::string_view directory, std::string_view name) {
    ShortStr<50> dir(directory);
    ShortStr<50> n(name);
    std::string_view d = dir.view();
    bool host_path = d.find('/') != std::string_view::npos && d.find('\\') == std::string_view::npos &&
                     !(d.size() >= 2 && d[1] == ':');
    ShortStr<50> s = dir;
    if (dir.empty() || !is_separator(dir.back())) s += host_path ? '/' : '\\';
    s += n;
    if (!host_path) upper_case(s);
    return s;
}

// Three texts joined and upper-cased.
ShortStr<50> join_upper(std::string_view a, std::string_view b, std::string_view c) {
    ShortStr<50> s(a);
    s += b;
    s += c;
    upper_case(s);
    return s;
}

namespace {

// Matches pattern[p..] against name[n..]; the name's last position is its
// end mark.
bool match_from(std::string_view pattern, std::size_t p, std::string_view name, std::size_t n) {
    const std::size_t end_mark = name.size() - 1;
    while (true) {
        if (p == pattern.size()) return n == end_mark;
        char pc = pattern[p];
        if (pc == '*') {
            if (p + 1 == pattern.size()) return true;
            for (std::size_t i = n; i < end_mark; ++i)
                if (match_from(pattern, p + 1, name, i)) return true;
            return false;
        }
        if (n > end_mark) return false;
        if (pc == '?') {
            if (n == end_mark) return false;
        } else if (pc != name[n]) {
            return false;
        }
        ++p;
        ++n;
    }
}

}  // namespace

// The DOS wildcard match of a file name against a pattern of "?" and "*".
bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (!pattern.empty() && pattern[0] == '*') {
        if (pattern == "*.*") return true;
        if (pattern == "*.") {
            std::size_t dot = name.find('.');
            if (dot == std::string_view::npos || dot + 1 > 9) return true;
        }
    }
    ShortStr<13> n(name.substr(0, name.size() < 12 ? name.size() : 12));
    if (n.empty() || n.back() != ' ') n += ' ';
    upper_case(n);
    std::string_view pat = pattern.substr(0, pattern.size() < 13 ? pattern.size() : 13);
    return match_from(pat, 0, n.view(), 0);
}

// Creates or truncates a file and closes it at once.
void create_empty_file(std::string_view name) {
    ShortStr<64> n(name);
    int16_t handle = file_create(n.view());
    if (handle != -1) file_close(handle);
}

// ------------------------------------------------------------ heap strings

// Keeps a copy of the text on the heap in the reference, warning on the
// local screen when the heap runs low.
void savestr(HeapStr& ref, std::string_view text_in) {
    Str255 copy_of_text(text_in);  // the text may be the reference's own block
    std::string_view text = copy_of_text.view();
    free_str(ref);
    platform::Memory& mem = platform::memory();
    if (uint32_t(mem.heap_max_free()) < text.size() + 100) {
        stdout_write("OUT OF HEAP, savestr: [");
        stdout_write(text);
        stdout_writeln("]");
    }
    void* block = mem.heap_alloc(uint16_t(text.size() + 1));
    if (block == nullptr) run_time_error(rt_heap_overflow);
    char* copy = static_cast<char*>(block);
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    ref.text = copy;
    ref.length = uint8_t(text.size());
}

// Gives the reference's heap block back and empties it.
void free_str(HeapStr& ref) {
    if (ref.text != nullptr) platform::memory().heap_free(ref.text, uint16_t(ref.length + 1));
    ref.text = nullptr;
    ref.length = 0;
}

// Adds text to the end of a heap string (cut at 255).
void append_str(HeapStr& ref, std::string_view text) { savestr(ref, concat(ref.view(), text).view()); }
