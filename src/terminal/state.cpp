// The terminal subsystem's program-wide state and its resets.
#include "platform/key_path.h"
#include "terminal/console_state.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/status_area.h"
#include "terminal/time_limits.h"

namespace {
OutputState g_output;
InputState g_input;
PromptState g_prompt;
TimeState g_time;
StatusState g_status;
ChatState* g_chat = new ChatState;  // holds a text file, kept for the whole process
}  // namespace

// The output state: line counter, type-ahead, last line, colours.
KEY_PATH OutputState& output() { return g_output; }
void reset_output() { g_output = OutputState{}; }

// The key reader's state.
KEY_PATH InputState& input_state() { return g_input; }
void reset_input_state() { g_input = InputState{}; }

// The pending answer line and the current word.
PromptState& prompt_state() { return g_prompt; }
void reset_prompt_state() { g_prompt = PromptState{}; }

// The time-limit flags and guards.
KEY_PATH TimeState& time_state() { return g_time; }
void reset_time_state() { g_time = TimeState{}; }

// The status area's view and the caller's conference flags.
StatusState& status_state() { return g_status; }
void reset_status_state() { g_status = StatusState{}; }

// The chat and input-file switches.
KEY_PATH ChatState& chat_state() { return *g_chat; }
void reset_chat_state() {
    g_chat->chat_active = false;
    g_chat->input_file_active = false;
    g_chat->input_file.handle = -1;
    g_chat->input_file.mode = TextMode::closed;
}
