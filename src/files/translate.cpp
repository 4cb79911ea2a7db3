// Translation of the caller's answers at the generic prompts: a file of the
// sysop's maps a typed word, for callers of a lowest security level, to
// replacement words, to a display file ("DISP-") or to an external command
// ("EXEC-").
#include "files/translate.h"

#include "board/records.h"
#include "display/display_file.h"
#include "files/commands.h"
#include "files/security.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"
#include "terminal/caller_log.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace {

constexpr std::string_view display_form = "DISP-";
constexpr std::string_view command_form = "EXEC-";
constexpr std::string_view non_stop_ending = " NS";
// Translation lines are read up to 128 characters; longer ones are split.
constexpr uint16_t line_room = 129;

// One entry of a translation file.
struct Entry {
    int16_t level = 0;
    ShortStr<128> from;
    Str255 to;
};

// Splits a line into its entry: leading blanks, a ";" comment and trailing
// blanks and control characters removed, then the level word, the from-word
// and the rest.  False for a line left empty.
bool parse_entry(Str255 line, Entry& e) {
    trim_left(line);
    std::size_t comment = line.view().find(';');
    if (comment != std::string_view::npos) line.cut(comment);
    trim_right(line);
    if (line.empty()) return false;
    e.level = digits_int(next_word(line));
    e.from = next_word(line);
    trim_left(line);
    trim_right(line);
    e.to = line;
    return true;
}

// Reads the file's entries until the first that matches the current word
// for this caller; the to-text of that entry, or false when none matches.
bool find_translation(std::string_view file_name, Str255& to) {
    TextFile f;
    assign_text_file(f, file_name);
    if (text_reset(f) != 0) return false;
    const Str255& word = prompt_state().current_word;
    bool found = false;
    Str255 line;
    for (;;) {
        read_line(f, line, line_room);
        if (line.size() == 1 && line[0] == '\x1a') break;  // the end of the file
        Entry e;
        if (!parse_entry(line, e)) continue;
        if (board().security_level >= e.level && word.view() == e.from.view()) {
            to = e.to;
            found = true;
            break;
        }
    }
    text_close(f);
    return found;
}

}  // namespace

// Puts the caller's next answer word through the sysop's translation file
// named by key (key + the caller's language extension when there is one):
// the first entry for that word whose level the caller has replaces it,
// shows a file or runs a command.
void translate_input(std::string_view key) {
    PromptState& p = prompt_state();
    get_word();
    p.translation_shown = false;
    ShortStr<50> k(key);
    Str255 to;
    bool matched = false;
    if (!p.current_word.empty() && !k.empty()) {
        ShortStr<50> with_language = concat(k, board().language_ext);
        if (file_exists(with_language)) k = with_language;
        if (file_exists(k)) matched = find_translation(k, to);
    }
    if (matched) {
        ErrorState& e = error_state();
        if (e.debug_log_open)
            text_writeln(e.debug_log, concat("[xlat: from=", p.current_word, " to=", to, " ", p.pending_input, "]"));
        if (to.view().ends_with(non_stop_ending)) {
            to.cut(to.size() - non_stop_ending.size());
            output().line_count = -30000;
        }
        p.current_word = to;

        if (to.view().starts_with(display_form)) {
            Str255 rest(to.view().substr(display_form.size()));
            ShortStr<128> name = next_word(rest);
            display_request(name);
            if (output().line_count >= 1000) wait_for_enter();
            p.current_word = rest;
            p.translation_shown = true;
        } else if (to.view().starts_with(command_form)) {
            // The caller's words become the command's arguments, without
            // anything that would redirect its input or output.
            Str255 callers;
            for (char c : p.pending_input.view())
                if (c != '<' && c != '>' && c != '|') callers += c;
            ShortStr<128> command = concat(to, " ", callers);
            std::size_t callers_from = to.size() + 1 - command_form.size();
            p.pending_input = "/";
            command.erase(0, command_form.size());
            run_command(command, callers_from);
            p.current_word = "/";
            p.translation_shown = true;
        }
    }
    unget_word();
}

// Shows a display file a translation asked for, when it exists and the
// file-security list lets this caller see it; otherwise the refusal is
// shown and logged.
void display_request(std::string_view name) {
    ShortStr<50> n(name);
    if (file_exists(n) && check_file_access(n, board().config.file_security_list))
        show_file(n);
    else
        log_plain_message(concat("Rejected DISP request: ", n), true);
}
