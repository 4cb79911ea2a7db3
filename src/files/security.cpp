// The board's file-security list (named on line 33 of PCBOARD.DAT): records
// of a directory, a file pattern, a lowest security level and a password,
// read field by field; the first record that covers a file decides whether
// the caller may see it, after the password prompt when it has one.
#include "files/security.h"

#include "board/board_reader.h"
#include "board/records.h"
#include "runtime/errors.h"
#include "runtime/message_slots.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "terminal/caller_log.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace {

constexpr char end_mark = 26;  // Ctrl-Z: the end of the file
constexpr std::string_view refusal_text = "Insufficient Download Security for";
// The longest password a caller can type.
constexpr int16_t password_room = 20;

// Passes over the rest of a comment line, its line end included.
void skip_rest_of_line() {
    while (!reader_at_end())
        if (reader_char() == '\n') return;
}

// One field of the list: blanks before it skipped, a line that begins with
// ";" passed over as a comment, then the characters up to a ",", a line end
// or the end of the file.  A field longer than N keeps its first N - 1
// characters and, in the last place, the last one before its separator.
// At the end of the file the field is the one-character text Ctrl-Z.
template <std::size_t N>
ShortStr<N> read_field() {
    for (;;) {
        if (reader_at_end()) return ShortStr<N>(std::string_view(&end_mark, 1));
        char c = reader_char();
        while (c == ' ') c = reader_char();
        if (c == ';') {
            skip_rest_of_line();
            continue;
        }
        ShortStr<N> field;
        // A line feed alone ends a line as well, for lists written on Linux.
        while (c != ',' && c != '\r' && c != '\n' && c != end_mark) {
            if (field.size() < N)
                field += c;
            else
                field[N - 1] = c;
            c = reader_char();
        }
        if (c == '\r') reader_char();  // the line feed after it
        return field;
    }
}

// A path, file pattern or password field: upper-cased, one trailing "\"
// removed.
ShortStr<65> read_name_field() {
    ShortStr<65> field = read_field<65>();
    upper_case(field);
    if (field.back() == '\\') field.cut(field.size() - 1);
    return field;
}

}  // namespace

// Whether the caller may see the file: the first record of the list whose
// directory is the file's (or any, when empty) and whose pattern matches
// the name decides, with its level and password; a file no record covers
// may be seen.  A list that cannot be opened is fatal.
bool check_file_access(std::string_view file_name, std::string_view list_name) {
    ShortStr<128> f(file_name);
    ShortStr<50> d = directory_part(f);
    upper_case(d);  // the list's paths are upper-cased as they are read
    ShortStr<50> n = strip_directory(f);
    ShortStr<50> list(list_name);
    if (!reader_open(list)) cant_open(701);
    while (!reader_at_end()) {
        ShortStr<65> path = read_name_field();
        ShortStr<65> pattern = read_name_field();
        ShortStr<10> level = read_field<10>();
        ShortStr<65> password = read_name_field();
        if (password == "FREE" || password == "NOTIME") password.clear();
        if (!path.empty() && path != d) continue;
        if (wildcard_match(pattern, n)) {
            ShortStr<65> shown = pattern.empty() || pattern == "*.*" ? ShortStr<65>(n) : pattern;
            // The list is closed before the prompts, which may show other files.
            reader_close();
            return ask_file_password(shown, digits_int(level), password, refusal_text);
        }
    }
    reader_close();
    return true;
}

// Asks for a file's password, after the caller's level is checked: true
// when the caller may go on.  What the caller types is echoed as dots and
// never shown or logged.
bool ask_file_password(std::string_view shown, int16_t level, std::string_view password, std::string_view refusal) {
    MacroState& slots = macro_slots();
    if (board().security_level < level) {
        slots.p3 = shown;
        log_message(concat(refusal, " ($3$)"), true);
        pause_if_needed();
        return false;
    }
    if (password.empty()) return true;

    slots.p3 = shown;
    show("$YELLOW$Enter password for ($3$) access: ");
    Str255 answer;
    edit_line(answer, password_room, false);
    emit_newline();
    if (answer.empty() || drop_caller()) return false;
    upper_case(answer);
    if (answer == password) return true;

    slots.p4 = shown;
    log_message("Incorrect password for ($4$)!", true);
    pause_if_needed();
    return false;
}
