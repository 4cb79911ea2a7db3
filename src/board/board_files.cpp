// The board's view of the call: PCBOARD.SYS, PCBOARD.DAT and the caller's
// record in the users file, read at start and written back at the end, and
// the small field and character routines that go with them.
#include "board/board_files.h"

#include <cstring>

#include "board/board_reader.h"
#include "board/records.h"
#include "board/startup.h"
#include "platform/platform.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/message_slots.h"
#include "runtime/utilities.h"

namespace {

// The new drop file is written in full under this name beside the old one,
// then takes the old one's place in one step.
constexpr std::string_view new_drop_file = "PCBOARD.$$$";

// Lines of PCBOARD.DAT that are passed over (read as trimmed text).
struct LineRange {
    int first, last;
};
constexpr LineRange skipped_lines[] = {
    {3, 3},     {9, 24},    {43, 45},   {48, 48},   {50, 51},   {59, 59},   {62, 64},
    {70, 70},   {73, 73},   {79, 80},   {83, 83},   {85, 85},   {88, 88},   {95, 95},
    {117, 117}, {121, 148}, {151, 171}, {175, 176}, {178, 179}, {181, 181},
};
constexpr int last_line_before_14_5 = 150;
constexpr int last_line_of_14_5 = 183;

// True for a line the door passes over.
bool is_skipped(int line) {
    for (const LineRange& r : skipped_lines)
        if (line >= r.first && line <= r.last) return true;
    return false;
}

// The 16-bit number in the drop file's user-record field.
uint16_t user_record_number() {
    const PcbSys& p = board().pcb;
    return static_cast<uint16_t>(p.user_record[0] | (p.user_record[1] << 8));
}

// The user-record field holds two blanks: no record to read or write.
bool no_user_record() {
    const PcbSys& p = board().pcb;
    return p.user_record[0] == ' ' && p.user_record[1] == ' ';
}

// A text field of a record, right-trimmed, as a short text.
template <std::size_t N, std::size_t W>
ShortStr<N> trimmed_field(const char (&f)[W]) {
    ShortStr<N> out = field(f);
    trim_right(out);
    return out;
}

// The drop file's bytes as the door hands them back: as many of the
// record's as came, then the bytes held after it.  False when a write came
// back short (a full disk).
bool write_drop_file_head(int16_t target) {
    const BoardData& b = board();
    if (b.pcb_bytes_read > 0) {
        file_write(target, &b.pcb, b.pcb_bytes_read);
        if (file_layer().short_write) return false;
    }
    if (b.pcb_extra_bytes > 0) {
        file_write(target, b.pcb_extra, b.pcb_extra_bytes);
        if (file_layer().short_write) return false;
    }
    return true;
}

// True when the old drop file goes on past the 1144 bytes the door holds.
bool drop_file_has_tail() {
    const BoardData& b = board();
    return b.pcb_extra_bytes == sizeof b.pcb_extra;
}

// What follows the first 1144 bytes of the old drop file (beyond what the
// door keeps in memory) is copied to the new one unchanged.  False when
// the new file could not take it all.
bool copy_drop_file_tail(int16_t old, int16_t target) {
    if (!drop_file_has_tail()) return true;
    file_seek(old, int32_t(sizeof(PcbSys) + sizeof board().pcb_extra), 0);
    uint8_t block[512];
    for (;;) {
        int32_t got = file_read(old, block, sizeof block);
        if (got == 0) return true;
        if (got < 0) return false;
        file_write(target, block, static_cast<uint16_t>(got));
        if (file_layer().short_write) return false;
    }
}

// The new drop file written whole beside the old one, then put in its
// place in one step.  False, with no new file left behind, when the
// directory takes no new file, the disk cannot hold it, or it cannot
// stand where the old one stands as the old one did.
bool replace_drop_file(int16_t old) {
    const StartState& s = start_state();
    ShortStr<50> fresh = make_path(s.system_dir, new_drop_file);
    int16_t handle = file_create_quietly(fresh);
    if (handle == -1) return false;
    bool whole = write_drop_file_head(handle) && copy_drop_file_tail(old, handle);
    file_close(handle);
    if (whole && !platform::dos().replace(fresh, s.pcboard_sys_name).carry) return true;
    file_delete(fresh);
    return false;
}

// The old drop file rewritten in place, whole, then committed to the disk;
// the bytes past the door's 1144 stay where they are.  A short write is
// fatal here.
void rewrite_drop_file(int16_t old) {
    const BoardData& b = board();
    file_seek(old, 0, 0);
    if (b.pcb_bytes_read > 0) write_checked(old, &b.pcb, b.pcb_bytes_read);
    if (b.pcb_extra_bytes > 0) write_checked(old, b.pcb_extra, b.pcb_extra_bytes);
    if (!drop_file_has_tail()) file_write(old, nullptr, 0);  // the end of the file where the door's bytes end
    file_commit(old);
}

}  // namespace

// Reads the drop file and makes sure a caller is logged in; derives the
// caller's names, the connection and the graphics from it.
void read_pcboard_sys() {
    BoardData& b = board();
    StartState& s = start_state();
    // A new drop file a door was killed in the middle of writing.
    file_delete(make_path(s.system_dir, new_drop_file));
    std::memset(&b.pcb, 0, sizeof b.pcb);
    int16_t handle = open_or_fail(s.pcboard_sys_name, 0, 9990);
    int32_t got = file_read(handle, &b.pcb, sizeof b.pcb);
    b.pcb_bytes_read = got > 0 ? static_cast<uint16_t>(got) : 0;
    got = file_read(handle, b.pcb_extra, sizeof b.pcb_extra);
    b.pcb_extra_bytes = got > 0 ? static_cast<uint16_t>(got) : 0;
    file_close(handle);

    PcbSys& p = b.pcb;
    bool nobody = static_cast<uint8_t>(p.full_name[0]) <= ' ' ||
                  (p.user_record[0] == ' ' && p.user_record[1] == ' ') ||
                  (p.user_record[0] == '-' && p.user_record[1] == '1');
    if (nobody) {
        if (s.run_mode == '-' || s.run_mode == 'N' || s.run_mode == 'R') file_delete(s.door_bat_name);
        macro_slots().p6w = user_record_number();
        error_exit("Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
    }

    b.local_login = p.connect_speed[0] == 'L';
    b.connect_text = trimmed_field<8>(p.connect_speed);
    b.ansi_mode = p.graphics == 'Y';
    b.seven_bit = p.graphics == '7';
    b.caller_first_name = trimmed_field<20>(p.first_name);
    b.language_ext = trimmed_field<4>(p.language);
}

// Reads the board's configuration, line by line in the board's order,
// taking the lines the door uses and passing over the rest.
void read_pcboard_dat() {
    BoardData& b = board();
    BoardConfig& c = b.config;
    ShortStr<50> name = make_path(start_state().system_dir, "PCBOARD.DAT");
    if (!reader_open(name)) cant_open(108);

    Str255 release = reader_trimmed();
    if (!(release.at(21) == '1' && release.at(22) == '4'))
        stdout_writeln("Warning: not tested with this version of PCBoard!");
    c.release_14_5 = release.at(24) >= '5';

    ShortStr<4> colour_first;
    ShortStr<10> colour_second;
    int last = c.release_14_5 ? last_line_of_14_5 : last_line_before_14_5;
    for (int line = 2; line <= last; ++line) {
        switch (line) {
        case 2: reader_heap_text(c.sysop_name); break;
        case 5: c.local_graphics = reader_flag(); break;
        case 29: reader_heap_text(c.users_file); break;
        case 30: reader_heap_text(c.caller_log); break;
        case 33: reader_heap_text(c.file_security_list); break;
        case 41: {
            Str255 text = reader_line(254);
            for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
                if (text.view().substr(i, 4) == ".DAT") {
                    text[i + 1] = text[i + 2] = text[i + 3] = 'X';
                    break;
                }
            }
            savestr(c.node_status_file, text);
            break;
        }
        case 47: reader_heap_text(c.logoff_display_file); break;
        case 52: {
            // The last of three passed-over lines; "COM" and a digit, or NONE.
            Str255 port = reader_trimmed();
            char d = port.at(4);
            c.com_port = (d >= '0' && d <= '9') ? uint16_t(d - '0') : 0;
            break;
        }
        case 56: reader_heap_text(c.offhook_command); break;
        case 57: c.cts_ignored = reader_flag(); break;
        case 61: c.offhook_after_drop = reader_flag(); break;
        case 66:
        case 67: reader_trimmed(); break;
        case 71: c.accept_all_chars = reader_flag(); break;
        case 78: c.sysop_flag_x = reader_flag(); break;
        case 81: c.honour_expiry = reader_flag(); break;
        case 89: c.idle_limit_minutes = reader_number(); break;
        case 90: c.multi_node = reader_flag(); break;
        case 91: reader_heap_text(c.node_number); break;
        case 93: c.request_check_seconds = reader_number(); break;
        case 94: reader_heap_text(c.board_name); break;
        case 96: {
            Str255 ext = reader_line(4);
            c.archive_ext = (ext.empty() || ext == "\x1A") ? std::string_view(".ZIP") : ext.view();
            break;
        }
        case 108:
            reader_line(255);
            b.highest_conference = 0;
            break;
        case 110: colour_second = reader_line(10); break;
        case 111: {
            colour_first = reader_line(4);
            ShortStr<12> colour;
            colour = colour_first == "1" ? std::string_view("0;1") : colour_first.view();
            colour += ";";
            colour += colour_second.view();
            c.default_colour = colour;
            break;
        }
        case 112: c.event_scheduled = reader_flag(); break;
        case 113: c.event_time = reader_trimmed(); break;
        case 114: c.event_margin = reader_number(); break;
        case 116: c.no_event_reduction = reader_flag(); break;
        case 119: c.printer_port = reader_number(); break;
        default:
            if (line >= 97 && line <= 106) {
                reader_heap_text(c.function_key_texts[line - 97]);
            } else if (is_skipped(line)) {
                reader_skip();
            } else {
                reader_line(255);  // read and not used
            }
        }
    }
    reader_close();
    if (c.multi_node) append_str(c.caller_log, c.node_number);
}

// Reads the caller's record from the users file and derives the security
// level, the conference and the caller's full name.
void load_user() {
    BoardData& b = board();
    if (!no_user_record())
        read_record(b.config.users_file, uint16_t(user_record_number() - 1), &b.user, sizeof b.user);

    const UserRecord& u = b.user;
    bool expired = b.config.honour_expiry && u.expiry_date[0] != '0' && field(u.expiry_date) < date_key().view();
    b.security_level = expired ? u.expired_security : u.security;
    b.current_conference =
        (u.last_conference != 0 && u.last_conference != 255) ? u.last_conference : int16_t(u.conference16);
    b.caller_full_name = trimmed_field<30>(b.pcb.full_name);
}

// Writes the caller's record back in place in the users file (a board
// without one gets nothing).
void save_user() {
    BoardData& b = board();
    if (!b.pcboard_files || no_user_record()) return;
    write_record(b.config.users_file, uint16_t(user_record_number() - 1), &b.user, sizeof b.user);
}

// Hands the drop file back to the board: as many bytes as came, the bytes
// after the first 144 unchanged.  The new file is written in full beside
// the old one before it replaces the old one in one step, so that a crash
// or a full disk never leaves the board without a complete drop file;
// where that cannot be done, the old file is rewritten in place.
void write_pcboard_sys(DropMode mode) {
    BoardData& b = board();
    if (!b.pcboard_files) return;  // another board's drop file gets nothing back
    PcbSys& p = b.pcb;
    if (mode == DropMode::normal) {
        p.conference = b.user.last_conference;
        p.conference16 = b.user.conference16;
    } else {
        auto pcbg = platform::env().get("PCB-G");
        if (pcbg && !pcbg->empty()) std::memset(reinterpret_cast<char*>(&p) + 9, ' ', 128 - 9);
    }

    const ShortStr<50>& name = start_state().pcboard_sys_name;
    int16_t old = file_open_quietly(name, 2);
    if (old == -1) {
        // A drop file the door may not write, or one that has gone: it is
        // created afresh, and a read-only one is refused there (112).
        old = file_create(name);
        if (old == -1) cant_open(112);
    } else if (replace_drop_file(old)) {
        file_close(old);
        return;
    }
    rewrite_drop_file(old);
    file_close(old);
}

// The caller's download allowance left today, in K bytes (0 to 65535).
uint16_t download_kbytes_left() {
    const BoardData& b = board();
    int64_t downloaded = b.pcb.download_k == 32767 ? 0 : mbf_double_to_long(b.user.daily_bytes);
    int64_t total = (int64_t(b.pcb.download_k) + b.user.extra_download_k) * 1024;
    int64_t left = (total - downloaded) / 1024;
    if (left < 0) return 0;
    if (left >= 65535) return 65535;
    return static_cast<uint16_t>(left);
}

// A typed character the board does not accept becomes 0 (dropped), unless
// the board accepts every character.
void filter_input_char(char& c) {
    if (board().config.accept_all_chars) return;
    uint8_t k = static_cast<uint8_t>(c);
    bool refused = k <= 7 || (k >= 10 && k <= 12) || (k >= 14 && k <= 26) || k == 30 ||
                   (k >= 128 && k <= 168) || (k >= 224 && k <= 246) || k >= 251;
    if (refused) c = 0;
}

// Copies text into a fixed-width field, cut to the width, padded with
// blanks.
void put_padded(char* f, std::string_view text, int width) {
    for (int i = 0; i < width; ++i) f[i] = std::size_t(i) < text.size() ? text[i] : ' ';
}

// Copies text without its trailing blanks into a fixed-width field, cut to
// the width, padded with zero bytes.
void put_zero_padded(char* f, std::string_view text, int width) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    for (int i = 0; i < width; ++i) f[i] = std::size_t(i) < text.size() ? text[i] : '\0';
}
