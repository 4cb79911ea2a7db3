#pragma GCC diagnostic ignored "-Wunused-parameter"
// Temporary link scaffolding while the subsystems are written in parallel.
// Every routine here is weak: the real one replaces it.  Removed before release.
#include <cstdio>
#include <cstdlib>
#include "board/board_files.h"
#include "board/board_reader.h"
#include "board/records.h"
#include "board/shutdown.h"
#include "board/startup.h"
#include "board/time_limits.h"
#include "display/display_file.h"
#include "display/help.h"
#include "display/translate.h"
#include "files/commands.h"
#include "files/flagged.h"
#include "game/cards.h"
#include "game/game.h"
#include "game/game_files.h"
#include "game/picks.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/memory.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "sysop/chat.h"
#include "sysop/nodes.h"
#include "sysop/status.h"
#include "terminal/input.h"
#include "terminal/macros.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
// Uses C stdio directly, so the report still gets out when the log, screen and error routines are
// themselves weak bodies from this file. abort() ends the process without running destructors or
// atexit handlers, so nothing is flushed or restored on the way out. [[noreturn]] tells the
// compiler that the end of the calling body is not reached; that is why the bodies with a result
// type need no return statement. It is static, so the name cannot clash with another object's.
[[noreturn]] static void scaffold_missing(const char* name) { std::fprintf(stderr, "not built yet: %s\n", name); std::abort(); }
// The weak attribute lets two definitions of one function meet in a link: a strong one is taken
// over it, while two strong ones are a duplicate-symbol error. An entry added without the
// attribute therefore breaks the link as soon as the subsystem's own body arrives. The literal is
// typed by hand beside the function name, so a rename has to change both, or the abort message
// points at the wrong routine.
__attribute__((weak)) void read_pcboard_sys() { scaffold_missing("read_pcboard_sys"); }
__attribute__((weak)) void read_pcboard_dat() { scaffold_missing("read_pcboard_dat"); }
__attribute__((weak)) void load_user() { scaffold_missing("load_user"); }
__attribute__((weak)) void save_user() { scaffold_missing("save_user"); }
__attribute__((weak)) void write_pcboard_sys(DropMode mode) { scaffold_missing("write_pcboard_sys"); }
__attribute__((weak)) uint16_t download_kbytes_left() { scaffold_missing("download_kbytes_left"); }
// Parameter types are part of the linked C++ name, so char& has to match the header exactly. With
// plain char this would compile as a separate function, and a call bound to the header's char&
// version would end in an undefined reference.
__attribute__((weak)) void filter_input_char(char& c) { scaffold_missing("filter_input_char"); }
__attribute__((weak)) void put_padded(char* field, std::string_view text, int width) { scaffold_missing("put_padded"); }
__attribute__((weak)) void put_zero_padded(char* field, std::string_view text, int width) { scaffold_missing("put_zero_padded"); }
// The bool is not faked. If this returned false, a caller would take whatever branch it keeps for
// false and the run would go on, hiding that the reader has no body yet. Aborting stops at the
// first call, where the cause is still plain.
__attribute__((weak)) bool reader_open(std::string_view name) { scaffold_missing("reader_open"); }
__attribute__((weak)) void reader_close() { scaffold_missing("reader_close"); }
__attribute__((weak)) bool reader_is_open() { scaffold_missing("reader_is_open"); }
__attribute__((weak)) int reader_line_number() { scaffold_missing("reader_line_number"); }
// Str255 is returned by value, so its full definition must be visible here even though no object
// is ever built; a forward declaration would not be enough. Types that appear only behind a
// reference, such as BoardData further down, do not need this.
__attribute__((weak)) Str255 reader_line(int max) { scaffold_missing("reader_line"); }
__attribute__((weak)) Str255 reader_trimmed() { scaffold_missing("reader_trimmed"); }
__attribute__((weak)) int16_t reader_number() { scaffold_missing("reader_number"); }
__attribute__((weak)) int32_t reader_number32() { scaffold_missing("reader_number32"); }
__attribute__((weak)) bool reader_flag() { scaffold_missing("reader_flag"); }
__attribute__((weak)) void reader_heap_text(HeapStr& ref) { scaffold_missing("reader_heap_text"); }
__attribute__((weak)) void reader_skip(int lines) { scaffold_missing("reader_skip"); }
// A reference result needs a real object, and this file creates none, so there is nothing sensible
// to return. If a global elsewhere calls this from its initialiser, the abort comes before main
// starts.
__attribute__((weak)) BoardData& board() { scaffold_missing("board"); }
// The accessor and its reset are separate symbols. An object that supplies board() but not
// reset_board() links, runs, and then aborts at the first reset. Supply both together; the same
// goes for the other state accessors and their resets.
__attribute__((weak)) void reset_board() { scaffold_missing("reset_board"); }
__attribute__((weak)) ShutdownState& shutdown_state() { scaffold_missing("shutdown_state"); }
__attribute__((weak)) void reset_shutdown_state() { scaffold_missing("reset_shutdown_state"); }
// A run that gets as far as this weak body ends by SIGABRT, not with an exit status of zero, so a
// script that tests the status does not take it for a normal finish.
__attribute__((weak)) void end_door() { scaffold_missing("end_door"); }
__attribute__((weak)) void log_message(std::string_view text, bool shown) { scaffold_missing("log_message"); }
__attribute__((weak)) void caller_log_line(std::string_view text) { scaffold_missing("caller_log_line"); }
__attribute__((weak)) void printer_write(std::string_view text) { scaffold_missing("printer_write"); }
__attribute__((weak)) void logoff_lines(int16_t minutes) { scaffold_missing("logoff_lines"); }
__attribute__((weak)) void door_logoff() { scaffold_missing("door_logoff"); }
__attribute__((weak)) void take_door_cmd() { scaffold_missing("take_door_cmd"); }
__attribute__((weak)) StartState& start_state() { scaffold_missing("start_state"); }
__attribute__((weak)) void reset_start_state() { scaffold_missing("reset_start_state"); }
__attribute__((weak)) void init_startup() { scaffold_missing("init_startup"); }
__attribute__((weak)) void start_door() { scaffold_missing("start_door"); }
__attribute__((weak)) void read_door_config() { scaffold_missing("read_door_config"); }
__attribute__((weak)) void setup_local_call() { scaffold_missing("setup_local_call"); }
__attribute__((weak)) TimeState& time_state() { scaffold_missing("time_state"); }
__attribute__((weak)) void reset_time_state() { scaffold_missing("reset_time_state"); }
__attribute__((weak)) int16_t minutes_since_logon() { scaffold_missing("minutes_since_logon"); }
__attribute__((weak)) int16_t minutes_left() { scaffold_missing("minutes_left"); }
__attribute__((weak)) int16_t minutes_until_event() { scaffold_missing("minutes_until_event"); }
__attribute__((weak)) bool check_event_limit(int mode) { scaffold_missing("check_event_limit"); }
__attribute__((weak)) void check_time_limit() { scaffold_missing("check_time_limit"); }
__attribute__((weak)) void add_credit_seconds(int32_t seconds) { scaffold_missing("add_credit_seconds"); }
__attribute__((weak)) void show_time_left() { scaffold_missing("show_time_left"); }
__attribute__((weak)) void event_at_logoff() { scaffold_missing("event_at_logoff"); }
// The parameter base_name hides the function base_name() from utilities.h inside this body. That
// does no harm here, but a body written under this heading that wants to call the function has to
// rename the parameter or write ::base_name.
__attribute__((weak)) void display_file(std::string_view base_name, DisplayMode mode) { scaffold_missing("display_file"); }
__attribute__((weak)) void show_file(std::string_view base_name) { scaffold_missing("show_file"); }
__attribute__((weak)) void rewind_display(DisplayState& d) { scaffold_missing("rewind_display"); }
__attribute__((weak)) ShortStr<50> find_display_variant(std::string_view base_name, std::string_view security_digits) { scaffold_missing("find_display_variant"); }
__attribute__((weak)) void show_help(std::string_view name) { scaffold_missing("show_help"); }
__attribute__((weak)) void help_line(DisplayState& d, const Str255& line) { scaffold_missing("help_line"); }
__attribute__((weak)) void translate_input(std::string_view key) { scaffold_missing("translate_input"); }
__attribute__((weak)) void copy_file(std::string_view source, std::string_view target) { scaffold_missing("copy_file"); }
// Parameter names are not part of the linked name. Both arguments are string_view, so a strong
// body with the old and new names the other way round would still replace this one without a
// complaint from compiler or linker. Check the order against the header by eye; copy_file, with
// its source and target, needs the same care.
__attribute__((weak)) uint16_t move_file(std::string_view old_name, std::string_view new_name) { scaffold_missing("move_file"); }
__attribute__((weak)) bool check_file_access(std::string_view file_name, std::string_view list_name) { scaffold_missing("check_file_access"); }
__attribute__((weak)) void run_command(std::string_view command) { scaffold_missing("run_command"); }
__attribute__((weak)) void show_result_file() { scaffold_missing("show_result_file"); }
__attribute__((weak)) void flag_files() { scaffold_missing("flag_files"); }
__attribute__((weak)) void unflag_files() { scaffold_missing("unflag_files"); }
__attribute__((weak)) int16_t ask_play_count(GameKind kind, std::string_view colour) { scaffold_missing("ask_play_count"); }
__attribute__((weak)) void show_cards(GameKind kind, const PlayBatch& batch, std::string_view colour) { scaffold_missing("show_cards"); }
__attribute__((weak)) void draw_card_box(int x1, int y1, int x2, int y2, std::string_view colour) { scaffold_missing("draw_card_box"); }
__attribute__((weak)) GameState& game_state() { scaffold_missing("game_state"); }
__attribute__((weak)) void reset_game_state() { scaffold_missing("reset_game_state"); }
__attribute__((weak)) void drawpick_main() { scaffold_missing("drawpick_main"); }
__attribute__((weak)) char run_menu() { scaffold_missing("run_menu"); }
// const behind a reference counts in the linked name: play_game takes PlayBatch& while show_cards
// takes const PlayBatch&, and a strong body that differs in this is another function and leaves
// the weak one in place. const on a by-value parameter, such as a const int16_t count, makes no
// difference.
__attribute__((weak)) void play_game(GameKind kind, PlayBatch& batch, std::string_view colour) { scaffold_missing("play_game"); }
__attribute__((weak)) void show_return_message(int row) { scaffold_missing("show_return_message"); }
__attribute__((weak)) void leave_game() { scaffold_missing("leave_game"); }
__attribute__((weak)) void reset_program_state() { scaffold_missing("reset_program_state"); }
// A partly built program stops at the first weak body on its path, so a run names one routine, not
// all that are still to come. To see the rest, list the symbols of the linked program with nm,
// where a weak function is marked W; inline and template functions carry the same mark.
__attribute__((weak)) void init_subsystems() { scaffold_missing("init_subsystems"); }
// file_present and file_exists, further down, are two symbols with the same parameter and result
// types. Supplying one does nothing for the other, so a caller of the other still aborts.
__attribute__((weak)) bool file_present(std::string_view name) { scaffold_missing("file_present"); }
__attribute__((weak)) void read_game_config(ShortStr<80>& board_name, GameFileStatus& status) { scaffold_missing("read_game_config"); }
__attribute__((weak)) void show_game_file_error(GameFileStatus status) { scaffold_missing("show_game_file_error"); }
__attribute__((weak)) void show_about(std::string_view colour) { scaffold_missing("show_about"); }
__attribute__((weak)) void fill_batch(GameKind kind, int16_t count, PlayBatch& batch) { scaffold_missing("fill_batch"); }
__attribute__((weak)) void draw_play(GameKind kind, Play& play, const PlayBatch& batch) { scaffold_missing("draw_play"); }
__attribute__((weak)) int most_shared(int m, const Play& play, const PlayBatch& batch) { scaffold_missing("most_shared"); }
__attribute__((weak)) int shared_numbers(int m, const Play& play, const Play& earlier) { scaffold_missing("shared_numbers"); }
__attribute__((weak)) void sort_ascending(int n, Play& play) { scaffold_missing("sort_ascending"); }
__attribute__((weak)) void seed_random(uint32_t seed) { scaffold_missing("seed_random"); }
__attribute__((weak)) uint16_t random_below(uint16_t n) { scaffold_missing("random_below"); }
// With a static library, ELF linkers do not fetch an archive member merely to replace a weak
// definition that already satisfies the reference. A strong body kept in an archive can therefore
// be passed over without a message. Link its object file directly, or make sure another symbol
// pulls that member in.
__attribute__((weak)) FileLayerState& file_layer() { scaffold_missing("file_layer"); }
__attribute__((weak)) void reset_file_layer() { scaffold_missing("reset_file_layer"); }
__attribute__((weak)) void init_file_layer() { scaffold_missing("init_file_layer"); }
// No handle is invented. A made-up 0 would look like a usable number, DOS's own handle for
// standard input, and callers could go on to read from it or close it.
__attribute__((weak)) int16_t file_open(std::string_view name, uint8_t mode) { scaffold_missing("file_open"); }
__attribute__((weak)) int16_t file_create(std::string_view name) { scaffold_missing("file_create"); }
__attribute__((weak)) void file_close(int16_t handle) { scaffold_missing("file_close"); }
// count is a uint16_t, so one call can ask for at most 65535 bytes. The int32_t result has room
// for that whole range and for negative values too, which an int16_t would not: 40000 bytes would
// already be past its limit of 32767.
__attribute__((weak)) int32_t file_read(int16_t handle, void* buffer, uint16_t count) { scaffold_missing("file_read"); }
__attribute__((weak)) void file_write(int16_t handle, const void* buffer, uint16_t count) { scaffold_missing("file_write"); }
__attribute__((weak)) void file_seek(int16_t handle, int32_t offset, uint8_t method) { scaffold_missing("file_seek"); }
__attribute__((weak)) void file_seek_record(int16_t handle, uint16_t record, uint16_t size, uint8_t method) { scaffold_missing("file_seek_record"); }
__attribute__((weak)) uint32_t file_last_result() { scaffold_missing("file_last_result"); }
__attribute__((weak)) void file_seek_append(int16_t handle) { scaffold_missing("file_seek_append"); }
__attribute__((weak)) void file_delete(std::string_view name) { scaffold_missing("file_delete"); }
__attribute__((weak)) bool file_exists(std::string_view name) { scaffold_missing("file_exists"); }
__attribute__((weak)) bool file_lock(int16_t handle, int32_t offset, uint16_t length) { scaffold_missing("file_lock"); }
__attribute__((weak)) void file_unlock(int16_t handle, int32_t offset, uint16_t length) { scaffold_missing("file_unlock"); }
__attribute__((weak)) void report_file_error(int operation) { scaffold_missing("report_file_error"); }
__attribute__((weak)) void pause_ms(int32_t ms) { scaffold_missing("pause_ms"); }
__attribute__((weak)) ErrorState& error_state() { scaffold_missing("error_state"); }
__attribute__((weak)) void reset_error_state() { scaffold_missing("reset_error_state"); }
__attribute__((weak)) void init_debug_switch() { scaffold_missing("init_debug_switch"); }
__attribute__((weak)) TextFile& report_target() { scaffold_missing("report_target"); }
__attribute__((weak)) ShortStr<64> error_text(int16_t code) { scaffold_missing("error_text"); }
__attribute__((weak)) void install_exit_handler() { scaffold_missing("install_exit_handler"); }
// This is not reached by way of scaffold_missing: abort() skips handlers registered with atexit.
// Cleanup placed in a strong exit_handler therefore does not run when some other weak body ends
// the process, and whatever was open or changed stays as it was.
__attribute__((weak)) void exit_handler() { scaffold_missing("exit_handler"); }
// The message argument is dropped and only the routine's name is printed. When the output names
// fatal_error, error_exit or run_time_error, an earlier failure was being reported and its text or
// code is lost, so look at the caller in a debugger or core dump.
__attribute__((weak)) void fatal_error(std::string_view message) { scaffold_missing("fatal_error"); }
__attribute__((weak)) void error_exit(std::string_view text) { scaffold_missing("error_exit"); }
__attribute__((weak)) void pause_before_exit() { scaffold_missing("pause_before_exit"); }
__attribute__((weak)) void cant_open(uint16_t code) { scaffold_missing("cant_open"); }
__attribute__((weak)) int16_t open_or_fail(std::string_view name, uint8_t mode, uint16_t code) { scaffold_missing("open_or_fail"); }
__attribute__((weak)) void set_file_macro(int16_t handle) { scaffold_missing("set_file_macro"); }
__attribute__((weak)) void read_checked(int16_t handle, void* buffer, uint16_t count) { scaffold_missing("read_checked"); }
__attribute__((weak)) void write_checked(int16_t handle, const void* buffer, uint16_t count) { scaffold_missing("write_checked"); }
__attribute__((weak)) void read_record(std::string_view name, uint16_t record, void* buffer, uint16_t size) { scaffold_missing("read_record"); }
__attribute__((weak)) void write_record(std::string_view name, uint16_t record, const void* buffer, uint16_t size) { scaffold_missing("write_record"); }
__attribute__((weak)) void count_input_error(int16_t limit) { scaffold_missing("count_input_error"); }
__attribute__((weak)) void check_command_length(Str255& command) { scaffold_missing("check_command_length"); }
__attribute__((weak)) void show_disconnect_warning(int16_t minutes) { scaffold_missing("show_disconnect_warning"); }
__attribute__((weak)) void check_disconnect_warning() { scaffold_missing("check_disconnect_warning"); }
__attribute__((weak)) void open_debug_log() { scaffold_missing("open_debug_log"); }
__attribute__((weak)) void close_debug_log() { scaffold_missing("close_debug_log"); }
__attribute__((weak)) void run_time_error(uint16_t code) { scaffold_missing("run_time_error"); }
__attribute__((weak)) LocalScreenState& local_screen() { scaffold_missing("local_screen"); }
__attribute__((weak)) void reset_local_screen() { scaffold_missing("reset_local_screen"); }
__attribute__((weak)) void init_local_screen() { scaffold_missing("init_local_screen"); }
__attribute__((weak)) void local_ansi_driver(std::string_view bytes) { scaffold_missing("local_ansi_driver"); }
__attribute__((weak)) TextFile& standard_output() { scaffold_missing("standard_output"); }
__attribute__((weak)) void stdout_write(std::string_view text) { scaffold_missing("stdout_write"); }
__attribute__((weak)) void stdout_writeln(std::string_view text) { scaffold_missing("stdout_writeln"); }
__attribute__((weak)) void console_window(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) { scaffold_missing("console_window"); }
__attribute__((weak)) void full_window() { scaffold_missing("full_window"); }
__attribute__((weak)) void text_window(uint8_t rows) { scaffold_missing("text_window"); }
// x and y are int16_t here, while goto_xy, the later routine for column and row, takes uint8_t. A
// value moved from one to the other can change: 256 becomes 0 and -1 becomes 255 on conversion to
// uint8_t.
__attribute__((weak)) void console_goto(int16_t x, int16_t y) { scaffold_missing("console_goto"); }
__attribute__((weak)) uint8_t console_x() { scaffold_missing("console_x"); }
__attribute__((weak)) uint8_t console_y() { scaffold_missing("console_y"); }
__attribute__((weak)) void console_clear() { scaffold_missing("console_clear"); }
__attribute__((weak)) void console_clear_eol() { scaffold_missing("console_clear_eol"); }
__attribute__((weak)) void set_hardware_cursor(uint8_t x, uint8_t y) { scaffold_missing("set_hardware_cursor"); }
__attribute__((weak)) void hide_cursor() { scaffold_missing("hide_cursor"); }
// If a header turns one of these routines into an inline function with a body, the entry here
// becomes a redefinition and the file stops compiling. Delete the line in that case; the weak
// attribute only settles clashes between separate objects.
__attribute__((weak)) void colour_normal() { scaffold_missing("colour_normal"); }
__attribute__((weak)) void colour_reverse() { scaffold_missing("colour_reverse"); }
__attribute__((weak)) void colour_blink_reverse() { scaffold_missing("colour_blink_reverse"); }
__attribute__((weak)) void save_attribute() { scaffold_missing("save_attribute"); }
__attribute__((weak)) void restore_attribute() { scaffold_missing("restore_attribute"); }
__attribute__((weak)) bool console_key_waiting() { scaffold_missing("console_key_waiting"); }
__attribute__((weak)) uint8_t console_read_key() { scaffold_missing("console_read_key"); }
__attribute__((weak)) int32_t dos_maxavail() { scaffold_missing("dos_maxavail"); }
__attribute__((weak)) void dos_getmem(DosBlock& ref, uint16_t size) { scaffold_missing("dos_getmem"); }
__attribute__((weak)) void dos_freemem(DosBlock& ref) { scaffold_missing("dos_freemem"); }
__attribute__((weak)) void assign_text_file(TextFile& f, std::string_view name) { scaffold_missing("assign_text_file"); }
__attribute__((weak)) int text_reset(TextFile& f) { scaffold_missing("text_reset"); }
__attribute__((weak)) int text_rewrite(TextFile& f) { scaffold_missing("text_rewrite"); }
__attribute__((weak)) int text_append(TextFile& f) { scaffold_missing("text_append"); }
__attribute__((weak)) int text_close(TextFile& f) { scaffold_missing("text_close"); }
__attribute__((weak)) void text_set_buffer(TextFile& f, uint8_t* buffer, uint16_t size) { scaffold_missing("text_set_buffer"); }
__attribute__((weak)) void text_write(TextFile& f, std::string_view text) { scaffold_missing("text_write"); }
__attribute__((weak)) void text_writeln(TextFile& f, std::string_view text) { scaffold_missing("text_writeln"); }
__attribute__((weak)) void text_readln(TextFile& f, Str255& line) { scaffold_missing("text_readln"); }
__attribute__((weak)) bool text_eof(TextFile& f) { scaffold_missing("text_eof"); }
__attribute__((weak)) void read_line(TextFile& f, Str255& line, uint16_t max) { scaffold_missing("read_line"); }
// A UtilState starts with multitasker_kind 3, not yet detected, but no such object is made here.
// Code that reads the kind before util_state() has a strong body ends the process; it does not get
// 3.
__attribute__((weak)) UtilState& util_state() { scaffold_missing("util_state"); }
__attribute__((weak)) void reset_util_state() { scaffold_missing("reset_util_state"); }
__attribute__((weak)) void detect_multitasker() { scaffold_missing("detect_multitasker"); }
__attribute__((weak)) void give_up_time_slice() { scaffold_missing("give_up_time_slice"); }
__attribute__((weak)) void delay_ms(int32_t ms) { scaffold_missing("delay_ms"); }
__attribute__((weak)) int32_t ms_since_midnight() { scaffold_missing("ms_since_midnight"); }
__attribute__((weak)) int32_t seconds_since_midnight() { scaffold_missing("seconds_since_midnight"); }
// The result types follow the ranges. A day has 86,400,000 milliseconds and 86,400 seconds, both
// too large for 16 bits, hence int32_t for the two routines before this one. Minutes go up to 23 *
// 60 + 59 = 1439 at 23:59 and fit an int16_t.
__attribute__((weak)) int16_t minutes_since_midnight() { scaffold_missing("minutes_since_midnight"); }
// Three int16_t values in a row, day first: 4 July 1994 is day_number(4, 7, 1994). The compiler
// cannot notice a swapped day and month, in a call or in the strong body.
__attribute__((weak)) int32_t day_number(int16_t day, int16_t month, int16_t year) { scaffold_missing("day_number"); }
// The result type is not part of an ordinary function's linked name, but it is checked here,
// because the header is included: ShortStr<3> in place of ShortStr<2> would be a compile error. A
// strong body whose file leaves out the header loses that check and could link with a different
// result size.
__attribute__((weak)) ShortStr<2> two_digits(int n) { scaffold_missing("two_digits"); }
__attribute__((weak)) ShortStr<2> day_text() { scaffold_missing("day_text"); }
__attribute__((weak)) ShortStr<2> month_text() { scaffold_missing("month_text"); }
__attribute__((weak)) ShortStr<2> year_text() { scaffold_missing("year_text"); }
__attribute__((weak)) ShortStr<8> date_text() { scaffold_missing("date_text"); }
__attribute__((weak)) ShortStr<5> time_text() { scaffold_missing("time_text"); }
// The sizes fit the formats given in the header with no slack: MM-DD-YY takes 8 characters, HH:MM
// takes 5 and YYMMDD takes 6. With the year in front, keys compare as text in date order inside
// one century, but 991231 compares greater than 000101.
__attribute__((weak)) ShortStr<6> date_key() { scaffold_missing("date_key"); }
__attribute__((weak)) ShortStr<8> date_key_to_text(std::string_view yymmdd) { scaffold_missing("date_key_to_text"); }
__attribute__((weak)) ShortStr<8> int_text(int16_t n) { scaffold_missing("int_text"); }
__attribute__((weak)) ShortStr<8> word_text(uint16_t n) { scaffold_missing("word_text"); }
__attribute__((weak)) ShortStr<8> long_text(int32_t n) { scaffold_missing("long_text"); }
__attribute__((weak)) ShortStr<4> hex_word(uint32_t n) { scaffold_missing("hex_word"); }
__attribute__((weak)) ShortStr<20> real_text(double value, int width, int decimals) { scaffold_missing("real_text"); }
__attribute__((weak)) int32_t digits_value(std::string_view text) { scaffold_missing("digits_value"); }
__attribute__((weak)) int16_t digits_int(std::string_view text) { scaffold_missing("digits_int"); }
// The three digit routines take the same argument and differ in the range of their result. 70000
// fits only digits_value; 40000 fits digits_value and digits_word, but is past the 32767 limit of
// digits_int.
__attribute__((weak)) uint16_t digits_word(std::string_view text) { scaffold_missing("digits_word"); }
__attribute__((weak)) Str255 with_commas(std::string_view number_text) { scaffold_missing("with_commas"); }
// The argument is a bare pointer, and only the parameter name says that four bytes belong to it;
// the compiler would equally accept the eight-byte kind. Microsoft Binary Format is not IEEE 754,
// so a strong body has to rebuild the number and cannot copy the bytes into a float: 1.0 is 00 00
// 00 81 in this format but 00 00 80 3F as a little-endian IEEE single.
__attribute__((weak)) double mbf_single_to_real(const uint8_t* bytes4) { scaffold_missing("mbf_single_to_real"); }
__attribute__((weak)) int32_t mbf_single_to_long(const uint8_t* bytes4) { scaffold_missing("mbf_single_to_long"); }
__attribute__((weak)) ShortStr<10> mbf_single_text(const uint8_t* bytes4) { scaffold_missing("mbf_single_text"); }
__attribute__((weak)) double mbf_double_to_real(const uint8_t* bytes8) { scaffold_missing("mbf_double_to_real"); }
__attribute__((weak)) int32_t mbf_double_to_long(const uint8_t* bytes8) { scaffold_missing("mbf_double_to_long"); }
__attribute__((weak)) ShortStr<8> kbytes_text(const uint8_t* bytes8) { scaffold_missing("kbytes_text"); }
// The text helpers upper_case, trim_right and trim_left have no entry in this list, because they
// are templates whose bodies stand in utilities.h. They work in any file that includes the header,
// whatever is linked.
__attribute__((weak)) ShortStr<80> pad_to(std::string_view text, int width) { scaffold_missing("pad_to"); }
__attribute__((weak)) void replace_all(Str255& text, std::string_view old_text, std::string_view new_text) { scaffold_missing("replace_all"); }
__attribute__((weak)) int char_pos(char c, std::string_view text) { scaffold_missing("char_pos"); }
__attribute__((weak)) bool bits_any(uint8_t a, uint8_t b) { scaffold_missing("bits_any"); }
__attribute__((weak)) bool env_is_on(std::string_view name) { scaffold_missing("env_is_on"); }
__attribute__((weak)) ShortStr<50> strip_directory(std::string_view path) { scaffold_missing("strip_directory"); }
__attribute__((weak)) ShortStr<50> directory_part(std::string_view path) { scaffold_missing("directory_part"); }
__attribute__((weak)) ShortStr<50> base_name(std::string_view path) { scaffold_missing("base_name"); }
// Results hold at most 50 characters, and that covers directory and name together: a directory of
// 45 characters and a name of 12 make 57 and cannot be kept whole.
__attribute__((weak)) ShortStr<50> make_path(std::string_view directory, std::string_view name) { scaffold_missing("make_path"); }
__attribute__((weak)) ShortStr<50> join_upper(std::string_view a, std::string_view b, std::string_view c) { scaffold_missing("join_upper"); }
__attribute__((weak)) bool wildcard_match(std::string_view pattern, std::string_view name) { scaffold_missing("wildcard_match"); }
__attribute__((weak)) void create_empty_file(std::string_view name) { scaffold_missing("create_empty_file"); }
// The HeapStr is left just as the caller passed it. A strong body has to keep the rule from the
// header, a block of exactly length + 1 bytes, so HELLO takes 6. The uint8_t length caps a text at
// 255 characters, or 256 bytes of block.
__attribute__((weak)) void savestr(HeapStr& ref, std::string_view text) { scaffold_missing("savestr"); }
// HeapStr has no destructor, so a block is not released when its reference goes out of scope.
// Copying the struct copies the pointer, leaving two references to one block; release it through
// one of them only.
__attribute__((weak)) void free_str(HeapStr& ref) { scaffold_missing("free_str"); }
// Lengths add up quickly against the 255 limit: 200 characters plus 100 more make 300, which the
// uint8_t length cannot record. The joined text also needs a block of its new exact size, so
// pointers taken earlier from view() must not be kept across a call.
__attribute__((weak)) void append_str(HeapStr& ref, std::string_view text) { scaffold_missing("append_str"); }
__attribute__((weak)) CarrierState& carrier_state() { scaffold_missing("carrier_state"); }
__attribute__((weak)) void reset_carrier_state() { scaffold_missing("reset_carrier_state"); }
__attribute__((weak)) void check_carrier() { scaffold_missing("check_carrier"); }
__attribute__((weak)) void hang_up() { scaffold_missing("hang_up"); }
__attribute__((weak)) void go_off_hook() { scaffold_missing("go_off_hook"); }
__attribute__((weak)) void read_modem_reply() { scaffold_missing("read_modem_reply"); }
__attribute__((weak)) SerialState& serial() { scaffold_missing("serial"); }
__attribute__((weak)) void reset_serial() { scaffold_missing("reset_serial"); }
__attribute__((weak)) void empty_ring_buffers() { scaffold_missing("empty_ring_buffers"); }
__attribute__((weak)) void com_open() { scaffold_missing("com_open"); }
__attribute__((weak)) void com_close() { scaffold_missing("com_close"); }
__attribute__((weak)) void com_write(std::string_view text) { scaffold_missing("com_write"); }
__attribute__((weak)) uint8_t com_read() { scaffold_missing("com_read"); }
// A caller that polls this in a loop does not hang waiting for a byte: the first test ends the
// process and names the routine.
__attribute__((weak)) bool com_available() { scaffold_missing("com_available"); }
__attribute__((weak)) void com_wait_sent() { scaffold_missing("com_wait_sent"); }
__attribute__((weak)) bool carrier_present() { scaffold_missing("carrier_present"); }
__attribute__((weak)) void dtr_low() { scaffold_missing("dtr_low"); }
__attribute__((weak)) void dtr_high() { scaffold_missing("dtr_high"); }
__attribute__((weak)) void set_output_flow(bool on) { scaffold_missing("set_output_flow"); }
__attribute__((weak)) void uart_wait_room() { scaffold_missing("uart_wait_room"); }
__attribute__((weak)) void release_line_hooks() { scaffold_missing("release_line_hooks"); }
__attribute__((weak)) ChatState& chat_state() { scaffold_missing("chat_state"); }
__attribute__((weak)) void reset_chat_state() { scaffold_missing("reset_chat_state"); }
__attribute__((weak)) void sysop_chat() { scaffold_missing("sysop_chat"); }
__attribute__((weak)) void dos_shell() { scaffold_missing("dos_shell"); }
__attribute__((weak)) void toggle_input_file() { scaffold_missing("toggle_input_file"); }
__attribute__((weak)) void lock_out() { scaffold_missing("lock_out"); }
__attribute__((weak)) void disconnect_caller() { scaffold_missing("disconnect_caller"); }
__attribute__((weak)) bool take_input_file_char(uint8_t& ch) { scaffold_missing("take_input_file_char"); }
__attribute__((weak)) NodeState& node_state() { scaffold_missing("node_state"); }
__attribute__((weak)) void reset_node_state() { scaffold_missing("reset_node_state"); }
__attribute__((weak)) void set_node_status(char status, std::string_view name, std::string_view city, std::string_view activity) { scaffold_missing("set_node_status"); }
__attribute__((weak)) void set_node_activity(std::string_view activity) { scaffold_missing("set_node_activity"); }
__attribute__((weak)) void check_chat_request() { scaffold_missing("check_chat_request"); }
__attribute__((weak)) StatusState& status_state() { scaffold_missing("status_state"); }
__attribute__((weak)) void reset_status_state() { scaffold_missing("reset_status_state"); }
__attribute__((weak)) void draw_status(StatusView view) { scaffold_missing("draw_status"); }
__attribute__((weak)) void open_status_area() { scaffold_missing("open_status_area"); }
__attribute__((weak)) void close_status_area() { scaffold_missing("close_status_area"); }
__attribute__((weak)) void sysop_key(uint8_t scan_code) { scaffold_missing("sysop_key"); }
__attribute__((weak)) void pad_to_column(uint8_t column) { scaffold_missing("pad_to_column"); }
__attribute__((weak)) InputState& input_state() { scaffold_missing("input_state"); }
__attribute__((weak)) void reset_input_state() { scaffold_missing("reset_input_state"); }
__attribute__((weak)) bool key_waiting() { scaffold_missing("key_waiting"); }
__attribute__((weak)) uint8_t read_key() { scaffold_missing("read_key"); }
// An int16_t limits the wait to 32767 ms, a little under 33 seconds. pause_ms and delay_ms take an
// int32_t, so a longer value that suits them does not fit here.
__attribute__((weak)) uint8_t read_key_within(int16_t ms) { scaffold_missing("read_key_within"); }
__attribute__((weak)) void inactivity_timeout() { scaffold_missing("inactivity_timeout"); }
__attribute__((weak)) void edit_line(Str255& buffer, int16_t maximum, bool echo) { scaffold_missing("edit_line"); }
__attribute__((weak)) void input_line(Str255& buffer, int16_t maximum) { scaffold_missing("input_line"); }
__attribute__((weak)) void select_accounting_class(char new_class) { scaffold_missing("select_accounting_class"); }
__attribute__((weak)) void request_redraw() { scaffold_missing("request_redraw"); }
__attribute__((weak)) MacroState& macro_slots() { scaffold_missing("macro_slots"); }
__attribute__((weak)) void reset_macro_slots() { scaffold_missing("reset_macro_slots"); }
__attribute__((weak)) void expand_macros(Str255& text) { scaffold_missing("expand_macros"); }
__attribute__((weak)) ShortStr<30> colour_code_sequence(std::string_view code) { scaffold_missing("colour_code_sequence"); }
__attribute__((weak)) OutputState& output() { scaffold_missing("output"); }
__attribute__((weak)) void reset_output() { scaffold_missing("reset_output"); }
__attribute__((weak)) void emit_raw(std::string_view text) { scaffold_missing("emit_raw"); }
__attribute__((weak)) void emit_char(char c) { scaffold_missing("emit_char"); }
__attribute__((weak)) void emit_newline() { scaffold_missing("emit_newline"); }
__attribute__((weak)) void show_plain(std::string_view text) { scaffold_missing("show_plain"); }
__attribute__((weak)) void show_plain_line(std::string_view text) { scaffold_missing("show_plain_line"); }
__attribute__((weak)) void show(std::string_view text) { scaffold_missing("show"); }
__attribute__((weak)) void show_line(std::string_view text) { scaffold_missing("show_line"); }
// C++ linkage keeps this apart from a C function of the same name, such as the one in curses: the
// linked name also encodes the parameter list. Including that library's header in the same file
// would still clash, as the two declarations differ in linkage.
__attribute__((weak)) void beep() { scaffold_missing("beep"); }
__attribute__((weak)) void emit_spaces(uint8_t count) { scaffold_missing("emit_spaces"); }
__attribute__((weak)) void erase_line(int16_t extra) { scaffold_missing("erase_line"); }
__attribute__((weak)) void abort_output() { scaffold_missing("abort_output"); }
__attribute__((weak)) void goto_xy(uint8_t column, uint8_t row) { scaffold_missing("goto_xy"); }
__attribute__((weak)) void clear_screen() { scaffold_missing("clear_screen"); }
__attribute__((weak)) void clear_to_eol() { scaffold_missing("clear_to_eol"); }
__attribute__((weak)) ShortStr<30> colour_sequence(std::string_view parameters) { scaffold_missing("colour_sequence"); }
__attribute__((weak)) ShortStr<20> select_colour(int number) { scaffold_missing("select_colour"); }
__attribute__((weak)) void default_colour() { scaffold_missing("default_colour"); }
__attribute__((weak)) void detect_ansi() { scaffold_missing("detect_ansi"); }
__attribute__((weak)) PromptState& prompt_state() { scaffold_missing("prompt_state"); }
__attribute__((weak)) void reset_prompt_state() { scaffold_missing("reset_prompt_state"); }
__attribute__((weak)) ShortStr<128> next_word(Str255& line) { scaffold_missing("next_word"); }
__attribute__((weak)) void get_word() { scaffold_missing("get_word"); }
__attribute__((weak)) void unget_word() { scaffold_missing("unget_word"); }
__attribute__((weak)) void show_prompt(std::string_view prompt, std::string_view choices) { scaffold_missing("show_prompt"); }
__attribute__((weak)) void prompt_line(int16_t erase) { scaffold_missing("prompt_line"); }
__attribute__((weak)) void ask(std::string_view prompt, std::string_view choices) { scaffold_missing("ask"); }
__attribute__((weak)) void ask_none(std::string_view prompt) { scaffold_missing("ask_none"); }
__attribute__((weak)) void ask_with_none(std::string_view prompt, std::string_view choices) { scaffold_missing("ask_with_none"); }
__attribute__((weak)) void prompt_input(std::string_view prompt, std::string_view choices) { scaffold_missing("prompt_input"); }
__attribute__((weak)) void wait_for_enter() { scaffold_missing("wait_for_enter"); }
__attribute__((weak)) void pause_if_needed() { scaffold_missing("pause_if_needed"); }
__attribute__((weak)) void force_more() { scaffold_missing("force_more"); }
__attribute__((weak)) bool more_check() { scaffold_missing("more_check"); }
// Leaving this object out of the link is the full test that nothing rests on it any more: the
// linker then reports undefined references for the routines that are called but have no strong
// body, including those on paths that a trial run does not reach.
__attribute__((weak)) void trace_text(std::string_view text) { scaffold_missing("trace_text"); }
