// The more prompt, the question-and-answer prompts on the line editor, the
// caller's pending answer words, and the LNTTRNS trace.
#include "terminal/prompts.h"

#include "board/records.h"
#include "board/startup.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/hooks.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "terminal/guards.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/time_limits.h"

namespace {

constexpr std::string_view more_prompt = "More:";
constexpr std::string_view more_choices = "(Enter) or (Y)es, (N)o, (NS)non-stop? ";
constexpr std::string_view enter_prompt = "Press (Enter) to continue:";
constexpr std::string_view none_choice = "(Enter)=none? ";
constexpr std::string_view more_help_topic = "LNTMORE";
constexpr std::string_view answer_translation = "LNTXMORE";

// The more prompt shows at most this many times within one check.
constexpr int16_t more_showing_limit = 20;
// Longest prompt and choices texts.
constexpr std::size_t prompt_width = 80;

// A character that ends a word in an answer line.
bool ends_word(char c) { return uint8_t(c) <= 32 || c == ';' || c == ','; }

// The text cut to the prompt width.
std::string_view cut_to_width(std::string_view text) { return text.substr(0, prompt_width); }

}  // namespace

// Takes the first word off the front of an answer line, with the one
// separator after it.
ShortStr<128> next_word(Str255& line) {
    trim_left(line);
    trim_right(line);
    std::size_t end = 0;
    while (end < line.size() && !ends_word(line[end])) ++end;
    ShortStr<128> word(line.view().substr(0, end));
    line.erase(0, end < line.size() ? end + 1 : end);
    return word;
}

// The next word of the caller's pending answers becomes the current word.
void get_word() {
    PromptState& p = prompt_state();
    OutputState& out = output();
    if (out.line_count >= 1000 && out.line_count <= 1999) out.line_count = 1;
    p.current_word = next_word(p.pending_input);
    p.current_word_value = digits_int(p.current_word);
}

// Puts the current word back in front of the pending answers.
void unget_word() {
    PromptState& p = prompt_state();
    if (!p.current_word.empty()) p.pending_input = concat(p.current_word, " ", p.pending_input);
    trim_right(p.pending_input);
}

// Shows a question in yellow with its choices in green.
void show_prompt(std::string_view prompt, std::string_view choices) {
    show(concat("$YELLOW$", cut_to_width(prompt), " $GREEN$", cut_to_width(choices)));
}

// Reads the caller's answer line into pending_input, in capitals; a
// trailing " NS" asks for non-stop output.
void prompt_line(int16_t erase) {
    PromptState& p = prompt_state();
    p.pending_input.clear();
    input_line(p.pending_input, 255);
    upper_case(p.pending_input);

    if (erase > 0)
        erase_line(int16_t(p.pending_input.size()));
    else
        emit_newline();

    std::string_view answer = p.pending_input.view();
    std::size_t at = answer.find(" NS");
    if (at == std::string_view::npos) at = answer.find(";NS");
    if (at != std::string_view::npos && at + 3 == answer.size()) {
        p.pending_input.cut(at);
        output().line_count = -30000;
    }
}

// A question and the caller's answer line.
void ask(std::string_view prompt, std::string_view choices) {
    show_prompt(prompt, choices);
    prompt_line(0);
}

// A question whose only choice is to answer nothing.
void ask_none(std::string_view prompt) { ask(prompt, none_choice); }

// A question with choices, one of them to answer nothing.
void ask_with_none(std::string_view prompt, std::string_view choices) {
    ask(prompt, concat(cut_to_width(choices), none_choice));
}

// The prompt of the more prompt and the sysop console: the prompt line is
// erased after the answer, which then goes through the sysop's translations.
void prompt_input(std::string_view prompt, std::string_view choices) {
    show_prompt(prompt, choices);
    std::size_t shown = cut_to_width(prompt).size() + cut_to_width(choices).size();
    prompt_line(int16_t(shown + 12));
    door_hooks().translate_input(answer_translation);
    output().line_count = 1;
}

// "Press (Enter) to continue:", with every pending answer dropped first.
void wait_for_enter() {
    PromptState& p = prompt_state();
    emit_newline();
    p.current_word.clear();
    p.pending_input.clear();
    prompt_input(enter_prompt, "");
}

// Waits for Enter when lines were shown since the last prompt (not for an
// expert, nor with more prompts off).
void pause_if_needed() {
    if (board().user.expert == 'Y' || start_state().more_prompts_off) return;
    int16_t lines = output().line_count;
    if (lines >= 2 && lines <= 999) wait_for_enter();
}

// Makes the next more check prompt.
void force_more() {
    local_screen().cursor_moved = false;
    output().line_count = int16_t(board().user.page_length + 1);
}

// Called after each line of a listing: true when the listing must stop.
// When the caller's page is full it asks "More:".
bool more_check() {
    PromptState& p = prompt_state();
    OutputState& out = output();
    ErrorState& err = error_state();
    LocalScreenState& screen = local_screen();

    Str255 saved_pending = p.pending_input;
    Str255 saved_word = p.current_word;
    ShortStr<12> saved_colour = out.current_colour;
    int16_t saved_errors = err.input_error_count;
    count_input_error(0);

    check_time_limit();
    // Leaving early puts the count of showings back: a check made while the
    // prompt runs (the help file's own) must not wipe the count of the
    // prompt that is still asking.
    if (drop_caller() || out.line_count >= 1000) {
        err.input_error_count = saved_errors;
        return true;
    }

    // A screen drawn with cursor positioning counts by where its last line is.
    if (screen.cursor_moved) {
        int16_t row = console_y();
        if (row > 1 && row < screen.text_rows && out.line_count >= 2 && out.line_count <= 99)
            out.line_count = row;
    }

    int16_t page_length = board().user.page_length;
    if (start_state().more_prompts_off || page_length >= out.line_count || page_length <= 5) {
        err.input_error_count = saved_errors;
        return false;
    }

    bool stop = false;
    for (;;) {
        count_input_error(more_showing_limit);
        out.line_count = 1;
        if (start_state().run_mode != 'K') show_time_left();
        prompt_input(more_prompt, more_choices);
        out.line_count = 1;
        get_word();

        char first = p.current_word.at(1);
        if (p.current_word.empty() || first == 'Y') {
            stop = false;
            break;
        }
        if (first != 'N' && first != 'F' && first != '?') {
            unget_word();  // kept for the next prompt
            p.current_word = "NO";
            first = 'N';
        }
        if (first == 'N' || drop_caller()) {
            if (p.current_word.at(2) == 'S') {
                out.line_count = -30000;
                stop = false;
            } else {
                stop = true;
                out.line_count = 1000;
                if (!p.pending_input.empty()) saved_pending = p.pending_input;
            }
            break;
        }
        if (first == '?')
            door_hooks().show_help(more_help_topic);
        else
            door_hooks().flag_files();
    }

    err.input_error_count = saved_errors;
    p.pending_input = saved_pending;
    p.current_word = saved_word;
    out.current_colour = saved_colour;
    emit_raw(out.current_colour);
    screen.cursor_moved = false;
    return stop;
}

// The LNTTRNS diagnostic: every text of three characters or more is first
// shown in braces on a line of its own.
void trace_text(std::string_view text) {
    thread_local platform::WatchedVariable lnttrns("LNTTRNS");
    if (text.size() < 3 || !platform::is_on(lnttrns.get())) return;
    emit_raw(concat("{", text, "}"));
    emit_newline();
}
