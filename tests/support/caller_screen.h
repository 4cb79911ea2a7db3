// The caller's terminal, rebuilt from the bytes the door sends: an 80 x 25
// screen of libvterm fed with code page 437 bytes (mapped to Unicode first,
// as a caller's terminal program would), or a UTF-8 terminal fed the bytes
// as they come, read back as rows of code page 437 text and cells with PC
// attributes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace test_support {

// One cell of the caller's screen: its code page 437 byte ('?' for a
// character outside it) and its colour as a PC attribute (blink, background,
// intensity, foreground).
struct CallerCell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

// What the caller's terminal takes the bytes on the line for.
enum class CallerCharset { cp437, utf8 };

class CallerScreen {
public:
    // False when the tests were built without libvterm.
    static bool available();

    explicit CallerScreen(int rows = 25, int columns = 80, CallerCharset charset = CallerCharset::cp437);
    ~CallerScreen();
    CallerScreen(const CallerScreen&) = delete;
    CallerScreen& operator=(const CallerScreen&) = delete;

    // The bytes as they come off the line.
    void feed(std::string_view bytes);
    // What the terminal has answered since the last call (the report of
    // its cursor position when asked for it).
    std::string take_answers();

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // Row y (1-based) as code page 437 text of the full width.
    std::string row(int y) const;
    // count characters of row y from column x (1-based).
    std::string text(int x, int y, int count) const;
    CallerCell cell(int x, int y) const;
    int cursor_x() const;  // 1-based
    int cursor_y() const;
    // Every row numbered, in UTF-8, for failure messages.
    std::string dump() const;

private:
    int rows_, columns_;
    CallerCharset charset_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
};

// A code page 437 byte as the Unicode character a terminal shows for it.
char32_t cp437_to_unicode(uint8_t byte);
// Code page 437 text as UTF-8 (for messages and golden files).
std::string cp437_to_utf8(std::string_view text);

}  // namespace test_support
