// The two screens of one pick: the play-count prompt and the card screen
// with its five numbered cards.
#include "game/cards.h"

#include <utility>

#include "game/game.h"
#include "runtime/short_str.h"
#include "runtime/utilities.h"
#include "serial/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace {

constexpr int16_t wait_ms = 30000;
constexpr int prompt_waits = 4;  // two minutes at the play-count prompt
constexpr int card_waits = 30;   // fifteen minutes at the card screen

constexpr int16_t first_count = 5;
constexpr int16_t fewest_plays = 1;
constexpr int16_t most_plays = 25;

// The prompt's title of each game and where it stands.
struct PromptTitle {
    uint8_t column;
    std::string_view text;
};
constexpr PromptTitle prompt_titles[4] = {
    {32, "PICK LOTTO NUMBERS"},
    {30, "PICK FANTASY 5 NUMBERS"},
    {32, "PICK PLAY4 NUMBERS"},
    {31, "PICK CA$H 3  NUMBERS"},
};
constexpr uint8_t prompt_title_row = 8;

// The count's two-character field on row 10.
constexpr uint8_t count_column = 49;
constexpr uint8_t count_cursor_column = 50;
constexpr uint8_t count_row = 10;

// The five frames in the order they are drawn.
struct Frame {
    uint8_t x1, y1, x2, y2;
};
constexpr Frame frames[5] = {
    {1, 3, 20, 11}, {31, 3, 50, 11}, {61, 3, 80, 11}, {16, 13, 35, 21}, {46, 13, 65, 21},
};

// Each card by its number: the label's place and the row of its first play.
// The cards zig-zag: 1 top left, 2 bottom left, 3 top middle, 4 bottom
// right, 5 top right.
struct Card {
    uint8_t label_column, label_row, first_row;
};
constexpr Card cards[6] = {
    {0, 0, 0}, {8, 12, 6}, {23, 22, 16}, {38, 12, 6}, {53, 22, 16}, {68, 12, 6},
};

// Each game's card title, its columns in the frames' drawing order (top
// left, top middle, top right, bottom left, bottom right), and the column
// of a play on each card by card number.
struct CardLayout {
    std::string_view title;
    uint8_t title_columns[5];
    uint8_t play_columns[6];  // index 0 unused
    bool two_digits;
};
constexpr CardLayout layouts[4] = {
    {"LOTTO", {8, 38, 68, 23, 53}, {0, 3, 18, 33, 48, 63}, true},
    {"FANTASY 5", {6, 36, 66, 21, 51}, {0, 4, 19, 34, 49, 64}, true},
    {"PLAY4", {8, 38, 68, 23, 53}, {0, 7, 22, 37, 52, 67}, false},
    {"CA$H 3", {8, 38, 68, 23, 53}, {0, 8, 23, 38, 53, 68}, false},
};
constexpr int numbers_per_play[4] = {6, 5, 4, 3};

// The count as its two-character field: " 9", "10".
ShortStr<2> count_field(int16_t count) {
    ShortStr<2> text;
    if (count < 10) text += ' ';
    text += word_text(uint16_t(count));
    return text;
}

// Puts the count into its field, in the colour then current.
void redraw_count(int16_t count) {
    goto_xy(count_column, count_row);
    show(count_field(count));
}

// One play as the card shows it: "03-11-17-24-38-49" or "0-7-7-3".
ShortStr<20> play_text(GameKind kind, const Play& play) {
    ShortStr<20> text;
    int n = numbers_per_play[kind & 3];
    for (int i = 1; i <= n; ++i) {
        if (layouts[kind & 3].two_digits)
            text += two_digits(play.slot[i]);
        else
            text += word_text(uint16_t(play.slot[i]));
        if (i < n) text += '-';
    }
    return text;
}

// A run of count copies of one box-drawing byte.
ShortStr<80> repeated(uint8_t byte, int count) {
    ShortStr<80> run;
    for (int i = 0; i < count; ++i) run += char(byte);
    return run;
}

// One piece of a frame at its place.
void put_piece(int x, int y, std::string_view bytes) {
    goto_xy(uint8_t(x), uint8_t(y));
    emit_raw(bytes);
}

// A frame in code page 437 box-drawing characters: double edges at the top
// and bottom, single sides; corners, top edge, bottom edge, then the sides
// row by row.
void draw_frame(int x1, int y1, int x2, int y2, std::string_view colour) {
    constexpr uint8_t top_left = 0xD5, horizontal_double = 0xCD, top_right = 0xB8;
    constexpr uint8_t vertical = 0xB3, bottom_left = 0xD4, bottom_right = 0xBE;
    int inner = x2 - x1 - 1;
    show(colour);
    put_piece(x1, y1, repeated(top_left, 1));
    put_piece(x2, y1, repeated(top_right, 1));
    put_piece(x1, y2, repeated(bottom_left, 1));
    put_piece(x2, y2, repeated(bottom_right, 1));
    put_piece(x1 + 1, y1, repeated(horizontal_double, inner));
    put_piece(x1 + 1, y2, repeated(horizontal_double, inner));
    for (int y = y1 + 1; y <= y2 - 1; ++y) {
        put_piece(x1, y, repeated(vertical, 1));
        put_piece(x2, y, repeated(vertical, 1));
    }
}

// The play-count prompt's screen: its title (shown as it stands when
// plain), the instructions under it and the count.
struct PromptScreen {
    std::string_view colour;
    uint8_t title_column;
    std::string_view title;
    bool plain_title;
};

// Draws the prompt's screen with the count the caller has set.
void draw_play_count_prompt(const PromptScreen& p, int16_t count) {
    clear_screen();
    show(p.colour);
    goto_xy(p.title_column, prompt_title_row);
    if (p.plain_title)
        show_plain(p.title);
    else
        show(p.title);
    goto_xy(22, 13);
    show("@X0B");
    show("USE ");
    show("@X0E");
    show("+/- ");
    show("@X0B");
    show("KEYS TO CHANGE NUMBER OF PLAYS");
    goto_xy(23, 14);
    show("PRESS  ");
    show("@X0E");
    show("<ENTER> ");
    show("@X0B");
    show("TO START SELECTION(S)");
    goto_xy(28, 16);
    show("PRESS  ");
    show("@X0E");
    show("'Q' ");
    show("@X0B");
    show("TO QUIT TO MENU");
    goto_xy(31, count_row);
    show("@X09");
    show("NUMBER OF PLAYS :  5");
    if (count != first_count) redraw_count(count);
}

// The prompt and the count the caller sets with "+" and "-": 1 to 25, or 0
// for a return to the menu.  The screen is drawn again, the count kept,
// whenever the sysop console wrote over it.
int16_t read_play_count(const PromptScreen& screen) {
    int16_t count = first_count;
    draw_play_count_prompt(screen, count);
    bool done = false;
    ScreenWait wait = screen_wait(prompt_waits, wait_ms);
    while (!done && !drop_caller()) {
        goto_xy(count_cursor_column, count_row);
        uint8_t key = read_screen_key(wait);
        if (take_redraw()) {
            draw_play_count_prompt(screen, count);
            continue;
        }
        wait = screen_wait(prompt_waits, wait_ms);
        if (key == no_key || drop_caller()) {
            count = 0;
            done = true;
        } else if (key == '+' || key == '=') {
            if (count < most_plays) {
                count = int16_t(count + 1);
                redraw_count(count);
            }
        } else if (key == '-' || key == '_') {
            if (count > fewest_plays) {
                count = int16_t(count - 1);
                redraw_count(count);
            }
        } else if (key == 'Q' || key == 'q') {
            count = 0;
            done = true;
        } else if (key == key_enter || key == key_lf) {
            done = true;
        }
    }
    if (drop_caller()) count = 0;
    return count;
}

// The hint under the cards.
void draw_card_hint() {
    show("@X09");
    goto_xy(7, 23);
    show("PRESS ");
    show("@X02");
    show("<ENTER> ");
    show("@X09");
    show("FOR MAIN MENU ... ");
    show("PRESS ");
    show("@X02");
    show("<PRINT SCREEN> ");
    show("@X09");
    show("FOR A HARD COPY");
}

// The wait for Enter under the cards: keys typed while the cards were
// first drawn are dropped, and fifteen minutes without a key or the end of
// the call end the screen too.  True when the cards are to be drawn again
// (the sysop console wrote over them), with what is left of the wait kept.
// Once they are drawn again a key counts: the one that brought them back
// after what the console showed to be read came before the drawing.
bool wait_on_cards(ScreenWait& wait, bool first_drawn) {
    // Keys typed while the cards were drawn do not end the screen.
    while (first_drawn && key_waiting() && !drop_caller()) {
        read_game_key(0);
        if (take_redraw()) return true;
    }
    while (!drop_caller()) {
        uint8_t key = read_screen_key(wait);
        if (take_redraw()) return true;
        if (key == no_key) return false;
        wait = screen_wait(card_waits, wait_ms);
        if (key == key_enter || key == key_lf) return false;
    }
    return false;
}

// The card label "CARD n" at its place, in the classic's colours.
void put_card_label(int x, int y, int card) {
    goto_xy(uint8_t(x), uint8_t(y));
    show("@X0F");
    show("CARD ");
    show("@X0C");
    char digit = char('0' + card);
    show(std::string_view(&digit, 1));
}

// How many columns a number of the range takes: one for a range that ends
// below 10, else two (with a leading "0").
int number_width(uint8_t highest) { return highest >= 10 ? 2 : 1; }

// count numbers joined by "-", each in its width.
void put_numbers(ShortStr<40>& text, const uint8_t* numbers, int count, int width) {
    for (int i = 0; i < count; ++i) {
        if (width == 2)
            text += two_digits(numbers[i]);
        else
            text += word_text(numbers[i]);
        if (i < count - 1) text += '-';
    }
}

// The plays of a listed pick on cards of five plays each, as many cards as
// the plays need: card c holds plays 5(c - 1) + 1 to 5c.  Narrow plays go
// on titled cards like the classic games' (three over two, numbered from
// left to right as the classic cards are); wide ones on cards two a row,
// three rows, the card's number in its top edge and the game's name in its
// bottom edge.
void draw_listed_cards(const ListedGame& game, const ListedBatch& batch, std::string_view colour) {
    int width = listed_play_width(game);
    int count = batch.count > listed_plays_most ? listed_plays_most : batch.count;
    int cards_needed = count < 1 ? 1 : (count + 4) / 5;
    int name_length = int(game.name.size());
    struct Place {
        int x, y;
    };
    Place at[5];
    int card_width;
    bool titled = width <= titled_play_widest;
    if (titled) {
        card_width = width + 4 < 20 ? 20 : width + 4;
        int gap = (80 - 3 * card_width) / 2;
        int step = card_width + gap;
        int left = (80 - (3 * card_width + 2 * gap)) / 2 + 1;
        // Left to right: top, bottom, top, bottom, top.
        at[0] = {left, 3};
        at[1] = {left + step / 2, 13};
        at[2] = {left + step, 3};
        at[3] = {left + step + step / 2, 13};
        at[4] = {left + 2 * step, 3};
    } else {
        card_width = width + 4;
        int gap = 80 - 2 * card_width < 10 ? 80 - 2 * card_width : 10;
        int left = (80 - (2 * card_width + gap)) / 2 + 1;
        for (int c = 0; c < 5; ++c) at[c] = {left + (c % 2) * (card_width + gap), 1 + (c / 2) * 7};
    }
    int inner = card_width - 2;
    int card_height = titled ? 9 : 7;

    for (int c = 0; c < cards_needed; ++c) {
        int x2 = at[c].x + card_width - 1, y2 = at[c].y + card_height - 1;
        if (titled)
            draw_card_box(at[c].x, at[c].y, x2, y2, "@X0E");
        else
            draw_frame(at[c].x, at[c].y, x2, y2, "@X0E");
    }
    for (int c = 0; c < cards_needed; ++c) {
        if (titled) {
            put_card_label(at[c].x + (card_width - 6) / 2, at[c].y + card_height, c + 1);
        } else {
            // " CARD n " in the top edge, two columns in.
            goto_xy(uint8_t(at[c].x + 2), uint8_t(at[c].y));
            show_plain(" ");
            put_card_label(at[c].x + 3, at[c].y, c + 1);
            show_plain(" ");
        }
    }
    show(colour);
    for (int c = 0; c < cards_needed; ++c) {
        if (titled) {
            goto_xy(uint8_t(at[c].x + (card_width - name_length) / 2), uint8_t(at[c].y + 1));
            show_plain(game.name);
        } else {
            // " NAME " in the middle of the bottom edge.
            goto_xy(uint8_t(at[c].x + 1 + (inner - name_length - 2) / 2), uint8_t(at[c].y + card_height - 1));
            show_plain(concat(" ", game.name, " "));
        }
    }
    show("@X0B");
    int offset = 1 + (inner - width) / 2;
    int play_line = titled ? 3 : 1;
    for (int p = 0; p < count; ++p) {
        const Place& card = at[p / 5];
        goto_xy(uint8_t(card.x + offset), uint8_t(card.y + play_line + p % 5));
        show_plain(listed_play_text(game, batch.plays[p]));
    }
}

// The five cards of a classic pick, with the batch's plays.
void draw_cards(GameKind kind, const PlayBatch& batch, std::string_view colour) {
    const CardLayout& layout = layouts[kind & 3];
    clear_screen();
    for (const Frame& f : frames) draw_card_box(f.x1, f.y1, f.x2, f.y2, "@X0E");

    for (int card = 1; card <= 5; ++card) {
        goto_xy(cards[card].label_column, cards[card].label_row);
        show("@X0F");
        show("CARD ");
        show("@X0C");
        char digit = char('0' + card);
        show(std::string_view(&digit, 1));
    }

    show(colour);
    for (int f = 0; f < 5; ++f) {
        goto_xy(layout.title_columns[f], uint8_t(frames[f].y1 + 1));
        show(layout.title);
    }

    show("@X0B");
    int16_t count = batch.count > 25 ? int16_t(25) : batch.count;
    for (int p = 1; p <= count; ++p) {
        int card = (p - 1) / 5 + 1;
        int line = (p - 1) % 5 + 1;
        goto_xy(layout.play_columns[card], uint8_t(cards[card].first_row + line - 1));
        show(play_text(kind, batch.plays[p]));
    }
    draw_card_hint();
}

}  // namespace

// The play-count prompt: 1 to 25 plays, or 0 to go back to the menu.
int16_t ask_play_count(GameKind kind, std::string_view colour) {
    const PromptTitle& title = prompt_titles[kind & 3];
    return read_play_count(PromptScreen{colour, title.column, title.text, false});
}

// The title of a listed game's pick, with one PICK at its head.
ShortStr<40> pick_title(const ListedGame& game) {
    std::string_view name = game.name;
    bool picks = name.size() >= 4 && (name.size() == 4 || name[4] == ' ');
    for (std::size_t i = 0; picks && i < 4; ++i) picks = (name[i] & ~0x20) == "PICK"[i];
    return concat(picks ? "" : "PICK ", name, " NUMBERS");
}

// The play-count prompt of a listed game, its name in the title.
int16_t ask_listed_play_count(const ListedGame& game, std::string_view colour) {
    ShortStr<40> title = pick_title(game);
    return read_play_count(PromptScreen{colour, uint8_t((80 - int(title.size())) / 2 + 1), title, true});
}


// The card screen: the batch on five cards, until Enter, fifteen minutes
// without a key, or the end of the call; the cards are drawn again as they
// were whenever the sysop console wrote over them.
void show_cards(GameKind kind, const PlayBatch& batch, std::string_view colour) {
    ScreenWait wait = screen_wait(card_waits, wait_ms);
    bool first = true;
    do draw_cards(kind, batch, colour);
    while (wait_on_cards(wait, std::exchange(first, false)));
}

// The card screen of a listed game: its plays on as many cards as they
// need, until Enter, fifteen minutes without a key, or the end of the
// call; drawn again as it was whenever the sysop console wrote over it.
void show_listed_cards(const ListedGame& game, const ListedBatch& batch, std::string_view colour) {
    ScreenWait wait = screen_wait(card_waits, wait_ms);
    bool first = true;
    do {
        clear_screen();
        draw_listed_cards(game, batch, colour);
        draw_card_hint();
    } while (wait_on_cards(wait, std::exchange(first, false)));
}

// The main numbers joined by "-", then " + " and the bonus numbers.
ShortStr<40> listed_play_text(const ListedGame& game, const ListedPlay& play) {
    ShortStr<40> text;
    put_numbers(text, play.main, game.count, number_width(game.highest));
    if (game.bonus_count == 0) return text;
    text += " + ";
    put_numbers(text, play.bonus, game.bonus_count, number_width(game.bonus_highest));
    return text;
}

// The width of the game's plays: every number in its width, a "-" between
// two, and " + " before the bonus numbers.
int listed_play_width(const ListedGame& game) {
    int width = game.count * (number_width(game.highest) + 1) - 1;
    if (game.bonus_count > 0) width += 3 + game.bonus_count * (number_width(game.bonus_highest) + 1) - 1;
    return width;
}

// One card frame in code page 437 box-drawing characters: corners, top
// edge, bottom edge, the sides row by row, the separator's ends and line.
void draw_card_box(int x1, int y1, int x2, int y2, std::string_view colour) {
    constexpr uint8_t tee_left = 0xC3, horizontal = 0xC4, tee_right = 0xB4;
    int inner = x2 - x1 - 1;
    int separator = y1 + 2;

    draw_frame(x1, y1, x2, y2, colour);
    put_piece(x1, separator, repeated(tee_left, 1));
    put_piece(x2, separator, repeated(tee_right, 1));
    put_piece(x1 + 1, separator, repeated(horizontal, inner));
}
