// The sysop console's program-wide state and its resets.
#include "sysop/chat.h"
#include "sysop/nodes.h"
#include "sysop/status.h"
#include "platform/key_path.h"

namespace {
StatusState g_status;
ChatState* g_chat = new ChatState;  // holds a text file, kept for the whole process
NodeState g_node;
}  // namespace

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

// This node's status and the time of the last chat-request look.
NodeState& node_state() { return g_node; }
void reset_node_state() { g_node = NodeState{}; }
