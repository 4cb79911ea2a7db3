// The terminal subsystem's program-wide state and its resets.
#include "terminal/input.h"
#include "terminal/macros.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "platform/key_path.h"

namespace {
OutputState g_output;
MacroState g_macros;
InputState g_input;
PromptState g_prompt;
}  // namespace

// The output state: line counter, type-ahead, last line, colours.
KEY_PATH OutputState& output() { return g_output; }
void reset_output() { g_output = OutputState{}; }

// The message parameter slots of the macros.
MacroState& macro_slots() { return g_macros; }
void reset_macro_slots() { g_macros = MacroState{}; }

// The key reader's state.
KEY_PATH InputState& input_state() { return g_input; }
void reset_input_state() { g_input = InputState{}; }

// The pending answer line and the current word.
PromptState& prompt_state() { return g_prompt; }
void reset_prompt_state() { g_prompt = PromptState{}; }
