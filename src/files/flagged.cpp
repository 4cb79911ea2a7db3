// The caller's list of flagged files: names typed at the more prompt's "F"
// answer, kept for the rest of the call, separated by single blanks.
#include "files/flagged.h"

#include "runtime/utilities.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace {

FlagState g_flags;

// The 1-based position where t stands in the list as a run of whole
// entries (beginning and ending where entries do), 0 when it does not.
std::size_t whole_entries_at(std::string_view list, std::string_view t) {
    if (t.empty()) return 0;
    for (std::size_t at = list.find(t); at != std::string_view::npos; at = list.find(t, at + 1)) {
        std::size_t end = at + t.size();
        bool starts = at == 0 || list[at - 1] == ' ';
        bool ends = end == list.size() || list[end] == ' ';
        if (starts && ends) return at + 1;
    }
    return 0;
}

}  // namespace

FlagState& flag_state() { return g_flags; }
void reset_flag_state() { g_flags = FlagState{}; }

// Shows the flagged names, or that there are none.
void show_flags() {
    const Str255& list = flag_state().flag_list;
    if (list.empty()) {
        show_line("No flags present.");
    } else {
        show("Flagged files: ");
        show_plain_line(list);
    }
}

// The more prompt's "F": the names on the rest of the caller's answer (or
// asked for) join the list; "U" removes names instead.
void flag_files() {
    PromptState& p = prompt_state();
    Str255& list = flag_state().flag_list;
    if (p.pending_input.empty()) {
        show_flags();
        ask_with_none("Filename(s) to flag:", "(U)nflag, ");
    }
    upper_case(p.pending_input);
    get_word();
    ShortStr<128> w = p.current_word;
    if (w.empty()) return;
    if (w == "U") {
        unflag_files();
    } else {
        if (!list.empty()) list += ' ';
        unget_word();
        list += p.pending_input;
        replace_all(list, ";", " ");
        trim_right(list);
        if (list.size() == Str255::capacity)
            show_line("WARNING:  Too many files flagged!  Please download before flagging any more.");
    }
    p.pending_input.clear();
}

// Removes the names on the rest of the caller's answer (or asked for) from
// the list, as whole entries; "*" empties it.
void unflag_files() {
    PromptState& p = prompt_state();
    Str255& list = flag_state().flag_list;
    if (p.pending_input.empty()) ask_with_none("Filename(s) to UNflag:", "(*)all, ");
    Str255 t = p.pending_input;
    trim_left(t);
    trim_right(t);
    if (t == "*") {
        list.clear();
    } else if (std::size_t at = whole_entries_at(list, t); at != 0) {
        std::size_t start = at - 1;
        std::size_t count = t.size();
        if (start > 0)
            --start, ++count;  // the blank before it
        else if (count < list.size())
            ++count;  // at the start: the blank after it
        list.erase(start, count);
    } else {
        show("No such flag: ");
        show_plain_line(t);
    }
    show_flags();
}
