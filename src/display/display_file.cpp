// Display files: the caller's variant of a sysop-written screen found (ANSI
// or plain, language, security level), read in blocks with its colour codes
// turned into terminal sequences as it is read, its macros filled in and
// its directives obeyed, and sent with the more prompt between pages.
#include "display/display_file.h"

#include "board/records.h"
#include "display/help.h"
#include "runtime/dos_files.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "terminal/caller_log.h"
#include "terminal/macros.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/status_area.h"

namespace {

// The largest block read at once, and the share of free DOS memory a
// display may take for it.
constexpr int32_t largest_block = 4096;
constexpr int32_t memory_share = 4;

// A line is sent in pieces: after a colour code once it is longer than
// this, at a blank once it is longer than the second, in any case once it
// is longer than the third.
constexpr std::size_t colour_piece = 80;
constexpr std::size_t blank_piece = 200;
constexpr std::size_t longest_piece = 250;

// The longest name a display file is asked or found by.
constexpr std::size_t name_limit = 50;

constexpr std::string_view no_macros_directive = "$NOMACS$";
constexpr std::string_view help_file_directive = "$HELPFILE$";

// The value of an upper-case hexadecimal digit, -1 for anything else.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when the line ends in a colour code: "@X" and two hexadecimal digits.
bool ends_in_colour_code(const Str255& line) {
    std::size_t n = line.size();
    if (n < 4) return false;
    return line[n - 4] == '@' && line[n - 3] == 'X' && hex_digit(line[n - 2]) >= 0 && hex_digit(line[n - 1]) >= 0;
}

// The caller's security level as the digits of a security variant: at
// least three, "0" put in front (5 gives "005", 1234 stays "1234").
ShortStr<4> security_digits_of(int16_t level) {
    ShortStr<8> digits = int_text(level);
    ShortStr<4> padded;
    for (std::size_t n = digits.size(); n < 3; ++n) padded += '0';
    padded += digits;
    return padded;
}

// Sends what the line holds (a whole line, or a piece of a long one):
// macros filled in unless switched off or in a help file, directives
// obeyed, help lines handed to the help engine, all else sent unchanged.
void flush_line(DisplayState& d) {
    if (d.macros_on && d.mode != DisplayMode::help) expand_macros(d.line);
    if (d.line == no_macros_directive) {
        d.macros_on = !d.macros_on;
    } else if (d.line == help_file_directive) {
        d.mode = DisplayMode::help;
    } else if (d.mode == DisplayMode::help) {
        Str255 line = d.line;
        help_line(d, line);
    } else {
        emit_raw(d.line);
    }
    d.line.clear();
}

// The result list of a command for a remote caller: every word that names
// a drive loses its drive and directories, so the caller sees only the
// file's own name.  A local caller sees the list unchanged.
void show_result_line(DisplayState& d) {
    Str255 work = concat(d.line, " ");
    for (std::size_t i = 0; i < work.size(); ++i)
        if (work[i] == '/') work[i] = '\\';
    if (d.macros_on) expand_macros(work);

    while (!work.empty()) {
        std::size_t blank = work.view().find(' ');
        std::size_t take = blank == std::string_view::npos ? work.size() : blank + 1;
        Str255 word(work.view().substr(0, take));
        work.erase(0, take);
        std::size_t colon = word.view().find(":\\");
        if (!board().local_login && colon != std::string_view::npos) {
            std::size_t from = colon == 0 ? 0 : colon - 1;
            // Characters go from there until no "\" is left after it (a "\"
            // before the drive letter is not part of the path and stays).
            while (word.view().find('\\', from) != std::string_view::npos) word.erase(from, 1);
        }
        emit_raw(word);
    }
    emit_newline();
}

// Whether the display stops here: the more check decides, except that the
// logoff display (plain lines) is shown after the call has ended, so the
// end of the call does not stop it.
bool display_stops(DisplayMode mode) {
    if (mode == DisplayMode::plain_lines && drop_caller()) return false;
    return more_check();
}

// A line feed in the file: the more check, then the line by the mode.
void end_line(DisplayState& d) {
    if (display_stops(d.mode)) {
        d.bytes_in_buffer = 0;
        d.line.clear();
    }
    switch (d.mode) {
        case DisplayMode::result_list:
            show_result_line(d);
            break;
        case DisplayMode::plain_lines:
            if (d.line.at(1) == ';') d.line[0] = ' ';
            show(d.line);
            emit_newline();
            break;
        case DisplayMode::standard:
        case DisplayMode::help:
            flush_line(d);
            if (d.showing) emit_newline();
            break;
    }
    d.line.clear();
}

// One character of the file other than CR, LF and Ctrl-Z: into the line,
// a colour code that it completes turned into its sequence at once, and a
// line grown long sent on as a piece.
void take_char(DisplayState& d, char c) {
    d.line.append(c);
    if (ends_in_colour_code(d.line)) {
        ShortStr<4> code(d.line.view().substr(d.line.size() - 4));
        d.line.cut(d.line.size() - 4);
        ShortStr<30> sequence = colour_code_sequence(code);
        // A sequence that would not fit behind the line must not be cut
        // off: the line goes first.
        if (d.line.size() + sequence.size() > Str255::capacity) flush_line(d);
        d.line.append(sequence.view());
        if (d.line.size() > colour_piece && d.bytes_in_buffer != 0) flush_line(d);
    } else if ((d.line.size() > blank_piece && c == ' ') || d.line.size() > longest_piece) {
        if (display_stops(d.mode)) {
            d.bytes_in_buffer = 0;
            d.line.clear();
        }
        if (d.bytes_in_buffer != 0) flush_line(d);
    }
}

}  // namespace

// Shows the caller's variant of a display file in the given mode; nothing
// happens when no variant exists or it cannot be opened.
void display_file(std::string_view base_name, DisplayMode mode) {
    DisplayState d;
    d.base_name = base_name.substr(0, name_limit);
    if (display_stops(mode) || d.base_name.empty()) return;
    d.security_digits = security_digits_of(board().security_level);
    d.found_name = find_display_variant(d.base_name, d.security_digits);
    if (d.found_name.empty()) return;
    d.handle = file_open(d.found_name, 0);
    if (d.handle == -1) return;
    default_colour();

    int32_t size = dos_maxavail() / memory_share;
    if (size > largest_block) size = largest_block;
    if (size < 1) {
        file_close(d.handle);
        log_message("Can't allocate DISPLAY_FILE buffer!", true);
        return;
    }
    d.buffer_size = uint16_t(size);
    dos_getmem(d.buffer, d.buffer_size);
    uint8_t* buffer = d.buffer.bytes();

    d.line.clear();
    d.bytes_in_buffer = 0;
    d.next_index = 1;
    d.macros_on = true;
    d.mode = mode;
    const Str255& pending = prompt_state().pending_input;
    if (mode == DisplayMode::help && !pending.empty()) {
        d.topic = pending;
        d.showing = false;
    } else {
        d.showing = true;
        d.topic.clear();
    }

    do {
        if (d.next_index > d.bytes_in_buffer) {
            // At the end of the file (or after a failed read) the Ctrl-Z
            // put in front is what comes next.
            buffer[0] = key_ctrl_z;
            d.next_index = 1;
            d.bytes_in_buffer = file_read(d.handle, buffer, d.buffer_size);
        }
        uint8_t c = buffer[d.next_index - 1];
        d.next_index += 1;
        if (c == key_cr) {
            // ignored
        } else if (c == key_lf) {
            end_line(d);
        } else if (c == key_ctrl_z) {
            flush_line(d);
            d.bytes_in_buffer = 0;
        } else {
            take_char(d, char(c));
        }
        if (!d.showing && d.bytes_in_buffer == 0) {
            // The whole file was searched for a help topic in vain.
            show_plain_line("Sorry, help topic not available.");
            rewind_display(d);
            d.topic.clear();
            d.showing = true;
        }
    } while (d.bytes_in_buffer != 0);

    flush_line(d);
    file_close(d.handle);
    dos_freemem(d.buffer);
    draw_status(StatusView::normal);
    if (output().line_count >= 2000) output().line_count = 1;
}

// A sysop-editable screen by its base name, with the caller's pending
// answers kept aside while it shows.
void show_file(std::string_view base_name) {
    ShortStr<128> saved = prompt_state().pending_input;
    display_file(base_name, DisplayMode::standard);
    prompt_state().pending_input = saved;
}

// Starts the file again from its beginning: the next character comes from
// a fresh read.
void rewind_display(DisplayState& d) {
    file_seek(d.handle, 0, 0);
    d.bytes_in_buffer = 1;
    d.next_index = 2;
}

// The first variant of the base name that exists for this caller: with
// ANSI the graphics variants (language, then none) first, then the
// language variant, then the name itself; for each, a security-level
// variant before the plain one.
ShortStr<50> find_display_variant(std::string_view base_name, std::string_view security_digits) {
    const BoardData& b = board();
    ShortStr<5> suffixes[4];
    int count = 0;
    if (b.ansi_mode) {
        suffixes[count++] = concat("G", b.language_ext);
        suffixes[count++] = "G";
    }
    suffixes[count++] = b.language_ext;
    suffixes[count++] = "";

    for (int s = 0; s < count; ++s) {
        // The candidate split the DOS way: directory, name (8), extension (4).
        Str255 candidate = concat(base_name, suffixes[s]);
        std::string_view whole = candidate.view();
        std::size_t split = whole.find_last_of("\\:");
        std::size_t name_start = split == std::string_view::npos ? 0 : split + 1;
        std::string_view directory = whole.substr(0, name_start);
        std::string_view rest = whole.substr(name_start);
        std::size_t dot = rest.find('.');
        ShortStr<8> name(rest.substr(0, dot));
        ShortStr<4> extension(dot == std::string_view::npos ? std::string_view() : rest.substr(dot));

        bool graphics = !suffixes[s].empty() && suffixes[s][0] == 'G';
        if (name.size() > (graphics ? 4u : 3u) && name[2] > '9') {
            ShortStr<8> secured(security_digits.substr(0, 3));
            secured += name.view().substr(3);
            ShortStr<50> variant = concat(directory, secured, extension);
            if (file_exists(variant)) return variant;
        }
        ShortStr<50> plain = concat(directory, name, extension);
        if (file_exists(plain)) return plain;
    }
    return ShortStr<50>();
}
