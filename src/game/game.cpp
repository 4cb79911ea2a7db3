// The door's main program: the start checks, the main menu and its loop,
// one pick of a game, and the farewell.
#include "game/game.h"

#include "board/records.h"
#include "board/startup.h"
#include "display/display_file.h"
#include "door/shutdown.h"
#include "door/startup.h"
#include "game/cards.h"
#include "game/game_files.h"
#include "game/picks.h"
#include "platform/platform.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/time_limits.h"

namespace {

constexpr std::string_view config_file = "DRAWPICK.CNF";
constexpr std::string_view screen_file = "DRAWPICK.SCR";
constexpr std::string_view makers = "The DRAWPICK Team";

constexpr int32_t ms_per_day = 86400000;
constexpr int16_t menu_wait_ms = 30000;
constexpr int menu_waits = 4;  // two minutes at the menu
constexpr int16_t game_idle_limit = 15;
constexpr int32_t farewell_ms = 5000;
// How long the start's notice of a call shortened for the board's event
// stands before the menu covers it, unless a key comes first.
constexpr int32_t notice_ms = 3000;
constexpr char bell_off[2] = {' ', '0'};

// One line of the menu and where it stands.
struct MenuItem {
    uint8_t column, row;
    std::string_view colour, text;
};
constexpr MenuItem menu_items[7] = {
    {36, 7, "@X09", "MENU ITEMS"},
    {28, 9, "@X02", "1. PICK LOTTO NUMBERS"},
    {28, 10, "@X0F", "2. PICK FANTASY 5 NUMBERS"},
    {28, 11, "@X0C", "3. PICK PLAY4 NUMBERS"},
    {28, 12, "@X02", "4. PICK CA$H 3 NUMBERS"},
    {28, 13, "@X0F", "5. ABOUT... DISCLAIMER"},
    {28, 14, "@X0C", "6. EXIT LOTTERY PROGRAM"},
};
constexpr uint8_t choice_column = 48;
constexpr uint8_t choice_row = 16;

// The title colour each game's screens are drawn in, by menu key "1" to "4".
constexpr std::string_view game_colours[4] = {"@X02", "@X0F", "@X0C", "@X02"};
constexpr std::string_view about_colour = "@X0B";

// The listed games' menu: the items' colours in turn (as the classic
// menu's run), their keys, the first item's row, and the column the
// classic items stand at while the widest item is no wider than theirs.
constexpr std::string_view item_colours[3] = {"@X02", "@X0F", "@X0C"};
constexpr std::string_view item_keys = "123456789AB";
static_assert(item_keys.size() == listed_games_most + 2, "a key for every game, the about screen and the exit");
constexpr uint8_t first_item_row = 9;
constexpr int classic_item_width = 25;

// The seed of the random source: the DOS clock's hours, minutes, seconds
// and hundredths, with the date, so that every call draws other numbers.
uint32_t time_of_day_seed() {
    platform::DosDate d = platform::clock().date();
    platform::DosTime t = platform::clock().time();
    uint32_t hundredths = ((uint32_t(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
    uint32_t date = (uint32_t(d.year) * 13 + d.month) * 32 + d.day;
    return hundredths ^ (date * 0x9E3779B1u);
}

// The two lines on the local screen when the game's configuration file is
// missing, for five seconds where a sysop sees them, and on standard error
// once the screen is given back; the door then ends without touching the
// board, with the code of a door that could not run (halt does not
// return).
void config_missing() {
    constexpr std::string_view first = "ERROR... DRAWPICK.CNF NOT FOUND";
    constexpr std::string_view second = "THIS FILE MUST EXIST TO RUN THIS DOOR";
    static_assert(first.substr(9, 12) == config_file);
    console_clear();
    console_goto(25, 11);
    stdout_write(first);
    console_goto(22, 12);
    stdout_write(second);
    platform::process().add_exit_note(first);
    platform::process().add_exit_note(second);
    if (platform::console().on_terminal()) delay_ms(5000);
    platform::process().halt(99);
}

// The game's own settings for the time it runs: the keyboard time-out of
// 15 minutes, the page bell and the caller alarm off.
void override_settings() {
    GameState& g = game_state();
    BoardData& b = board();
    g.saved_idle_limit = b.config.idle_limit_minutes;
    g.saved_page_bell[0] = b.pcb.page_bell[0];
    g.saved_page_bell[1] = b.pcb.page_bell[1];
    g.saved_caller_alarm[0] = b.pcb.caller_alarm[0];
    g.saved_caller_alarm[1] = b.pcb.caller_alarm[1];
    b.config.idle_limit_minutes = game_idle_limit;
    b.pcb.page_bell[0] = bell_off[0];
    b.pcb.page_bell[1] = bell_off[1];
    b.pcb.caller_alarm[0] = bell_off[0];
    b.pcb.caller_alarm[1] = bell_off[1];
}

// A switch the game turned off goes back to what it was before the game,
// unless the sysop has turned it on meanwhile (F4, F7): the sysop's choice
// is what the board gets back.
void restore_switch(char (&field)[2], const char (&saved)[2]) {
    if (field[0] == '-') return;
    field[0] = saved[0];
    field[1] = saved[1];
}

// The board's own settings back as they were before the game.
void restore_settings() {
    GameState& g = game_state();
    BoardData& b = board();
    b.config.idle_limit_minutes = g.saved_idle_limit;
    restore_switch(b.pcb.page_bell, g.saved_page_bell);
    restore_switch(b.pcb.caller_alarm, g.saved_caller_alarm);
}

// The closing steps: the board's default colour, the settings put back
// when the game overrode them, and the normal end of the door.
[[noreturn]] void close_game(bool overridden) {
    default_colour();
    if (overridden) restore_settings();
    end_door();
}

// The menu loop: menus and picks until "6", two minutes without a key, or
// the end of the call; the farewell follows on every road.
void menu_loop() {
    GameState& g = game_state();
    g.menu_choice = '0';
    while (!drop_caller() && g.menu_choice != '6') {
        g.game_batch.count = 0;
        g.menu_choice = run_menu();
        if (drop_caller()) break;
        clear_screen();
        char c = g.menu_choice;
        if (c >= '1' && c <= '4') {
            int index = c - '1';
            play_game(GameKind(index), g.game_batch, game_colours[index]);
        } else if (c == '5') {
            show_about(about_colour);
        }
    }
    leave_game();
}

// The item of the listed games' menu a key stands for (-1 for none).
int item_of_key(char key) {
    std::size_t at = item_keys.find(key);
    return at == std::string_view::npos ? -1 : int(at);
}

// The menu loop of the games of DRAWPICK.GAM: as the classic one, with
// the about screen and the exit after the games.
void listed_menu_loop() {
    GameState& g = game_state();
    const GameList& list = g.games;
    char leave = menu_item_key(list.count + 1);
    g.menu_choice = '0';
    while (!drop_caller() && g.menu_choice != leave) {
        g.listed_batch.count = 0;
        g.menu_choice = run_listed_menu(list);
        if (drop_caller()) break;
        clear_screen();
        int item = item_of_key(g.menu_choice);
        if (item >= 0 && item < list.count)
            play_listed_game(list.games[item], g.listed_batch, item_colours[item % 3]);
        else if (item == list.count)
            show_about(about_colour);
    }
    leave_game();
}

// The foot of the menu: the choice's prompt on its row, and the credits.
void draw_menu_foot(uint8_t row) {
    show("@X09");
    goto_xy(33, row);
    show("ENTER CHOICE : ");
    goto_xy(21, 22);
    show("@X0E");
    show("Written by: ");
    show("@X0F");
    show(makers);
}

// The menu's own state across its redraws: the choice marked, and what is
// left of its two minutes.
struct MenuState {
    char pending = 0;
    ScreenWait wait = screen_wait(menu_waits, menu_wait_ms);
};

// The caller's choice at the menu: a key of keys (letters in either case)
// marks it and is echoed on the choice's row, Enter takes the marked one;
// two minutes without a key or the end of the call give leave_key.  A
// choice marked before the menu was drawn again stands on its row again;
// 0 when the menu is to be drawn again, its state kept.
char read_menu_choice(std::string_view keys, uint8_t row, char leave_key, MenuState& menu) {
    char& pending = menu.pending;
    goto_xy(choice_column, row);
    if (pending != 0) {
        show(std::string_view(&pending, 1));
        goto_xy(choice_column, row);
    }
    for (;;) {
        uint8_t key = read_screen_key(menu.wait);
        if (take_redraw()) return 0;
        if (key == no_key || drop_caller()) return leave_key;
        menu.wait = screen_wait(menu_waits, menu_wait_ms);
        goto_xy(choice_column, row);
        char c = key >= 'a' && key <= 'z' ? char(key - 'a' + 'A') : char(key);
        if (c != 0 && keys.find(c) != std::string_view::npos) {
            show(std::string_view(&c, 1));
            goto_xy(choice_column, row);
            pending = c;
        } else if (key == key_enter || key == key_lf) {
            if (pending != 0) return pending;
        }
    }
}

// Whether anybody can still see the farewell: a local call's sysop until a
// hang-up signal (the terminal gone, or the board ending the door), a
// caller while the carrier holds.
bool farewell_seen() {
    if (board().local_login) return !platform::process().hang_up_signalled();
    return carrier_present();
}

// Up to ms milliseconds while staying() holds: the DOS clock moves in
// hundredths, and a wait across midnight counts on.
template <class Staying>
void pause_while(int32_t ms, Staying staying) {
    int32_t start = ms_since_midnight();
    while (staying()) {
        int32_t waited = ms_since_midnight() - start;
        if (waited < 0) waited += ms_per_day;  // midnight passed
        if (waited > ms) return;
        // The first reading past the end.
        platform::clock().wake_after(uint32_t(ms - waited + 10));
        give_up_time_slice();
    }
}

// The farewell's five seconds, over at once when nobody can see them any
// more, so that the board gets its files back before it gives up on the
// door.
void farewell_pause() {
    pause_while(farewell_ms, farewell_seen);
}

// The notice the start showed (the call shortened for the board's event)
// would be covered by the menu at once: it stands for a few seconds, or
// until a key comes, which is left for the menu.
void pause_for_notice() {
    pause_while(notice_ms, [] { return !key_waiting() && !drop_caller(); });
}

}  // namespace

// The door from its start to its end; the process ends inside.
void drawpick_main() {
    init_subsystems();
    if (!file_present(config_file)) config_missing();

    start_door();
    start_state().program_name = "DRAWPICK";
    detect_ansi();
    if (!board().ansi_mode) {
        show("YOU MUST HAVE ANSI TO PLAY THIS GAME... SORRY!! ");
        delay_ms(8000);
        close_game(false);
    }

    if (time_state().reduction_announced) pause_for_notice();

    override_settings();
    GameState& g = game_state();
    read_game_config(g.board_name, g.game_file_status);
    if (g.game_file_status == game_files_ready && !file_present(screen_file)) g.game_file_status = game_screen_missing;
    if (g.game_file_status == game_files_ready && read_game_list(g.games, g.list_error) == GameListResult::bad) {
        g.game_file_status = game_list_bad;
        log_game_list_error(g.list_error);
    }
    if (g.game_file_status != game_files_ready) {
        show_game_file_error(g.game_file_status);
        close_game(true);
    }
    if (drop_caller()) close_game(true);

    seed_random(time_of_day_seed());
    // From here on the caller is on the game's screens, whichever way a
    // sysop's key reaches the console (a key wait or the output's look at
    // the keyboard).
    output().whole_screens = true;
    if (g.games.count > 0)
        listed_menu_loop();
    else
        menu_loop();
    close_game(true);
}

// The menu's background, its display file painted over the whole screen
// (it clears the screen itself): what the console or a "^K" left to be
// read on the screen before (the about screen's, ended by the key that
// would have brought it back) is covered as by clear_screen, and owes no
// second drawing of the menu at the caller's next key.
static void draw_menu_background() {
    screen_covered();
    show_file(screen_file);
}

// The main menu over its background screen; the choice "1" to "6".  The
// menu is drawn again, the choice marked kept, whenever the sysop console
// wrote over it.
char run_menu() {
    MenuState menu;
    for (;;) {
        draw_menu_background();
        for (const MenuItem& item : menu_items) {
            goto_xy(item.column, item.row);
            show(item.colour);
            show(item.text);
        }
        draw_menu_foot(choice_row);
        char choice = read_menu_choice("123456", choice_row, '6', menu);
        if (choice != 0) return choice;
    }
}

// The menu of the games of DRAWPICK.GAM over the same background: every
// game as "1. PICK name NUMBERS" from row 9 on, then the about screen and
// the exit, the choice's prompt two rows under the last item.  Items wider
// than the classic ones move left by half of what they add.  Then the
// caller's choice (0 when the menu is to be drawn again).
static char draw_and_read_listed_menu(const GameList& list, MenuState& menu) {
    draw_menu_background();
    int items = list.count + 2;
    int widest = classic_item_width;
    for (int i = 0; i < list.count; ++i) {
        int width = 3 + int(pick_title(list.games[i]).size());
        if (width > widest) widest = width;
    }
    uint8_t column = uint8_t(menu_items[1].column - (widest - classic_item_width + 1) / 2);

    goto_xy(menu_items[0].column, menu_items[0].row);
    show(menu_items[0].colour);
    show(menu_items[0].text);
    for (int i = 0; i < items; ++i) {
        char key = menu_item_key(i);
        goto_xy(column, uint8_t(first_item_row + i));
        show(item_colours[i % 3]);
        std::string_view k(&key, 1);
        if (i < list.count)
            show_plain(concat(k, ". ", pick_title(list.games[i])));
        else if (i == list.count)
            show_plain(concat(k, ". ABOUT... DISCLAIMER"));
        else
            show_plain(concat(k, ". EXIT LOTTERY PROGRAM"));
    }
    uint8_t row = uint8_t(first_item_row + items + 1);
    draw_menu_foot(row);
    return read_menu_choice(item_keys.substr(0, std::size_t(items)), row, menu_item_key(items - 1), menu);
}

// The menu of the games of DRAWPICK.GAM; drawn again, the choice marked
// kept, whenever the sysop console wrote over it.
char run_listed_menu(const GameList& list) {
    MenuState menu;
    for (;;) {
        char choice = draw_and_read_listed_menu(list, menu);
        if (choice != 0) return choice;
    }
}

// The key of item i of the listed games' menu.
char menu_item_key(int item) {
    if (item < 0 || item >= int(item_keys.size())) return 0;
    return item_keys[std::size_t(item)];
}

// One pick of a listed game: the number of plays, the draw and the cards.
void play_listed_game(const ListedGame& game, ListedBatch& batch, std::string_view colour) {
    int16_t count = ask_listed_play_count(game, colour);
    if (drop_caller() || count <= 0) return;
    fill_listed_batch(game, count, batch);
    show_listed_cards(game, batch, colour);
}

// One pick: the number of plays, then the draw and the cards.
void play_game(GameKind kind, PlayBatch& batch, std::string_view colour) {
    int16_t count = ask_play_count(kind, colour);
    if (drop_caller() || count <= 0) return;
    fill_batch(kind, count, batch);
    show_cards(kind, batch, colour);
}

// "Returning you to..." and the board's name, centred on the row; a name
// too wide for one line goes on the row below.
void show_return_message(int row) {
    const ShortStr<80>& name = game_state().board_name;
    Str255 line = concat("@X0EReturning you to... ", name);
    int width = int(line.size()) - 8;
    if (width <= 80) {
        goto_xy(uint8_t((80 - width) / 2 + 1), uint8_t(row));
        show(line);
        return;
    }
    goto_xy(31, uint8_t(row));
    show("@X0EReturning you to.... ");
    int length = int(name.size());
    int column = length > 80 ? 1 : (80 - length + 4) / 2 + 1;
    goto_xy(uint8_t(column), uint8_t(row + 1));
    show(name);
}

// The farewell screen: why the call ends, when the caller is to be told
// (the time used up ...), and the return message, for five seconds.  A
// caller the sysop drops at once (the lock-out, the disconnect) has no
// farewell to wait out, and its clears would wipe what the sysop's key
// left for the caller to read in the same moment: the lock-out's line,
// the sysop's parting screen.  That stays as the caller's last screen.
void leave_game() {
    if (carrier_state().drop_at_once) return;
    clear_screen();
    const ShortStr<40>& reason = carrier_state().end_reason;
    if (!reason.empty()) {
        goto_xy(uint8_t((80 - int(reason.size())) / 2 + 1), 10);
        show("$WHITE$");
        show_plain(reason);
    }
    show_return_message(12);
    farewell_pause();
    clear_screen();
}

// A key for the game's screens within ms milliseconds, or 255.  Output
// that stands aborted would make every wait return Ctrl-K at once, and
// the caller's next key would never be read, so the game takes the abort
// as seen.  A Ctrl-K the caller has just pressed is a key: its "^K" line
// is shown first, at the screen's cursor, where it stands until the next
// key brings the screen back (the key read after it, as below), so that
// no "^K" is left in the screen's fields.  A redraw the sysop console
// asked for (or an abort already shown, whose "^K" line stands on the
// screen) ends the wait at once with no key, the screen to be drawn
// again; after what the console showed to be read, once a key comes,
// which is read after the screen is back.  The key reader hands the
// sysop's extended keys to the console itself, so a 0 here is a byte from
// the caller, a key like any other.
uint8_t read_game_key(int16_t ms) {
    OutputState& out = output();
    GameState& g = game_state();
    for (;;) {
        if (out.line_count >= 2000) {
            bool pressed = out.line_count > 8000;
            // The funnel shows the "^K" line of a Ctrl-K not yet seen.
            if (pressed) emit_raw({});
            out.line_count = 1;
            if (pressed) {
                request_redraw_at_next_key();
                return key_ctrl_k;
            }
            g.redraw_asked = true;
            return no_key;
        }
        uint8_t key = read_key_within(ms);
        if (key != key_ctrl_k || out.line_count < 2000) return key;
    }
}

// A screen's wait of so many pieces, none of it waited yet.
ScreenWait screen_wait(int pieces, int16_t piece_ms) { return ScreenWait{pieces, piece_ms, piece_ms}; }

// A key within what is left of the screen's wait, piece by piece; a wait
// that ends early for a redraw keeps what was left of its piece.
uint8_t read_screen_key(ScreenWait& w) {
    GameState& g = game_state();
    while (w.pieces > 0 && !drop_caller()) {
        int32_t start = ms_since_midnight();
        uint8_t key = read_game_key(int16_t(w.piece_left));
        if (g.redraw_asked) {
            int32_t waited = ms_since_midnight() - start;
            if (waited < 0) waited += ms_per_day;
            w.piece_left = w.piece_left > waited ? w.piece_left - waited : 1;
            return no_key;
        }
        if (key != no_key) return key;
        --w.pieces;
        w.piece_left = w.piece_ms;
    }
    return no_key;
}

// Whether the screen is to be drawn again; the request is taken.
bool take_redraw() {
    GameState& g = game_state();
    bool asked = g.redraw_asked;
    g.redraw_asked = false;
    return asked;
}
