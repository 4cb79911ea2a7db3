// The runtime subsystem's program-wide state and its reset.
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/message_slots.h"
#include "runtime/utilities.h"

namespace {
UtilState g_util;
FileLayerState g_file_layer;
LocalScreenState g_local_screen;
MacroState g_macros;
ErrorState* g_errors = new ErrorState;  // holds a text file, kept for the whole process
}  // namespace

// The utilities' state (multitasker kind).
UtilState& util_state() { return g_util; }
void reset_util_state() { g_util = UtilState{}; }

// The DOS file layer's state.
FileLayerState& file_layer() { return g_file_layer; }

// The local screen's geometry, colours and escape parser.
LocalScreenState& local_screen() { return g_local_screen; }

// The error and debug-log state.
ErrorState& error_state() { return *g_errors; }
void reset_error_state() {
    ErrorState& e = *g_errors;
    e.input_error_count = 0;
    e.last_warned_minutes = 99;
    e.debug_flag = false;
    e.debug_log_open = false;
    e.debug_log.handle = -1;
    e.debug_log.mode = TextMode::closed;
    e.report_target = nullptr;
    e.exit_handler_installed = false;
    e.previous_exit_proc = nullptr;
    e.debug_log_name.clear();
}
void reset_file_layer() { g_file_layer = FileLayerState{}; }
void reset_local_screen() { g_local_screen = LocalScreenState{}; }

// The message parameter slots.
MacroState& macro_slots() { return g_macros; }
void reset_macro_slots() { g_macros = MacroState{}; }
