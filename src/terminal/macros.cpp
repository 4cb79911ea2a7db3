// Colour codes and macros: expand_macros replaces, in one text, the @X
// colour codes, the named colours, the screen controls, the fields of the
// caller's record and the numbered message slots.  The text's own
// characters are scanned again after each replacement; the values put in
// are never scanned.
#include "terminal/macros.h"

#include <algorithm>
#include <cstring>

#include "board/board_files.h"
#include "board/records.h"
#include "board/startup.h"
#include "board/time_limits.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/message_slots.h"
#include "runtime/utilities.h"
#include "serial/dispatch.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/status_area.h"

// The placeholder names; the number fixes the scan order and the rule.
const std::string_view macro_table[macro_count] = {
    "$DISP-",      "$2$",         "$3$",        "$4$",          "$5W$",        //  0.. 4
    "$6W$",        "$7L$",        "$8S$",       "$C$",          "$B$",         //  5.. 9
    "$N$",         "$R$",         "$@$",        "$FIRST$",      "$SCRATCH$",   // 10..14
    "$MAIL$",      "$SYSOP$",     "$NAME$",     "$CONF$",       "$TIME$",      // 15..19
    "$NODE$",      "$CONFNUM$",   "@BOARDNAME@", "@BYTELIMIT@", "@BYTESLEFT@", // 20..24
    "@CITY@",      "@DATAPHONE@", "@DAYBYTES@", "@DLBYTES@",    "@DLFILES@",   // 25..29
    "@EXPDATE@",   "@FIRST@",     "@HOMEPHONE@", "@INCONF@",    "@LASTDATEON@", // 30..34
    "@LASTTIMEON@", "@NUMCALLS@", "@NUMTIMESON@", "@SECURITY@", "@SYSDATE@",   // 35..39
    "@SYSTIME@",   "@TIMELEFT@",  "@TIMELIMIT@", "@TIMEUSED@",  "@UPBYTES@",   // 40..44
    "@UPFILES@",   "@USER@",      "$LASTMSGNO$", "$MSGCOUNT$",  "$YES$",       // 45..49
    "$NO$",        "@EVENT@",     "$RED$",      "$GREEN$",      "$YELLOW$",    // 50..54
    "$BLUE$",      "$MAGENTA$",   "$CYAN$",     "$WHITE$",      "$GRAY$",      // 55..59
    "$DEFAULT$",   "@CLS@",       "$CLREOL$",   "$NONSTOP$",    "@MORE@",      // 60..64
    "@WAIT@",      "$IFMEMBER-",  "$PLAY$",     "@X",           "@BEEP@",      // 65..69
    "@BPS@",                                                                   // 70
};

namespace {

// Entry numbers with a rule of their own.
enum : int {
    m_disp = 0, m_p2 = 1, m_p3 = 2, m_p4 = 3, m_p5w = 4, m_p6w = 5, m_p7l = 6, m_p8s = 7,
    m_connect = 8, m_port_speed = 9, m_com_port = 10, m_result_file = 11, m_name_file = 12,
    m_first = 13, m_scratch = 14, m_mail = 15, m_sysop = 16, m_name = 17, m_conf = 18,
    m_time = 19, m_node = 20, m_confnum = 21, m_boardname = 22, m_bytelimit = 23,
    m_bytesleft = 24, m_city = 25, m_dataphone = 26, m_daybytes = 27, m_dlbytes = 28,
    m_dlfiles = 29, m_expdate = 30, m_first2 = 31, m_homephone = 32, m_inconf = 33,
    m_lastdateon = 34, m_lasttimeon = 35, m_numcalls = 36, m_numtimeson = 37,
    m_security = 38, m_sysdate = 39, m_systime = 40, m_timeleft = 41, m_timelimit = 42,
    m_timeused = 43, m_upbytes = 44, m_upfiles = 45, m_user = 46, m_lastmsgno = 47,
    m_msgcount = 48, m_yes = 49, m_no = 50, m_event = 51, m_red = 52, m_default = 60,
    m_cls = 61, m_clreol = 62, m_nonstop = 63, m_more = 64, m_wait = 65, m_ifmember = 66,
    m_play = 67, m_colour_code = 68, m_beep = 69, m_bps = 70,
};

// The download limit that means no limit.
constexpr int16_t unlimited_k = 32767;
// The highest restart count; a text gets at most 19 restarts.
constexpr int restart_limit = 20;
// The longest value a placeholder takes.
constexpr std::size_t value_limit = 128;

// Colour-code parameters by hexadecimal digit (PC attribute order).
constexpr const char* foreground_params[16] = {
    ";30", ";34", ";32", ";36", ";31", ";35", ";33", "",
    ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1",
};
constexpr const char* background_params[16] = {
    "", ";44", ";42", ";46", ";41", ";45", ";43", ";47",
    ";5", ";5;44", ";5;42", ";5;46", ";5;41", ";5;45", ";5;43", ";5;47",
};

// The value of an upper-case hexadecimal digit, -1 for anything else.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The work string of one expansion.  Beside each of its characters it
// keeps whose the character is: 0 for the text's own, else the number of
// the value that brought it in.  A placeholder is found only in the text's
// own characters, so that nothing a value brings in (a caller's name or
// city, a file name) is ever read as a colour code or a macro, and a
// command line knows which of its stretches are values.
struct WorkText {
    Str255 text;
    uint8_t owner[255];  // for text[0 .. size)
    uint8_t values = 0;  // the values put in so far (at most 127: each takes two own characters)
};

// A work string holding the text, every character the text's own.
void start_work(WorkText& w, std::string_view text) {
    w.text = text;
    std::memset(w.owner, 0, w.text.size());
    w.values = 0;
}

// True when the count characters from pos are all the text's own.
bool own_text(const WorkText& w, std::size_t pos, std::size_t count) {
    for (std::size_t i = pos; i < pos + count; ++i)
        if (w.owner[i] != 0) return false;
    return true;
}

// Where the name first occurs at or after from in the text's own
// characters (never inside a value nor across one); npos when it does not.
std::size_t find_own(const WorkText& w, std::string_view name, std::size_t from = 0) {
    std::string_view t = w.text.view();
    std::size_t pos = t.find(name, from);
    if (w.values == 0) return pos;
    for (; pos != std::string_view::npos; pos = t.find(name, pos + 1))
        if (own_text(w, pos, name.size())) return pos;
    return pos;
}

// Puts with in the place of the count characters at pos, as owner's
// characters; what passes 255 characters is cut off the end.
void replace_at(WorkText& w, std::size_t pos, std::size_t count, std::string_view with, uint8_t owner) {
    w.text.erase(pos, count);
    w.text.insert(pos, with);
    std::size_t size = w.text.size();
    std::size_t tail_at = pos + with.size();
    if (tail_at < size) std::memmove(w.owner + tail_at, w.owner + pos + count, size - tail_at);
    std::memset(w.owner + pos, owner, std::min(with.size(), size - pos));
}

// The common rule: up to ten times, the first occurrence of the name in
// the text's own characters becomes the value, cut to 128 characters.  Each
// occurrence filled is a value of its own, never scanned again.
void replace_name(WorkText& w, std::string_view name, std::string_view value) {
    if (name.empty()) return;
    if (value.size() > value_limit) value = value.substr(0, value_limit);
    for (int i = 0; i < 10; ++i) {
        std::size_t pos = find_own(w, name);
        if (pos == std::string_view::npos) return;
        uint8_t owner = 0;
        if (!value.empty()) owner = w.values < 255 ? ++w.values : uint8_t(255);
        replace_at(w, pos, name.size(), value, owner);
    }
}

// A number text cut to 20 characters, with thousands separators.
Str255 with_separators(std::string_view number_text) {
    ShortStr<20> text(number_text);
    return with_commas(text);
}

// A count of kilobytes as "1,500k".
Str255 kilobytes(int32_t k) {
    ShortStr<8> number = long_text(k);
    ShortStr<20> text;
    for (std::size_t i = 0; i < number.size(); ++i) text += number[i];
    text += 'k';
    return with_commas(text);
}

// A fixed-width text field without its trailing blanks.
template <std::size_t W>
ShortStr<W> trimmed(const char (&f)[W]) {
    ShortStr<W> text(field(f));
    trim_right(text);
    return text;
}

// A heap-held board value without its trailing blanks.
Str255 trimmed(const HeapStr& value) {
    Str255 text(value.view());
    trim_right(text);
    return text;
}

// The connect speed of $C$ and @BPS@.
void replace_connect(WorkText& work, std::string_view name) {
    replace_name(work, name, trimmed(board().pcb.connect_speed));
}

// A heap-held value; one not loaded yet leaves the name in the text.
void replace_heap(WorkText& work, std::string_view name, const HeapStr& value) {
    if (value.loaded()) replace_name(work, name, trimmed(value));
}

// The colour-code rule, from the first "@X" at pos: codes with two
// upper-case hexadecimal digits of the text's own are replaced, one after
// another; the first "@X" without them gets its X turned into x and ends
// the rule.
void replace_colour_codes(WorkText& work, std::size_t pos) {
    const Str255& t = work.text;
    while (true) {
        if (pos + 4 <= t.size() && own_text(work, pos + 2, 2) && hex_digit(t[pos + 2]) >= 0 &&
            hex_digit(t[pos + 3]) >= 0) {
            ShortStr<4> code(t.view().substr(pos, 4));
            replace_name(work, code, colour_code_sequence(code));
            // What stood after the code now begins at pos.
            pos = find_own(work, "@X", pos);
            if (pos == std::string_view::npos) return;
        } else {
            work.text[pos + 1] = 'x';
            return;
        }
    }
}

// The conference-membership test at one "$IFMEMBER-": the number after
// the name and the character after it (the text's own, not a value's) are
// removed and the name becomes "YES" or "NO ".  A test of a conference
// beyond the board's is left as it stands, number and all, and the result
// is false.
bool replace_membership(WorkText& work, std::size_t pos) {
    constexpr std::size_t name_length = 10;
    const Str255& t = work.text;
    std::size_t end = pos + name_length;
    int32_t n = 0;
    while (end < t.size() && work.owner[end] == 0 && t[end] >= '0' && t[end] <= '9') {
        if (n < 100000) n = n * 10 + (t[end] - '0');
        ++end;
    }
    if (n > board().highest_conference) return false;
    if (end < t.size() && work.owner[end] == 0) ++end;
    bool member = n < 256 && (status_state().conference_flags[n] & 0x80) != 0;
    replace_at(work, pos, end - pos, member ? "YES" : "NO ", 0);
    return true;
}

// Where the name occurs in the text's own characters once its first skip
// occurrences are passed over; npos when it does not.
std::size_t find_past(const WorkText& work, std::string_view name, int skip) {
    std::size_t pos = find_own(work, name);
    for (int i = 0; i < skip && pos != std::string_view::npos; ++i) pos = find_own(work, name, pos + 1);
    return pos;
}

// Applies the rule of one entry whose name occurs in the work string at pos.
void apply_entry(WorkText& work, int entry, std::size_t pos) {
    std::string_view name = macro_table[entry];
    BoardData& b = board();
    const MacroState& slots = macro_slots();
    switch (entry) {
        case m_disp: break;  // left for the display-file engine
        case m_p2: replace_name(work, name, slots.p2); break;
        case m_p3: replace_name(work, name, slots.p3); break;
        case m_p4: replace_name(work, name, slots.p4); break;
        case m_p5w: replace_name(work, name, with_separators(word_text(slots.p5w))); break;
        case m_p6w: replace_name(work, name, with_separators(word_text(slots.p6w))); break;
        case m_p7l: replace_name(work, name, with_separators(long_text(slots.p7l))); break;
        case m_p8s: replace_name(work, name, with_separators(mbf_single_text(slots.p8s))); break;
        case m_connect: replace_connect(work, name); break;
        case m_port_speed: {
            ShortStr<5> speed = trimmed(b.pcb.port_speed);
            replace_name(work, name, speed == "11520" ? std::string_view("115200") : speed.view());
            break;
        }
        case m_com_port: replace_name(work, name, with_separators(word_text(serial().com_port))); break;
        case m_result_file: replace_name(work, name, start_state().door_res_name); break;
        case m_name_file:
            replace_name(work, name, concat("@", start_state().system_dir, "\\$DOOR.NAM"));
            break;
        case m_first: replace_name(work, name, b.caller_first_name); break;
        case m_scratch: replace_name(work, name, start_state().scratch_name); break;
        case m_mail: replace_name(work, name, start_state().mail_name); break;
        case m_sysop: replace_heap(work, name, b.config.sysop_name); break;
        case m_name: replace_name(work, name, b.caller_full_name); break;
        case m_conf: replace_name(work, name, with_separators(word_text(b.user.conf_shown))); break;
        case m_time: replace_name(work, name, with_separators(int_text(b.pcb.minutes_left))); break;
        case m_node: replace_heap(work, name, b.config.node_number); break;
        case m_confnum:
            replace_name(work, name, with_separators(int_text(b.current_conference)));
            break;
        case m_boardname: replace_heap(work, name, b.config.board_name); break;
        case m_bytelimit:
            if (b.pcb.download_k == unlimited_k)
                replace_name(work, name, "Unlimited");
            else
                replace_name(work, name, kilobytes(b.pcb.download_k));
            break;
        case m_bytesleft:
            if (b.pcb.download_k == unlimited_k)
                replace_name(work, name, "Unlimited");
            else
                replace_name(work, name, kilobytes(download_kbytes_left()));
            break;
        case m_city: replace_name(work, name, trimmed(b.user.city)); break;
        case m_dataphone: replace_name(work, name, trimmed(b.user.data_phone)); break;
        case m_daybytes: replace_name(work, name, with_separators(kbytes_text(b.user.daily_bytes))); break;
        case m_dlbytes: replace_name(work, name, with_separators(kbytes_text(b.user.total_dl_bytes))); break;
        case m_dlfiles: replace_name(work, name, with_separators(word_text(b.user.downloads))); break;
        case m_expdate: replace_name(work, name, date_key_to_text(field(b.user.expiry_date))); break;
        case m_first2: replace_name(work, name, b.caller_first_name); break;
        case m_homephone: replace_name(work, name, trimmed(b.user.home_phone)); break;
        case m_inconf: replace_name(work, name, ""); break;
        case m_lastdateon: replace_name(work, name, date_key_to_text(field(b.user.last_date_on))); break;
        case m_lasttimeon: replace_name(work, name, field(b.user.last_time_on)); break;
        case m_numcalls: replace_name(work, name, with_separators(int_text(-1))); break;
        case m_numtimeson: replace_name(work, name, with_separators(word_text(b.user.times_on))); break;
        case m_security: replace_name(work, name, with_separators(int_text(b.security_level))); break;
        case m_sysdate: replace_name(work, name, date_text()); break;
        case m_systime: replace_name(work, name, time_text()); break;
        case m_timeleft: replace_name(work, name, with_separators(int_text(b.pcb.minutes_left))); break;
        case m_timelimit: replace_name(work, name, with_separators(int_text(b.pcb.time_allowed))); break;
        case m_timeused: replace_name(work, name, with_separators(int_text(minutes_since_logon()))); break;
        case m_upbytes: replace_name(work, name, with_separators(kbytes_text(b.user.total_ul_bytes))); break;
        case m_upfiles: replace_name(work, name, with_separators(word_text(b.user.uploads))); break;
        case m_user: replace_name(work, name, b.caller_full_name); break;
        case m_lastmsgno: replace_name(work, name, with_separators(int_text(0))); break;
        case m_msgcount: {
            constexpr uint8_t zero_single[4] = {0, 0, 0, 0};
            replace_name(work, name, with_separators(mbf_single_text(zero_single)));
            break;
        }
        case m_yes: replace_name(work, name, "YES"); break;
        case m_no: replace_name(work, name, "NO"); break;
        case m_event: replace_name(work, name, b.config.event_time); break;
        case m_cls:
            replace_name(work, name, "\x1b[2J\x0c\r \r");
            output().line_count = 1;
            break;
        case m_clreol: replace_name(work, name, "\x1b[K"); break;
        case m_nonstop: output().line_count = -30000; break;
        case m_more:
            work.text.clear();
            force_more();
            break;
        case m_wait:
            work.text.clear();
            wait_for_enter();
            break;
        case m_play: replace_name(work, name, start_state().home_dir); break;
        case m_colour_code: replace_colour_codes(work, pos); break;
        case m_beep: beep(); break;
        case m_bps: replace_connect(work, name); break;
        default:
            if (entry >= m_red && entry <= m_default) {
                // $RED$ .. $GRAY$ are colours 1 to 8, $DEFAULT$ colour 0.
                int colour = entry == m_default ? 0 : entry - m_red + 1;
                replace_name(work, name, select_colour(colour));
            }
            break;
    }
    // The screen controls and the bell also lose every further occurrence.
    if ((entry >= m_cls && entry <= m_wait) || entry == m_beep) replace_name(work, name, "");
}

// The entry scanned at step p: 4 to 70 first, then 0 to 3.
int entry_at(int p) { return p < macro_count - 4 ? p + 4 : p - (macro_count - 4); }

// True when a text has placeholders to expand: it holds a "$" or an "@",
// and it is not a trace line ("{" first) while the debug log runs for a
// caller with a language of the board's.
bool expandable(std::string_view t) {
    if (t.find('$') == std::string_view::npos && t.find('@') == std::string_view::npos) return false;
    return !(error_state().debug_log_open && board().pcb.language[0] != ' ' && !t.empty() && t[0] == '{');
}

// Scans the table over one work string, with the restarts: every name of
// the text's own is replaced by its rule; what a value brought in stays
// out of the scan.  Each call has its own work string: a prompt run by
// @WAIT@ expands its own texts without touching this one.
void expand_work(WorkText& work) {
    int restarts = 1;
    // Membership tests of conferences beyond the board's stay in the text;
    // each is looked at once, and the scan then finds the test after it.
    int tests_kept = 0;
    int p = 0;
    while (p < macro_count) {
        int entry = entry_at(p);
        std::string_view name = macro_table[entry];
        std::size_t pos = entry == m_ifmember ? find_past(work, name, tests_kept) : find_own(work, name);
        if (pos != std::string_view::npos) {
            if (entry != m_ifmember)
                apply_entry(work, entry, pos);
            else if (!replace_membership(work, pos))
                ++tests_kept;
            if (entry > m_p5w && restarts < restart_limit) {
                ++restarts;
                p = 0;
                continue;
            }
        }
        ++p;
    }
}

}  // namespace

// Replaces the colour codes and macros of one text.  The text's own
// characters keep the restart rule; the values the macros bring in come
// out as they are, never read as codes.
void expand_macros(Str255& text) {
    if (!expandable(text)) return;
    WorkText work;
    start_work(work, text);
    expand_work(work);
    text = work.text;
}

// Adds text to a command line, as a literal stretch or as command text.  A
// literal that finds no room in the list of stretches is left out.
void command_append(CommandLine& line, std::string_view text, bool literal) {
    if (literal && line.literal_count >= CommandLine::literal_limit) return;
    std::size_t start = line.text.size();
    line.text += text;
    std::size_t added = line.text.size() - start;
    if (literal && added > 0)
        line.literals[line.literal_count++] = platform::LiteralSpan{uint8_t(start), uint8_t(added)};
}

// Fills in the colour codes and macros of a sysop's command line and adds
// it to line: the sysop's text as command text, each value that a macro
// brings in (the caller's name, city, a message slot ...) as one literal
// stretch.
void expand_command_macros(std::string_view command, CommandLine& line) {
    WorkText work;
    start_work(work, command);
    if (expandable(work.text)) expand_work(work);
    std::size_t size = work.text.size();
    std::size_t run = 0;  // start of the stretch not yet added
    for (std::size_t i = 1; i <= size; ++i) {
        if (i < size && work.owner[i] == work.owner[run]) continue;
        command_append(line, work.text.view().substr(run, i - run), work.owner[run] != 0);
        run = i;
    }
}

// The ANSI sequence for a colour code "@X" b f (nothing without ANSI); @X00
// remembers the local screen's attribute and @XFF selects it again.
ShortStr<30> colour_code_sequence(std::string_view code) {
    int b = code.size() > 2 ? hex_digit(code[2]) : 0;
    int f = code.size() > 3 ? hex_digit(code[3]) : 0;
    if (b < 0) b = 0;
    if (f < 0) f = 0;
    if (b == 0 && f == 0) {
        save_attribute();
        return ShortStr<30>();
    }
    if (b == 15 && f == 15) {
        uint8_t attribute = local_screen().saved_attribute;
        b = attribute / 16;
        f = attribute % 16;
    }
    ShortStr<30> params("0");
    params += foreground_params[f];
    params += background_params[b];
    return colour_sequence(params);
}
