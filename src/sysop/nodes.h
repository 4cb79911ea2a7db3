// The multi-node status file and chat requests from other nodes.
#pragma once

#include <cstdint>
#include <string_view>

struct NodeState {
    uint8_t current_node_status = 255;
    int32_t last_request_check = 0;
    bool entered = false;  // the door's entry stands on the node (enter_node)
};
NodeState& node_state();
void reset_node_state();

// The status of a node whose caller runs a door.
inline constexpr uint8_t door_status = 'D';

void set_node_status(char status, std::string_view name, std::string_view city, std::string_view activity);
void enter_node();
void resume_door_status();
void leave_node();
void set_node_activity(std::string_view activity);
void check_chat_request();
// The node list of the sysop key Alt-M, for the caller and the local
// screen; false when there was none to show.
bool show_node_list();
