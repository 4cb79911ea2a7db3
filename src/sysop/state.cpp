// The sysop console's program-wide state and its resets.
#include "platform/key_path.h"
#include "sysop/nodes.h"

namespace {
NodeState g_node;
}  // namespace

// This node's status and the time of the last chat-request look.
NodeState& node_state() { return g_node; }
void reset_node_state() { g_node = NodeState{}; }
