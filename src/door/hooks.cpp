// The door's answers to what its lower layers ask while it runs, put in
// the hooks table at start-up.
#include "door/hooks.h"

#include "display/help.h"
#include "door/fatal.h"
#include "files/flagged.h"
#include "files/translate.h"
#include "runtime/hooks.h"
#include "serial/dispatch.h"
#include "sysop/nodes.h"
#include "sysop/sysop_keys.h"
#include "terminal/caller_log.h"
#include "terminal/output.h"

namespace {

// The carrier is gone for a second: the caller (should a line still take
// it) and the caller log are told, on a line of its own.
void tell_carrier_lost() {
    emit_newline();
    log_message("Carrier Lost ...", true);
}

}  // namespace

// Puts the door's own routines in the hooks table.
void install_door_hooks() {
    DoorHooks& h = door_hooks();
    h.fatal_error = fatal_error;
    h.release_line = release_line_hooks;
    h.carrier_lost = tell_carrier_lost;
    h.log_plain_message = log_plain_message;
    h.sysop_key = sysop_key;
    h.check_chat_request = check_chat_request;
    h.show_help = show_help;
    h.flag_files = flag_files;
    h.translate_input = translate_input;
    h.set_node_activity = set_node_activity;
}
