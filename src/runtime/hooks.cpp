// The table of what the lower layers ask of the door's upper layers, with
// the least each entry can do until the door installs its answers.
#include "runtime/hooks.h"

#include "platform/platform.h"
#include "runtime/local_screen.h"

namespace {

// The fatal road before the door has installed its own: the message on the
// local screen and standard error, and the end with 99.
void fatal_error_at_least(std::string_view message) {
    stdout_writeln(message);
    platform::process().add_exit_note(message);
    platform::process().halt(99);
}

void nothing() {}
void no_log(std::string_view, bool) {}
void no_key(uint8_t) {}
void no_text(std::string_view) {}

constexpr DoorHooks least = {
    fatal_error_at_least, nothing, nothing, no_log, no_key, nothing, no_text, nothing, no_text, no_text,
};

DoorHooks g_hooks = least;

}  // namespace

// The table the lower layers call through.
DoorHooks& door_hooks() { return g_hooks; }

// Every entry back to the least it can do.
void reset_door_hooks() { g_hooks = least; }
