// The local "video memory": 80 columns of code page 437 bytes and PC
// attributes, written the way the PC's console writes inside a window.
#include "platform/cell_screen.h"
#include "platform/key_path.h"

#include <algorithm>

namespace platform {

namespace {

// Control bytes the console acts on instead of showing them.
constexpr uint8_t bel = 7, bs = 8, lf = 10, cr = 13;

// True for a byte that write() shows as a character.
constexpr bool shown(uint8_t b) { return b != bel && b != bs && b != lf && b != cr; }

}  // namespace

// A blank screen of the given height, full window, cursor at the top left.
CellScreen::CellScreen(int rows) : rows_(rows) { resize(rows); }

// A new height: the screen is cleared and the window is the whole screen.
void CellScreen::resize(int rows) {
    if (rows < 1) rows = 1;
    rows_ = rows;
    cells_.assign(size_t(width) * size_t(rows_), Cell{});
    dirty_.assign(size_t(rows_), true);
    wx1_ = 1;
    wy1_ = 1;
    wx2_ = width;
    wy2_ = rows_;
    cx_ = 1;
    cy_ = 1;
    hw_x_ = 1;
    hw_y_ = 1;
    changed();
}

// The video BIOS's answer to "how many rows": rows - 1 on an EGA or VGA,
// no answer (dl unchanged) otherwise.
void CellScreen::query_font_rows(uint8_t& dl) {
    if (ega_vga_) dl = uint8_t(rows_ - 1);
}

// A new text window in absolute coordinates; the cursor goes to its top left.
void CellScreen::window(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x2 > width || y2 > rows_ || x1 > x2 || y1 > y2) return;
    wx1_ = x1;
    wy1_ = y1;
    wx2_ = x2;
    wy2_ = y2;
    cx_ = x1;
    cy_ = y1;
    hw_x_ = cx_;
    hw_y_ = cy_;
    changed();
}

// The cursor to column x, row y of the window; a place outside it is ignored.
void CellScreen::goto_xy(int x, int y) {
    if (x < 1 || y < 1 || x > wx2_ - wx1_ + 1 || y > wy2_ - wy1_ + 1) return;
    cx_ = wx1_ + x - 1;
    cy_ = wy1_ + y - 1;
    hw_x_ = cx_;
    hw_y_ = cy_;
    changed();
}

// Blanks the window in the current attribute and homes the cursor.
void CellScreen::clear_window() {
    const Cell blank{' ', attr_};
    for (int y = wy1_; y <= wy2_; ++y) {
        Cell* row = &cells_[size_t(y - 1) * width];
        std::fill(row + wx1_ - 1, row + wx2_, blank);
        dirty_[size_t(y - 1)] = true;
    }
    cx_ = wx1_;
    cy_ = wy1_;
    hw_x_ = cx_;
    hw_y_ = cy_;
    changed();
}

// Blanks from the cursor to the window's right edge; the cursor stays.
void CellScreen::clear_eol() {
    Cell* row = &cells_[size_t(cy_ - 1) * width];
    std::fill(row + cx_ - 1, row + wx2_, Cell{' ', attr_});
    dirty_[size_t(cy_ - 1)] = true;
    changed();
}

// Moves the window's rows up by one; the new bottom row is blank in the
// current attribute.
void CellScreen::scroll_up() {
    const size_t left = size_t(wx1_ - 1), count = size_t(wx2_ - wx1_ + 1);
    for (int y = wy1_; y < wy2_; ++y) {
        const Cell* from = &cells_[size_t(y) * width + left];
        std::copy(from, from + count, &cells_[size_t(y - 1) * width + left]);
        dirty_[size_t(y - 1)] = true;
    }
    Cell* bottom = &cells_[size_t(wy2_ - 1) * width + left];
    std::fill(bottom, bottom + count, Cell{' ', attr_});
    dirty_[size_t(wy2_ - 1)] = true;
}

// Plain text at the cursor inside the window, in the current attribute.
void CellScreen::write(std::string_view bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        uint8_t b = *p;
        if (shown(b)) {
            // A run of shown bytes up to the window's right edge in one copy.
            Cell* row = &cells_[size_t(cy_ - 1) * width];
            int room = wx2_ - cx_ + 1;
            int n = 0;
            while (n < room && p + n < end && shown(p[n])) {
                row[cx_ - 1 + n] = Cell{p[n], attr_};
                ++n;
            }
            dirty_[size_t(cy_ - 1)] = true;
            p += n;
            cx_ += n;
            if (cx_ > wx2_) {  // wrap: the next row's left edge
                cx_ = wx1_;
                if (cy_ == wy2_) scroll_up();
                else ++cy_;
            }
            continue;
        }
        if (b == bel) {
            ++bells_;
            bell();
        } else if (b == bs) {
            if (cx_ > wx1_) --cx_;
        } else if (b == lf) {
            if (cy_ == wy2_) scroll_up();
            else ++cy_;
        } else {  // cr
            cx_ = wx1_;
        }
        ++p;
    }
    hw_x_ = cx_;
    hw_y_ = cy_;
    changed();
}

// The hardware cursor at an absolute place, which may lie below the screen
// (a hidden cursor); the next cursor move brings it back.
void CellScreen::set_hardware_cursor(int x, int y) {
    hw_x_ = x;
    hw_y_ = y;
    changed();
}

// True when a key waits in the queue.
KEY_PATH bool CellScreen::key_pressed() {
    poll_keys();
    return !keys_.empty();
}

// The next key; with none waiting, the time slice is given up until one
// arrives.
uint8_t CellScreen::read_key() {
    poll_keys();
    while (keys_.empty()) {
        clock().release_time_slice();
        poll_keys();
    }
    uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

// The cell at absolute column x, row y; a blank outside the screen.
Cell CellScreen::cell(int x, int y) {
    if (x < 1 || y < 1 || x > width || y > rows_) return Cell{};
    return cells_[size_t(y - 1) * width + size_t(x - 1)];
}

}  // namespace platform
