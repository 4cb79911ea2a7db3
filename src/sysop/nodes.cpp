// The multi-node status file and chat requests from other nodes.  This
// build keeps this node's status code only; the node file is not written
// and no requests are looked for yet.
#include "sysop/nodes.h"

#include "board/records.h"

// Notes this node's status on a multi-node board.
void set_node_status(char status, std::string_view, std::string_view, std::string_view) {
    if (!board().config.multi_node) return;
    node_state().current_node_status = static_cast<uint8_t>(status);
}

// The status kept, with a new activity text.
void set_node_activity(std::string_view activity) {
    const BoardData& b = board();
    set_node_status(static_cast<char>(node_state().current_node_status), field(b.pcb.full_name),
                    field(b.user.city), activity);
}

// Chat requests from other nodes are not looked for yet.
void check_chat_request() {}

// The node list is not read from the node file yet; nothing is shown.
void show_node_list() {}
