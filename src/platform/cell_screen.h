// The local "video memory": a cell buffer of 80 columns by rows() rows with
// a window, a cursor, an attribute and a key queue.  The sim console is this
// class as it stands; the host console draws it on the terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

class CellScreen : public Console {
public:
    explicit CellScreen(int rows = 25);

    void resize(int rows);  // clears the screen; window becomes the full screen
    void set_video_mode(uint8_t mode) { video_mode_ = mode; }
    void set_ega_vga(bool present) { ega_vga_ = present; }
    void set_on_terminal(bool on) { on_terminal_ = on; }

    int rows() override { return rows_; }
    bool ega_vga_active() override { return ega_vga_; }
    void query_font_rows(uint8_t& dl) override;
    uint8_t video_mode() override { return video_mode_; }
    void set_direct_video(bool on) override { direct_video_ = on; }

    void window(int x1, int y1, int x2, int y2) override;
    int window_x1() override { return wx1_; }
    int window_y1() override { return wy1_; }
    int window_x2() override { return wx2_; }
    int window_y2() override { return wy2_; }
    int where_x() override { return cx_ - wx1_ + 1; }
    int where_y() override { return cy_ - wy1_ + 1; }
    void goto_xy(int x, int y) override;
    uint8_t text_attr() override { return attr_; }
    void set_text_attr(uint8_t attr) override { attr_ = attr; }
    void clear_window() override;
    void clear_eol() override;
    void write(std::string_view bytes) override;
    void flush() override {}
    void set_hardware_cursor(int x, int y) override;

    bool key_pressed() override;
    uint8_t read_key() override;

    bool on_terminal() override { return on_terminal_; }
    Cell cell(int x, int y) override;
    int bell_count() override { return bells_; }
    int cursor_x() override { return hw_x_; }
    int cursor_y() override { return hw_y_; }

    // The key queue (the sim's keyboard, and where the host puts decoded keys).
    void push_key(uint8_t key) { keys_.push_back(key); }
    size_t keys_left() const { return keys_.size(); }

protected:
    // Called after the screen changed (host: redraw what changed).
    virtual void changed() {}
    // Called before a key query (host: take what the terminal has sent).
    virtual void poll_keys() {}
    // Called for each BEL written (host: the terminal's bell).
    virtual void bell() {}
    bool direct_video_ = true;

    int rows_;
    std::vector<Cell> cells_;
    std::vector<bool> dirty_;  // per row
    int wx1_ = 1, wy1_ = 1, wx2_ = 80, wy2_ = 25;
    int cx_ = 1, cy_ = 1;      // absolute cursor
    int hw_x_ = 1, hw_y_ = 1;  // hardware cursor (absolute)
    uint8_t attr_ = 0x07;
    uint8_t video_mode_ = 3;
    bool ega_vga_ = true;
    bool on_terminal_ = true;
    int bells_ = 0;
    std::deque<uint8_t> keys_;

    void scroll_up();
};

}  // namespace platform
