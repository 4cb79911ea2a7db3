// The drop files of boards other than PCBoard.  Such a board leaves
// DOOR32.SYS, DOOR.SYS or DORINFOn.DEF (one value a line, CR LF or LF
// alone) where a PCBoard board leaves PCBOARD.SYS; the door finds it, fills
// the same caller and call records the rest of the door reads, gives what
// the file does not carry neutral values, and names the caller's line.
// Such a board has no PCBOARD.DAT and no users file for the door, and gets
// nothing written back: the door keeps its caller log in its own folder.
#include "board/other_drop_files.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "board/board_files.h"
#include "board/records.h"
#include "board/startup.h"
#include "platform/platform.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/utilities.h"

namespace {

constexpr std::size_t longest_name = 64;       // what the DOS file layer holds
constexpr std::size_t longest_directory = 50;  // what a system directory holds
constexpr std::size_t longest_line = 255;
constexpr uint16_t largest_file = 16384;       // every line the door reads, each at its longest
constexpr uint16_t cant_open_drop_file = 9990;
constexpr int most_lines = 38;                 // the last line read: DOOR.SYS's error-corrected switch

// What each format must hold, and the last line the door reads of it.
constexpr int door32_needed = 11, door32_last = 11;
constexpr int door_sys_needed = 31, door_sys_last = 38;
constexpr int dorinfo_needed = 12, dorinfo_last = 12;

// The neutral values of what a file does not carry.
constexpr std::string_view own_caller_log = "DRAWPICK.LOG";  // in the door's folder
constexpr std::string_view own_node_file = "DRAWPICK.NOD";   // in the door's folder
constexpr int32_t neutral_page_length = 23;
// DOOR32.SYS names the caller's line as this port's.
constexpr std::string_view line_port_variable = "COM1";
constexpr uint16_t line_port = 1;

// A number in decimal, whole (the run time's long_text keeps 8 characters).
ShortStr<20> figure(int64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return ShortStr<20>(std::string_view(buf, std::size_t(r.ptr - buf)));
}

// A letter in upper case.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Two names equal in any letter case.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// The last part of a path (after its last "\", "/" or drive colon).
std::string_view last_part(std::string_view path) {
    std::size_t end = path.find_last_of("\\/:");
    return end == std::string_view::npos ? path : path.substr(end + 1);
}

// The directory of a path, without the separator that ends it.
std::string_view directory_of(std::string_view path) {
    std::string_view dir = path.substr(0, path.size() - last_part(path).size());
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.remove_suffix(1);
    return dir;
}

// A file of a directory: the directory, a "\" unless it ends in one, and
// the name.
ShortStr<64> in_directory(std::string_view dir, std::string_view name) {
    ShortStr<64> path = dir;
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') path += '\\';
    path += name;
    return path;
}

// The lines of one drop file as read, and the first fault found in them.
struct DropLines {
    ShortStr<12> file;  // the file's name in the reports
    std::string_view line[most_lines];
    int count = 0;      // the lines the file has, counted up to the last one read
    ShortStr<100> fault;
};

// Notes a fault of the file, unless an earlier one stands.
void fault(DropLines& d, std::string_view text) {
    if (d.fault.empty()) d.fault = concat(d.file.view(), " ", text);
}

// Notes a fault of line n.
void line_fault(DropLines& d, int n, std::string_view text) { fault(d, concat("line ", int_text(int16_t(n)), text)); }

// Splits the file's bytes, without the Ctrl-Z a DOS editor may end it
// with, into lines ended by LF or CR LF (the last one may have no end), up
// to the last line read.
void split_lines(DropLines& d, std::string_view bytes, int last_read) {
    while (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);
    while (!bytes.empty() && d.count < last_read) {
        std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        d.line[d.count++] = line;
    }
}

// None of the file's lines is too long or holds control characters (what
// binary junk shows first), and it has the lines its format needs.
void check_lines(DropLines& d, int needed) {
    for (int n = 1; n <= d.count; ++n) {
        std::string_view line = d.line[n - 1];
        if (line.size() > longest_line) {
            line_fault(d, n, " is longer than 255 characters");
            return;
        }
        for (char c : line) {
            if (uint8_t(c) < 32 || uint8_t(c) == 127) {
                line_fault(d, n, " holds control characters");
                return;
            }
        }
    }
    if (d.count < needed)
        fault(d, concat("has ", int_text(int16_t(d.count)), " lines; ", int_text(int16_t(needed)), " are needed"));
}

// The file's lines split up to the last one read and checked against what
// its format needs; true when they hold no fault.
bool lines_ok(DropLines& d, std::string_view bytes, int needed, int last_read) {
    split_lines(d, bytes, last_read);
    check_lines(d, needed);
    return d.fault.empty();
}

// Line n (from 1) without the blanks around it; empty past the end.
std::string_view text(const DropLines& d, int n) {
    if (n > d.count) return {};
    std::string_view line = d.line[n - 1];
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    return line;
}

// The decimal number (a sign allowed) at the start of a text, held at the
// ends of the 32-bit range; false when there are no digits, or when the
// whole text must be the number and is not.
bool parse_number(std::string_view t, bool whole, int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    int64_t v = 0;
    std::size_t first_digit = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        v = std::min<int64_t>(v * 10 + (t[i] - '0'), int64_t(INT32_MAX) + 1);
        ++i;
    }
    if (i == first_digit || (whole && i != t.size())) return false;
    if (negative) v = -v;
    value = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    return true;
}

// Line n as a whole decimal number; one that is not is a fault (and 0).
int32_t number(DropLines& d, int n) {
    int32_t value = 0;
    if (!parse_number(text(d, n), true, value)) line_fault(d, n, " is not a number");
    return value;
}

// Line n says yes: its first character is Y (either case).
bool yes(const DropLines& d, int n) {
    std::string_view t = text(d, n);
    return !t.empty() && upper(t[0]) == 'Y';
}

// Line n as a COM port, "COM0" (a local call) to "COM8", with or without
// its colon; anything else is a fault.
uint16_t port(DropLines& d, int n) {
    std::string_view t = text(d, n);
    if (!t.empty() && t.back() == ':') t.remove_suffix(1);
    int32_t number = -1;
    bool com = t.size() >= 4 && same_name(t.substr(0, 3), "COM") && t[3] >= '0' && t[3] <= '9';
    if (!com || !parse_number(t.substr(3), true, number) || number > 8) {
        line_fault(d, n, " is not a port from COM0 to COM8");
        return 0;
    }
    return uint16_t(number);
}

// A first and a last name as one.
ShortStr<60> joined(std::string_view first, std::string_view last) {
    ShortStr<60> name = first;
    if (!first.empty() && !last.empty()) name += ' ';
    name += last;
    return name;
}

// What a drop file tells of the caller and the call, before it goes into
// the board's records; the defaults are the neutral values.
struct DropCaller {
    ShortStr<30> full_name;
    ShortStr<24> city;
    ShortStr<13> home_phone;
    ShortStr<13> data_phone;
    ShortStr<60> sysop_name;
    ShortStr<60> board_name;
    int32_t security = 0;
    int64_t seconds_left = 0;
    int32_t page_length = neutral_page_length;
    bool expert = false;
    char graphics = 'N';  // "Y" ANSI, "N" the door asks the terminal, "7" seven bits
    int32_t node = 0;
    int32_t record = 0;
    uint16_t port = 0;    // 0: a local call
    int32_t speed = 0;
    bool display = true;
    bool printer = false;
    bool page_bell = false;
    bool caller_alarm = false;
    bool error_corrected = false;
    ShortStr<24> line_setting;  // what the port is wired to; empty: what its COMn says
};

// DOOR32.SYS: the line (comm type and descriptor), the speed, the record
// number, the real name (the handle when it is empty), the security level,
// the minutes left, the emulation and the node.
void read_door32(DropLines& d, DropCaller& c) {
    int32_t comm_type = number(d, 1);
    int32_t descriptor = number(d, 2);
    c.speed = number(d, 3);
    c.record = number(d, 5);
    c.full_name = text(d, 6).empty() ? text(d, 7) : text(d, 6);
    c.security = number(d, 8);
    c.seconds_left = int64_t(number(d, 9)) * 60;
    int32_t emulation = number(d, 10);
    c.node = number(d, 11);
    if (!d.fault.empty()) return;
    if (c.full_name.empty()) return line_fault(d, 6, " names no caller");
    if (comm_type < 0 || comm_type > 2)
        return line_fault(d, 1, concat(": comm type ", figure(comm_type), " is out of range (0 to 2)"));
    // ANSI, RIP and the maximum take ANSI; for ASCII and Avatar the door asks.
    c.graphics = (emulation == 1 || emulation == 3 || emulation == 4) ? 'Y' : 'N';
    if (comm_type == 0) return;

    c.port = line_port;
    std::optional<std::string_view> own = platform::env().get(line_port_variable);
    if (own && !own->empty()) return;  // the sysop's own setting of the port wins
    // A board that passes the caller on standard input and output, or on a
    // local TCP port, writes no descriptor at all.
    if (descriptor == -1)
        return line_fault(d, 2, ": handle -1 names no line; set COM1=stdio or COM1=tcp:HOST:PORT");
    // Telnet is spoken on a socket; a serial line is a tty or a socket.
    platform::DescriptorKind kind = platform::process().inherited_descriptor_kind(descriptor);
    if (kind == platform::DescriptorKind::closed)
        return line_fault(d, 2, concat(": descriptor ", figure(descriptor), " is not open"));
    if (comm_type == 2 && kind != platform::DescriptorKind::socket)
        return line_fault(d, 2, concat(": descriptor ", figure(descriptor), " is not a socket (comm type 2)"));
    if (kind != platform::DescriptorKind::socket && kind != platform::DescriptorKind::terminal)
        return line_fault(d, 2,
                          concat(": descriptor ", figure(descriptor), " is neither a terminal nor a socket (comm type 1)"));
    c.line_setting = concat(comm_type == 2 ? "telnet:fd:" : "fd:", figure(descriptor));
}

// The graphics of DOOR.SYS line 20: GR and RIP take ANSI, 7E seven bits,
// and for NG (or anything else) the door asks the terminal.
char door_sys_graphics(std::string_view t) {
    if (same_name(t, "GR") || same_name(t, "RIP")) return 'Y';
    if (same_name(t, "7E")) return '7';
    return 'N';
}

// DOOR.SYS: the port, the speed, the node, the four switches, the name,
// city and phones, the security level, the seconds left (the minutes left
// must be a number as well), graphics, page length, expert mode, the record
// number; in the long form also the sysop's name and the error-corrected
// switch.  Line 14, the caller's password, is never taken.
void read_door_sys(DropLines& d, DropCaller& c) {
    c.port = port(d, 1);
    c.speed = number(d, 2);
    c.node = number(d, 4);
    c.display = yes(d, 6);
    c.printer = yes(d, 7);
    c.page_bell = yes(d, 8);
    c.caller_alarm = yes(d, 9);
    c.full_name = text(d, 10);
    c.city = text(d, 11);
    c.home_phone = text(d, 12);
    c.data_phone = text(d, 13);
    c.security = number(d, 15);
    c.seconds_left = number(d, 18);
    number(d, 19);
    c.graphics = door_sys_graphics(text(d, 20));
    c.page_length = number(d, 21);
    c.expert = yes(d, 22);
    c.record = number(d, 26);
    c.sysop_name = text(d, 35);
    c.error_corrected = yes(d, 38);
    if (d.fault.empty() && c.full_name.empty()) line_fault(d, 10, " names no caller");
}

// DORINFOn.DEF: the board's and the sysop's names, the port, the speed
// that begins line 5, the caller's names and city, graphics, the security
// level and the minutes left; the node is the n of the file's name.
void read_dorinfo(DropLines& d, DropCaller& c, char node_digit) {
    c.board_name = text(d, 1);
    c.sysop_name = joined(text(d, 2), text(d, 3));
    c.port = port(d, 4);
    if (!parse_number(text(d, 5), false, c.speed)) line_fault(d, 5, " does not begin with a speed");
    c.full_name = joined(text(d, 7), text(d, 8));
    c.city = text(d, 9);
    int32_t graphics = number(d, 10);
    c.graphics = (graphics == 1 || graphics == 3) ? 'Y' : 'N';  // ANSI, ANSI and Avatar
    c.security = number(d, 11);
    c.seconds_left = int64_t(number(d, 12)) * 60;
    c.node = node_digit - '0';
    if (d.fault.empty() && c.full_name.empty()) line_fault(d, 7, " names no caller");
}

// A two-character switch: "-1" on, " 0" off.
void put_switch(char (&f)[2], bool on) { std::memcpy(f, on ? "-1" : " 0", 2); }

// Puts what the drop file told into the records the rest of the door
// reads, with neutral values for the rest, and names the caller's line.
void fill_records(const DropCaller& c) {
    BoardData& b = board();
    b.pcboard_files = false;
    b.pcb_bytes_read = 0;
    b.pcb_extra_bytes = 0;
    bool local = c.port == 0;
    ShortStr<8> speed = local ? ShortStr<8>("Local") : ShortStr<8>(figure(c.speed));

    PcbSys& p = b.pcb;
    std::memset(&p, ' ', sizeof p);
    put_switch(p.display, c.display);
    put_switch(p.printer, c.printer);
    put_switch(p.page_bell, c.page_bell);
    put_switch(p.caller_alarm, c.caller_alarm);
    p.sysop_flag = ' ';
    put_switch(p.error_corrected, c.error_corrected);
    p.graphics = c.graphics;
    put_padded(p.port_speed, speed, sizeof p.port_speed);
    put_padded(p.connect_speed, speed, sizeof p.connect_speed);
    uint16_t record = uint16_t(std::clamp<int32_t>(c.record, 0, 65535));
    p.user_record[0] = uint8_t(record & 0xFF);
    p.user_record[1] = uint8_t(record >> 8);
    std::string_view first_name = c.full_name.view().substr(0, c.full_name.view().find(' '));
    put_padded(p.first_name, first_name, sizeof p.first_name);
    p.logon_minute = minutes_since_midnight();
    p.add_minutes = 0;
    put_padded(p.logon_time, time_text(), sizeof p.logon_time);
    // The allowance ends at the last minute boundary within the time left.
    int64_t allowed = (seconds_since_midnight() % 60 + c.seconds_left) / 60;
    p.time_allowed = int16_t(std::clamp<int64_t>(allowed, 0, INT16_MAX));
    p.download_k = 0;
    p.conference = 0;
    p.conference_add = 0;
    p.credit_minutes = 0;
    put_padded(p.full_name, c.full_name, sizeof p.full_name);
    p.minutes_left = p.time_allowed;
    p.conference16 = 0;

    UserRecord& u = b.user;
    std::memset(&u, 0, sizeof u);
    put_padded(u.name, c.full_name, sizeof u.name);
    put_padded(u.city, c.city, sizeof u.city);
    put_padded(u.password, "", sizeof u.password);
    put_padded(u.data_phone, c.data_phone, sizeof u.data_phone);
    put_padded(u.home_phone, c.home_phone, sizeof u.home_phone);
    put_padded(u.last_date_on, "", sizeof u.last_date_on);
    put_padded(u.last_time_on, "", sizeof u.last_time_on);
    u.expert = c.expert ? 'Y' : 'N';
    u.security = uint8_t(std::clamp<int32_t>(c.security, 0, 255));
    u.page_length = uint8_t(std::clamp<int32_t>(c.page_length, 0, 255));
    put_padded(u.comment1, "", sizeof u.comment1);
    put_padded(u.comment2, "", sizeof u.comment2);
    put_padded(u.expiry_date, "", sizeof u.expiry_date);

    b.local_login = local;
    b.connect_text = speed;
    b.ansi_mode = c.graphics == 'Y';
    b.seven_bit = c.graphics == '7';
    b.caller_first_name = first_name.substr(0, sizeof p.first_name);
    b.caller_full_name = c.full_name;
    b.language_ext.clear();
    b.security_level = u.security;
    b.current_conference = 0;
    b.highest_conference = 0;

    BoardConfig& f = b.config;
    f = BoardConfig{};
    savestr(f.sysop_name, c.sysop_name);
    savestr(f.users_file, "");
    savestr(f.caller_log, own_caller_log);
    savestr(f.file_security_list, "");
    // The nodes of this door on such a board keep a node file of the door's
    // own beside it, so that the sysop sees them all.
    f.multi_node = c.node > 0;
    savestr(f.node_status_file, c.node > 0 ? own_node_file : std::string_view());
    savestr(f.logoff_display_file, "");
    savestr(f.offhook_command, "");
    savestr(f.node_number, figure(std::clamp<int32_t>(c.node, 0, 65535)));
    savestr(f.board_name, c.board_name);
    for (HeapStr& key_text : f.function_key_texts) savestr(key_text, "");
    f.archive_ext = ".ZIP";

    f.com_port = c.port;
    f.cts_ignored = false;
    if (!c.line_setting.empty()) platform::env().set(line_port_variable, c.line_setting);
}

// The node a drop file names (DOOR32.SYS line 11, DOOR.SYS line 4, the n
// of DORINFOn.DEF), read on its own so that a fault elsewhere in the file
// does not lose it; -1 when the file names none.
int32_t named_node(const DropLines& d, DropFormat format) {
    int32_t node = -1;
    switch (format) {
        case DropFormat::door32_sys:
            if (!parse_number(text(d, 11), true, node)) node = -1;
            break;
        case DropFormat::door_sys:
            if (!parse_number(text(d, 4), true, node)) node = -1;
            break;
        case DropFormat::dorinfo_def: node = d.file[7] - '0'; break;
        default: break;
    }
    return node < 0 ? -1 : std::min<int32_t>(node, 65535);
}

}  // namespace

// The format a drop file's own name gives, in any letter case.
DropFormat drop_format_of(std::string_view name) {
    std::string_view part = last_part(name);
    if (same_name(part, "PCBOARD.SYS")) return DropFormat::pcboard_sys;
    if (same_name(part, "DOOR32.SYS")) return DropFormat::door32_sys;
    if (same_name(part, "DOOR.SYS")) return DropFormat::door_sys;
    if (part.size() == 12 && same_name(part.substr(0, 7), "DORINFO") && part[7] >= '0' && part[7] <= '9' &&
        same_name(part.substr(8), ".DEF"))
        return DropFormat::dorinfo_def;
    return DropFormat::none;
}

// Finds the drop file of the call.  A second word that names a drop file
// is that file (and its directory the system directory; a named
// PCBOARD.SYS is read as in its directory).  In a directory PCBOARD.SYS
// comes first; without it DOOR32.SYS, DOOR.SYS, then DORINFO1.DEF to
// DORINFO9.DEF and DORINFO0.DEF, each in any letter case.
ShortStr<64> find_other_drop_file() {
    StartState& s = start_state();
    std::string_view word = platform::process().arg(2);
    DropFormat named = drop_format_of(word);
    if (named == DropFormat::pcboard_sys) {
        s.system_dir = directory_of(word);
        s.door_bat_name = make_path(s.system_dir, "$DOOR.BAT");
        s.pcboard_sys_name = make_path(s.system_dir, "PCBOARD.SYS");
        return {};
    }
    if (named != DropFormat::none) {
        std::string_view dir = directory_of(word);
        if (word.size() > longest_name || dir.size() > longest_directory)
            error_exit("Drop file name too long: at most 64 characters, its directory at most 50");
        s.system_dir = dir.empty() ? std::string_view(".") : dir;
        return ShortStr<64>(word);
    }

    if (file_exists(s.pcboard_sys_name)) return {};
    for (std::string_view name : {"DOOR32.SYS", "DOOR.SYS"}) {
        ShortStr<64> path = in_directory(s.system_dir, name);
        if (file_exists(path)) return path;
    }
    for (char digit : std::string_view("1234567890")) {
        char name[] = "DORINFO0.DEF";
        name[7] = digit;
        ShortStr<64> path = in_directory(s.system_dir, name);
        if (file_exists(path)) return path;
    }
    return {};
}

// Reads the drop file whole (as far as the door reads it) and fills the
// board's records from it; a fault is fatal.  The buffer is cleared before
// it is given back, so that a DOOR.SYS password is not kept even there.
void read_other_drop_file(std::string_view name) {
    int16_t handle = open_or_fail(name, 0, cant_open_drop_file);
    DosBlock block;
    dos_getmem(block, largest_file);
    int32_t got = file_read(handle, block.bytes(), largest_file);
    file_close(handle);
    std::string_view bytes(reinterpret_cast<const char*>(block.bytes()), std::size_t(got > 0 ? got : 0));
    ShortStr<100> fault = fill_from_drop_file(name, bytes);
    std::memset(block.bytes(), 0, largest_file);
    dos_freemem(block);
    if (!fault.empty()) error_exit(fault);
}

// Fills the board's records from a drop file's bytes, by the format its
// name gives; the first fault's message, or empty.  A file with a fault
// leaves only the node it names, for the fatal report's header.
ShortStr<100> fill_from_drop_file(std::string_view name, std::string_view bytes) {
    DropLines d;
    d.file = last_part(name);
    upper_case(d.file);
    DropCaller c;
    DropFormat format = drop_format_of(name);
    switch (format) {
        case DropFormat::door32_sys:
            if (lines_ok(d, bytes, door32_needed, door32_last)) read_door32(d, c);
            break;
        case DropFormat::door_sys:
            if (lines_ok(d, bytes, door_sys_needed, door_sys_last)) read_door_sys(d, c);
            break;
        case DropFormat::dorinfo_def:
            if (lines_ok(d, bytes, dorinfo_needed, dorinfo_last)) read_dorinfo(d, c, d.file[7]);
            break;
        default: fault(d, "is not a drop file the door reads"); break;
    }
    if (d.fault.empty()) {
        fill_records(c);
    } else if (int32_t node = named_node(d, format); node >= 0) {
        savestr(board().config.node_number, figure(node));
    }
    return d.fault;
}
