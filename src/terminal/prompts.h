// The more prompt, the question-and-answer prompts on the line editor, the
// pending answer words, and the LNTTRNS trace.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"

struct PromptState {
    Str255 pending_input;
    Str255 current_word;
    int16_t current_word_value = 0;
    // The last answer's translation showed a file or ran a program: what
    // it showed is on the caller's screen.
    bool translation_shown = false;
};
PromptState& prompt_state();
void reset_prompt_state();

ShortStr<128> next_word(Str255& line);
void get_word();
void unget_word();
void show_prompt(std::string_view prompt, std::string_view choices);
void prompt_line(int16_t erase);
void ask(std::string_view prompt, std::string_view choices);
void ask_none(std::string_view prompt);
void ask_with_none(std::string_view prompt, std::string_view choices);
void prompt_input(std::string_view prompt, std::string_view choices);
void wait_for_enter();
void pause_if_needed();
void force_more();
bool more_check();
void trace_text(std::string_view text);
