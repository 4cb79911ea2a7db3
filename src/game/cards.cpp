// The two screens of one pick: the play-count prompt and the card screen
// with its five numbered cards.
#include "game/cards.h"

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

}  // namespace

// The play-count prompt: 1 to 25 plays, or 0 to go back to the menu.
int16_t ask_play_count(GameKind kind, std::string_view colour) {
    const PromptTitle& title = prompt_titles[kind & 3];
    clear_screen();
    show(colour);
    goto_xy(title.column, prompt_title_row);
    show(title.text);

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

    int16_t count = first_count;
    bool done = false;
    while (!done && !drop_caller()) {
        goto_xy(count_cursor_column, count_row);
        uint8_t key = no_key;
        for (int waits = 0; waits < prompt_waits && key == no_key && !drop_caller(); ++waits)
            key = read_game_key(wait_ms);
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

// The card screen: the batch on five cards, until Enter, fifteen minutes
// without a key, or the end of the call.
void show_cards(GameKind kind, const PlayBatch& batch, std::string_view colour) {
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

    // Keys typed while the cards were drawn do not end the screen.
    while (key_waiting() && !drop_caller()) read_game_key(0);

    int waits = 0;
    while (waits < card_waits && !drop_caller()) {
        uint8_t key = read_game_key(wait_ms);
        if (key == no_key) {
            ++waits;
            continue;
        }
        waits = 0;
        if (key == key_enter || key == key_lf) return;
    }
}

// One card frame in code page 437 box-drawing characters: corners, top
// edge, bottom edge, the sides row by row, the separator's ends and line.
void draw_card_box(int x1, int y1, int x2, int y2, std::string_view colour) {
    constexpr uint8_t top_left = 0xD5, horizontal_double = 0xCD, top_right = 0xB8;
    constexpr uint8_t vertical = 0xB3, tee_left = 0xC3, horizontal = 0xC4, tee_right = 0xB4;
    constexpr uint8_t bottom_left = 0xD4, bottom_right = 0xBE;
    int inner = x2 - x1 - 1;
    int separator = y1 + 2;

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
    put_piece(x1, separator, repeated(tee_left, 1));
    put_piece(x2, separator, repeated(tee_right, 1));
    put_piece(x1 + 1, separator, repeated(horizontal, inner));
}
