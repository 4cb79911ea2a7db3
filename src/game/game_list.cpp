// DRAWPICK.GAM: the games a sysop lists for his callers, one a line as
// NAME,COUNT,LOWEST,HIGHEST with ",+,BONUS_COUNT,BONUS_LOWEST,BONUS_HIGHEST"
// for bonus numbers and ",DIGITS" for a digits game.  The file comes from
// outside: every field is checked, and a game is taken only when its plays
// can be drawn and shown under its rules.
#include "game/game_list.h"

#include "game/cards.h"
#include "runtime/text_files.h"
#include "runtime/utilities.h"

namespace {

constexpr std::string_view game_list_file = "DRAWPICK.GAM";
// More fields than a game line can hold are not split further.
constexpr int fields_most = 10;

// The names of the fields as the README gives them (keyword and extra
// fields go by their place).
constexpr std::string_view field_names[] = {
    "", "NAME", "COUNT", "LOWEST", "HIGHEST", "", "BONUS_COUNT", "BONUS_LOWEST", "BONUS_HIGHEST", "",
};

// True for the blanks that may stand around a field.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The field without the blanks around it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// True when the field is the word, in any case.
bool is_word(std::string_view field, std::string_view word) {
    if (field.size() != word.size()) return false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

// One line cut at its commas, the blanks around each field removed; at
// most fields_most fields (the last then holds the rest of the line).
struct Fields {
    std::string_view field[fields_most];
    int count = 0;
};

Fields split_fields(std::string_view line) {
    Fields f;
    while (f.count < fields_most - 1) {
        std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) break;
        f.field[f.count++] = trimmed(line.substr(0, comma));
        line.remove_prefix(comma + 1);
    }
    f.field[f.count++] = trimmed(line);
    return f;
}

// Names the fault in error, with the field's text as the file has it
// (control characters shown as "?"); always false.
bool fault(GameListError& error, GameFault what, int number, GameField field, std::string_view text) {
    error.fault = what;
    error.field_number = uint8_t(number);
    error.field = field;
    error.text.clear();
    for (char c : text) {
        uint8_t b = uint8_t(c);
        error.text += (b < 32 || b == 127) ? '?' : c;
    }
    return false;
}

// Reads field number (from 1) of the line as a number from least to most
// into value; false with the fault named otherwise.  Long digit strings
// stop counting past 1000, so no value can overflow.
bool number_field(const Fields& f, int number, GameField field, int least, int most, uint8_t& value,
                  GameListError& error) {
    if (number > f.count || f.field[number - 1].empty()) return fault(error, GameFault::missing, number, field, {});
    std::string_view text = f.field[number - 1];
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fault(error, GameFault::not_a_number, number, field, text);
        n = n * 10 + (c - '0');
        if (n > 1000) n = 1000;
    }
    if (n < least || n > most) return fault(error, GameFault::out_of_bounds, number, field, text);
    value = uint8_t(n);
    return true;
}

// The first of three fields: a count, the lowest and the highest number.
bool range_fields(const Fields& f, int first, GameField count_field, int most_count, uint8_t& count,
                  uint8_t& lowest, uint8_t& highest, GameListError& error) {
    GameField low_field = GameField(uint8_t(count_field) + 1), high_field = GameField(uint8_t(count_field) + 2);
    if (!number_field(f, first, count_field, 1, most_count, count, error)) return false;
    if (!number_field(f, first + 1, low_field, 0, listed_highest_most, lowest, error)) return false;
    if (!number_field(f, first + 2, high_field, 0, listed_highest_most, highest, error)) return false;
    if (highest < lowest) return fault(error, GameFault::below_lowest, first + 2, high_field, f.field[first + 1]);
    return true;
}

// The reason of a fault, in the log's words.
std::string_view fault_reason(const GameListError& error) {
    switch (error.fault) {
    case GameFault::none: return "no fault";
    case GameFault::unreadable: return "the file cannot be read";
    case GameFault::no_games: return "the file holds no game";
    case GameFault::too_many_games: return "more than 9 games";
    case GameFault::line_too_long: return "longer than 200 characters";
    case GameFault::missing: return "missing";
    case GameFault::not_a_number: return "not a number";
    case GameFault::out_of_bounds:
        return error.field == GameField::count         ? "not 1 to 10"
               : error.field == GameField::bonus_count ? "not 1 to 4"
                                                       : "not 0 to 99";
    case GameFault::below_lowest: return error.field == GameField::highest ? "below LOWEST" : "below BONUS_LOWEST";
    case GameFault::more_than_range: return "more than the range holds";
    case GameFault::name_too_long: return "longer than 18 characters";
    case GameFault::control_character: return "holds a control character";
    case GameFault::not_a_keyword: return error.field_number == 5 ? "neither + nor DIGITS" : "not DIGITS";
    case GameFault::extra_field: return "one field too many";
    case GameFault::too_wide: return "too many numbers for a card";
    case GameFault::too_few_plays: return "fewer than 25 different plays";
    }
    return "";
}

}  // namespace

// True for a line without a game: blanks only, or ";" first.
bool game_line_is_comment(std::string_view line) {
    std::string_view t = trimmed(line);
    return t.empty() || t.front() == ';';
}

// One game line, field by field; the first fault found is the one named.
bool parse_game_line(std::string_view line, ListedGame& game, GameListError& error) {
    game = ListedGame{};
    if (line.size() > std::size_t(game_line_most)) return fault(error, GameFault::line_too_long, 0, GameField::none, {});
    Fields f = split_fields(line);

    std::string_view name = f.field[0];
    if (name.empty()) return fault(error, GameFault::missing, 1, GameField::name, {});
    if (name.size() > std::size_t(game_name_most))
        return fault(error, GameFault::name_too_long, 1, GameField::name, name);
    for (char c : name)
        if (uint8_t(c) < 32 || uint8_t(c) == 127)
            return fault(error, GameFault::control_character, 1, GameField::name, name);
    game.name = name;

    if (!range_fields(f, 2, GameField::count, listed_main_most, game.count, game.lowest, game.highest, error))
        return false;
    int next = 5;
    if (next <= f.count && f.field[next - 1] == "+") {
        if (!range_fields(f, next + 1, GameField::bonus_count, listed_bonus_most, game.bonus_count,
                          game.bonus_lowest, game.bonus_highest, error))
            return false;
        next += 4;
    }
    if (next <= f.count) {
        if (!is_word(f.field[next - 1], "DIGITS"))
            return fault(error, GameFault::not_a_keyword, next, GameField::keyword, f.field[next - 1]);
        game.digits = true;
        ++next;
    }
    if (next <= f.count) return fault(error, GameFault::extra_field, next, GameField::extra, f.field[next - 1]);

    // The rules the fields make together.
    if (!game.digits && game.count > game.highest - game.lowest + 1)
        return fault(error, GameFault::more_than_range, 2, GameField::count, f.field[1]);
    if (game.bonus_count != 0 && !game.digits && game.bonus_count > game.bonus_highest - game.bonus_lowest + 1)
        return fault(error, GameFault::more_than_range, 6, GameField::bonus_count, f.field[5]);
    if (listed_play_width(game) > listed_play_widest) {
        bool bonus = game.bonus_count != 0;
        return fault(error, GameFault::too_wide, bonus ? 6 : 2, bonus ? GameField::bonus_count : GameField::count,
                     f.field[bonus ? 5 : 1]);
    }
    if (!choose_play_rule(game)) return fault(error, GameFault::too_few_plays, 4, GameField::highest, f.field[3]);
    return true;
}

// DRAWPICK.GAM through the door's text files, line by line: comments and
// blank lines skipped, every other line a game, the first bad one ending
// the reading.
GameListResult read_game_list(GameList& list, GameListError& error) {
    list = GameList{};
    error = GameListError{};
    TextFile f;
    assign_text_file(f, game_list_file);
    int opened = text_reset(f);
    if (opened == 2) return GameListResult::absent;
    if (opened != 0) {
        fault(error, GameFault::unreadable, 0, GameField::none, {});
        return GameListResult::bad;
    }
    Str255 line;
    int32_t number = 0;
    while (error.fault == GameFault::none && !text_eof(f)) {
        text_readln(f, line);
        if (f.io_result != 0) {
            fault(error, GameFault::unreadable, 0, GameField::none, {});
            break;
        }
        ++number;
        if (game_line_is_comment(line)) continue;
        error.line = number;
        if (list.count == listed_games_most) {
            fault(error, GameFault::too_many_games, 0, GameField::none, {});
            break;
        }
        ListedGame game;
        if (parse_game_line(line, game, error)) list.games[list.count++] = game;
    }
    text_close(f);
    if (error.fault == GameFault::none && list.count == 0) {
        error.line = 0;
        fault(error, GameFault::no_games, 0, GameField::none, {});
    }
    if (error.fault != GameFault::none) {
        list.count = 0;
        return GameListResult::bad;
    }
    error.line = 0;
    return GameListResult::ready;
}

// "LINE 3, HIGHEST: not a number", "LINE 12: more than 9 games" or the
// reason alone for a fault of the whole file.
ShortStr<80> game_fault_line(const GameListError& error) {
    ShortStr<80> text;
    if (error.line > 0) {
        text += "line ";
        text += long_text(error.line);
        if (error.field_number > 0) {
            text += ", ";
            std::string_view name = field_names[uint8_t(error.field)];
            if (name.empty()) {
                text += "field ";
                text += word_text(error.field_number);
            } else {
                text += name;
            }
        }
        text += ": ";
    }
    text += fault_reason(error);
    return text;
}
