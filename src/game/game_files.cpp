// The game's own files, DRAWPICK.CNF and DRAWPICK.SCR, their error screen,
// and the about and disclaimer screen.
#include "game/game_files.h"

#include "platform/platform.h"
#include "runtime/message_slots.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "terminal/caller_log.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace {

constexpr std::string_view config_file = "DRAWPICK.CNF";
constexpr std::string_view unknown_board = "@X8CThe unknown BBS!";

// The default open mode of the run time's untyped files: reading and
// writing, no sharing bits.
constexpr uint8_t read_write = 2;

constexpr int16_t about_wait_ms = 30000;
constexpr int about_waits = 6;  // three minutes

// The about screen's texts of the makers.
constexpr std::string_view about_credits = "     DRAWPICK is a free door brought to you by The DRAWPICK Team";
constexpr std::string_view about_story[4] = {
    "This door was written out of sheer boredom, and it is free to use; it asks ",
    "       no registration fee of anybody at all.  It was written in C++ and it",
    "       reads the board's own drop file itself: PCBOARD.SYS, DOOR32.SYS,    ",
    "       DOOR.SYS or DORINFOn.DEF.  New versions may be downloaded from:     ",
};
constexpr std::string_view about_board = "       The Number Cruncher BBS  ";
constexpr std::string_view about_phone = "(555) 013-4477";
constexpr std::string_view about_archive_label = "       As: ";
constexpr std::string_view about_archive = "DRAWPICK.ZIP";
constexpr std::string_view about_disclaimer[6] = {
    "DISCLAIMER: This program is not affiliated in any way with the state's lottery.",
    "            The DRAWPICK Team takes no responsibility for the numbers it",
    "            generates, winning or otherwise.",
    "            This program is not meant, nor is it implied, to improve",
    "            your odds of winning.",
    "            Use of this program is at your own risk.",
};
constexpr std::string_view about_authors = "Written by The DRAWPICK Team.  DRAWPICK is free, and was made in 1994.";
constexpr std::string_view about_continue = "@X8F<@X0FPress any key to continue@X8F>";

constexpr bool story_lines_are_75_wide() {
    for (std::string_view line : about_story)
        if (line.size() != 75) return false;
    return true;
}
static_assert(story_lines_are_75_wide(), "the about screen's story lines are 75 characters wide");

constexpr bool disclaimer_fits() {
    for (std::string_view line : about_disclaimer)
        if (line.size() > 80) return false;
    return about_credits.size() <= 80 && about_authors.size() <= 80;
}
static_assert(disclaimer_fits(), "every line of the about screen fits its row");

}  // namespace

// True when the file can be opened for reading and writing (a read-only
// file counts as missing); it is closed again at once.
bool file_present(std::string_view name) {
    platform::Dos& dos = platform::dos();
    platform::DosResult r = dos.open(name, read_write);
    if (r.carry) return false;
    dos.close(r.ax);
    return true;
}

// The board's name from the second line of DRAWPICK.CNF, with the status of
// the file: a file that cannot be read or has fewer than two lines gives
// the configuration error and "The unknown BBS!".
void read_game_config(ShortStr<80>& board_name, GameFileStatus& status) {
    status = game_files_ready;
    board_name.clear();

    TextFile f;
    assign_text_file(f, config_file);
    bool failed = text_reset(f) != 0;
    Str255 line;
    int lines_read = 0;
    while (!failed && lines_read < 2 && !text_eof(f)) {
        text_readln(f, line);
        if (f.io_result != 0)
            failed = true;
        else
            ++lines_read;
    }
    if (f.mode != TextMode::closed) text_close(f);

    if (failed || lines_read < 2) {
        status = game_config_unreadable;
        board_name = unknown_board;
        return;
    }
    board_name = concat("@X0C", line);
}

// The screen that tells the caller the game's files are wrong, with the
// return message, for ten seconds.
void show_game_file_error(GameFileStatus status) {
    clear_screen();
    if (status == game_config_unreadable) {
        goto_xy(17, 11);
        show("@X0CCONFIGURE FILE ERROR!! PLEASE NOTIFY THE SYSOP!");
    } else if (status == game_screen_missing) {
        goto_xy(14, 11);
        show("@X0CDRAWPICK.SCR DOES NOT EXISTS!! PLEASE NOTIFY THE SYSOP");
    } else if (status == game_list_bad) {
        goto_xy(18, 11);
        show("@X0CDRAWPICK.GAM ERROR!! PLEASE NOTIFY THE SYSOP!");
        // The line and field at fault, centred under the return message.
        ShortStr<80> fault = game_fault_line(game_state().list_error);
        upper_case(fault);
        goto_xy(uint8_t((80 - int(fault.size())) / 2 + 1), 16);
        show("@X0E");
        show_plain(fault);
    }
    show_return_message(13);
    delay_ms(10000);
    show("@X01");
    clear_screen();
}

// The about and disclaimer screen's texts.
static void draw_about(std::string_view colour) {
    clear_screen();
    show(colour);
    goto_xy(1, 2);
    show(about_credits);
    for (int i = 0; i < 4; ++i) {
        goto_xy(1, uint8_t(4 + i));
        show(about_story[i]);
    }
    goto_xy(1, 9);
    show("@X02");
    show(about_board);
    show("@X0F");
    show(about_phone);
    goto_xy(1, 11);
    show(colour);
    show(about_archive_label);
    show("@X0C");
    show(about_archive);
    show(colour);
    for (int i = 0; i < 6; ++i) {
        goto_xy(1, uint8_t(13 + i));
        show(about_disclaimer[i]);
    }
    goto_xy(1, 20);
    show(about_authors);
    goto_xy(27, 22);
    show(about_continue);
}

// The fault of DRAWPICK.GAM in the caller log, and the field's text as the
// file has it on a line of its own; the text goes in through a message
// slot, so that nothing in it is taken for a macro.
void log_game_list_error(const GameListError& error) {
    log_message(concat("DRAWPICK.GAM ", game_fault_line(error)), false);
    if (error.text.empty()) return;
    macro_slots().p2 = error.text;
    log_message("DRAWPICK.GAM field text: \"$2$\"", false);
}

// The about and disclaimer screen, until a key or three minutes pass; it
// is drawn again whenever the sysop console wrote over it.
void show_about(std::string_view colour) {
    // Any key ends the screen; an extended key's second code stays for the
    // next read.
    ScreenWait wait = screen_wait(about_waits, about_wait_ms);
    do {
        draw_about(colour);
        read_screen_key(wait);
    } while (take_redraw());
}
