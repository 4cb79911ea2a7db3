// make-pcboard-sys: writes the drop file PCBOARD.SYS that the board leaves
// for a door, for one caller of a users file, so that the door can be run
// by hand (or from a test) as the board would run it.
//
//   make-pcboard-sys --users FILE --out FILE [--record N] [--time MINUTES]
//                    [--graphics Y|N|7] [--connect SPEED] [--port SPEED]
//                    [--logon HH:MM] [--size BYTES] [--sysop-flag C]
//   make-pcboard-sys --help, make-pcboard-sys --version
//
// The caller's name comes from the record; the record's city is printed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "board/records.h"
#include "runtime/program_info.h"

namespace {

// Turns a command line and one record of a users file into a drop file of a chosen size. parse
// fills an Options from pairs of option and value; main then reads the record, fills a blank
// PcbSys from both and writes it, cut or padded to the size asked for. A wrong command line ends
// in usage with exit code 2, and a file that fails ends main with 1. The output file is opened
// last, so an earlier failure leaves an existing drop file as it was.
struct Options {
    std::string users;
    std::string out;
    long record = 1;
    long time_allowed = 60;
    char graphics = 'Y';
    // Both speeds stay text and are not checked as numbers; the drop file has five characters for
    // each.
    std::string connect = "28800";
    std::string port = "38400";
    std::string logon;  // HH:MM; now when empty
    // The bytes written, whatever the size of PcbSys: fewer cut off its end, more add blanks.
    long size = 144;
    char sysop_flag = ' ';
};

// The defaults and ranges named here repeat those in Options and parse, so change them together.
constexpr char help_text[] =
    "Usage: make-pcboard-sys --users FILE --out FILE [--record N] [--time MINUTES]\n"
    "                        [--graphics Y|N|7] [--connect SPEED] [--port SPEED]\n"
    "                        [--logon HH:MM] [--size BYTES] [--sysop-flag C]\n"
    "       make-pcboard-sys --help | --version\n"
    "\n"
    "Writes the drop file PCBOARD.SYS that a board leaves for a door, for one\n"
    "caller of the board's users file, so that DRAWPICK can be started by hand\n"
    "(or by a test) as the board starts it for a caller.\n"
    "\n"
    "  --users FILE      the board's users file (400-byte records)\n"
    "  --out FILE        the drop file to write, as a rule SYSTEM_DIR/PCBOARD.SYS\n"
    "  --record N        the caller's record, from 1 (default 1)\n"
    "  --time MINUTES    the time allowed for the call (default 60)\n"
    "  --graphics Y|N|7  Y ANSI, N none (the door asks the terminal), 7 seven bits\n"
    "                    (default Y)\n"
    "  --connect SPEED   the connect speed text (default 28800)\n"
    "  --port SPEED      the port speed text (default 38400)\n"
    "  --logon HH:MM     the logon time (default now)\n"
    "  --size BYTES      the file's size (default 144; more bytes are blanks)\n"
    "  --sysop-flag C    the sysop flag character (default a blank)\n"
    "\n"
    "The caller's name comes from the record; a line on standard output names\n"
    "the file, the caller and the city.  Exit codes: 0 written, 1 a file could\n"
    "not be read or written, 2 a wrong command line.\n"
    "More: man make-pcboard-sys.\n";

// The usage text, and exit code 2.
[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "make-pcboard-sys: %s\n"
                 "usage: make-pcboard-sys --users FILE --out FILE [--record N] [--time MINUTES]\n"
                 "       [--graphics Y|N|7] [--connect SPEED] [--port SPEED] [--logon HH:MM]\n"
                 "       [--size BYTES] [--sysop-flag C]\n",
                 why);
    // Never returns, so callers need no value or error path after a failed check.
    std::exit(2);
}

// A whole decimal number within [low, high], or the usage text.
long number(const char* text, long low, long high, const char* what) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // An empty text fails on its first character and "12x" on what strtol left unread. A number
    // too big for a long comes back as the largest long, which is above the limits used here.
    if (!*text || *end || v < low || v > high) usage(what);
    return v;
}

// Copies text into a fixed-width field, cut to the width, padded with blanks.
void put(char* field, const std::string& text, std::size_t width) {
    // No zero byte is added: "300" in a field of 5 becomes "300" and two blanks.
    for (std::size_t i = 0; i < width; ++i) field[i] = i < text.size() ? text[i] : ' ';
}

// A fixed-width field without its trailing blanks and zero bytes.
std::string trimmed(const char* field, std::size_t width) {
    // Built with the width given, as a full field has no zero byte to end it.
    std::string s(field, width);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Tested before the value is read, so an option at the end of the line is reported instead
        // of reading past the arguments.
        if (i + 1 >= argc) usage(("missing value after " + a).c_str());
        // Steps over the value, so the loop sees options only. A value is taken as it stands, even
        // if it begins with dashes, and an option given twice keeps the last one.
        const char* v = argv[++i];
        if (a == "--users") o.users = v;
        else if (a == "--out") o.out = v;
        else if (a == "--record") o.record = number(v, 1, 65535, "--record takes 1 to 65535");
        else if (a == "--time") o.time_allowed = number(v, 0, 32767, "--time takes 0 to 32767 minutes");
        else if (a == "--graphics") {
            // The length is tested first because strchr also finds the ending zero byte, so an
            // empty value would pass as a match. Small letters are refused.
            if (std::strlen(v) != 1 || !std::strchr("YN7", v[0])) usage("--graphics takes Y, N or 7");
            o.graphics = v[0];
        } else if (a == "--connect") o.connect = v;
        else if (a == "--port") o.port = v;
        else if (a == "--logon") {
            // Checks the shape only; main tests the hour and the minute once they are numbers.
            if (std::strlen(v) != 5 || v[2] != ':') usage("--logon takes HH:MM");
            o.logon = v;
        } else if (a == "--size") o.size = number(v, 1, 65535, "--size takes 1 to 65535 bytes");
        else if (a == "--sysop-flag") {
            if (std::strlen(v) != 1) usage("--sysop-flag takes one character");
            o.sysop_flag = v[0];
        } else usage(("unknown option " + a).c_str());
    }
    // An empty value counts as not given.
    if (o.users.empty() || o.out.empty()) usage("--users and --out are required");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before parse, which would take a lone --help for an option with its value missing.
    if (int code = answer_help_or_version(argc, argv, "make-pcboard-sys", help_text); code != not_answered)
        return code;
    Options o = parse(argc, argv);

    UserRecord user{};
    FILE* users = std::fopen(o.users.c_str(), "rb");
    if (!users) {
        std::perror(o.users.c_str());
        return 1;
    }
    // Records count from 1, so with 400-byte records number 3 starts at byte 800. Seeking past the
    // end of a file can succeed; it is the read of one whole record that shows whether it exists.
    bool found = std::fseek(users, (o.record - 1) * long(sizeof user), SEEK_SET) == 0 &&
                 std::fread(&user, sizeof user, 1, users) == 1;
    std::fclose(users);
    if (!found) {
        std::fprintf(stderr, "make-pcboard-sys: %s has no record %ld\n", o.users.c_str(), o.record);
        return 1;
    }
    std::string name = trimmed(user.name, sizeof user.name);
    std::string city = trimmed(user.city, sizeof user.city);
    // Without a blank find gives npos and the whole name is taken: "GUEST CALLER" gives "GUEST",
    // "SYSOP" stays "SYSOP".
    std::string first = name.substr(0, name.find(' '));

    int hour = 0, minute = 0;
    if (o.logon.empty()) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        hour = local.tm_hour;
        minute = local.tm_min;
    } else {
        // atoi reads decimal, so "09" is 9 and not a faulty octal number.
        hour = std::atoi(o.logon.substr(0, 2).c_str());
        minute = std::atoi(o.logon.substr(3, 2).c_str());
        if (hour > 23 || minute > 59) usage("--logon takes HH:MM");
    }
    char logon_text[6];
    // Five characters and the zero byte fill the buffer exactly, which holds because hour and
    // minute are within two digits by now.
    std::snprintf(logon_text, sizeof logon_text, "%02d:%02d", hour, minute);

    PcbSys p;
    // Blanks, not zeros, are the filler for whatever is not set below. The 16-bit numbers
    // therefore have to be set even when they are 0: two blanks would read as 8224.
    std::memset(&p, ' ', sizeof p);
    // The switches are two-character texts, "-1" for on and " 0" for off, not binary numbers.
    put(p.display, "-1", 2);
    put(p.printer, " 0", 2);
    put(p.page_bell, " 0", 2);
    put(p.caller_alarm, "-1", 2);
    p.sysop_flag = o.sysop_flag;
    put(p.error_corrected, "-1", 2);
    p.graphics = o.graphics;
    put(p.port_speed, o.port, 5);
    put(p.connect_speed, o.connect, 5);
    // Low byte first: record 300 is stored as 2C 01 in hex. The limit of 65535 in parse keeps it
    // within two bytes.
    p.user_record[0] = uint8_t(o.record & 0xFF);
    p.user_record[1] = uint8_t(o.record >> 8);
    put(p.first_name, first, sizeof p.first_name);
    // Minutes since midnight: 14:05 gives 845, and the highest, 1439, fits easily.
    p.logon_minute = int16_t(hour * 60 + minute);
    p.add_minutes = 0;
    put(p.logon_time, logon_text, 5);
    p.time_allowed = int16_t(o.time_allowed);
    p.download_k = 2048;
    p.conference = 0;
    p.conference_add = 0;
    p.credit_minutes = 0;
    put(p.language, "", sizeof p.language);
    put(p.full_name, name, sizeof p.full_name);
    // Equal to the time allowed, as none of the call is used up yet.
    p.minutes_left = int16_t(o.time_allowed);
    p.conference16 = 0;

    std::vector<char> bytes(std::size_t(o.size), ' ');
    // The smaller of the two sizes keeps the copy inside both the record and the buffer.
    std::memcpy(bytes.data(), &p, std::min(sizeof p, bytes.size()));
    FILE* out = std::fopen(o.out.c_str(), "wb");
    if (!out) {
        std::perror(o.out.c_str());
        return 1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose stands first so that it runs even after a failed write. Its result counts too,
    // because buffered bytes may reach the disk only then.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "make-pcboard-sys: could not write %s\n", o.out.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes for %s of %s (record %ld, %ld minutes, graphics %c)\n", o.out.c_str(),
                bytes.size(), name.c_str(), city.empty() ? "?" : city.c_str(), o.record, o.time_allowed,
                o.graphics);
    return 0;
}
