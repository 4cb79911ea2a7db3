// A scripted local call on the sim machine and the capture of what the
// door sends to the caller.
#include <cstdio>

#include "board/startup.h"
#include "game/game.h"
#include "platform/sim_line.h"
#include "runtime/errors.h"
#include "runtime/text_files.h"
#include "support/exit_code.h"
#include "support/scripted_call.h"

namespace test_support {

std::string ScreenImage::row(int y) const {
    // An image that was never taken has no rows and so reads as blanks; check taken to tell it
    // from an empty screen.
    if (y < 1 || y > int(rows.size())) return std::string(80, ' ');
    return rows[std::size_t(y - 1)];
}

// x must be 1 or more, as substr throws when the start lies past the end. Near the right edge the
// result is shorter than count, unlike CallerScreen::text, which pads with blanks.
std::string ScreenImage::text(int x, int y, int count) const { return row(y).substr(std::size_t(x - 1), std::size_t(count)); }

// 0 marks a place outside the image; a plain blank cell of CallerScreen has 0x07 instead.
uint8_t ScreenImage::attr(int x, int y) const {
    if (y < 1 || y > int(attrs.size()) || x < 1 || x > 80) return 0;
    return attrs[std::size_t(y - 1)][std::size_t(x - 1)];
}

std::string ScreenImage::dump() const {
    std::string out;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        char number[32];
        std::snprintf(number, sizeof number, "%2d|", int(y + 1));
        out += number;
        out += cp437_to_utf8(rows[y]);
        out += "|\n";
    }
    return out;
}

// Copies text and attributes cell by cell, so bytes fed to the screen later leave the image as it
// was.
ScreenImage image_of(const CallerScreen& screen) {
    ScreenImage image;
    image.taken = true;
    for (int y = 1; y <= screen.rows(); ++y) {
        std::string row;
        std::vector<uint8_t> attrs;
        for (int x = 1; x <= screen.columns(); ++x) {
            CallerCell c = screen.cell(x, y);
            row += char(c.ch);
            attrs.push_back(c.attr);
        }
        image.rows.push_back(row);
        image.attrs.push_back(attrs);
    }
    return image;
}

ScreenImage local_image(const platform::sim::Machine& m, int rows) {
    ScreenImage image;
    image.taken = true;
    for (int y = 1; y <= rows; ++y) {
        image.rows.push_back(m.screen_row(y));
        std::vector<uint8_t> attrs;
        for (int x = 1; x <= 80; ++x) attrs.push_back(m.screen_cell(x, y).attr);
        image.attrs.push_back(attrs);
    }
    return image;
}

CallerCapture::CallerCapture(platform::sim::Machine& m, std::string log_name) : m_(m), log_name_(std::move(log_name)) {}

void CallerCapture::open() {
    // The name has to be set first, since open_debug_log() is not given one.
    error_state().debug_log_name = log_name_;
    open_debug_log();
}

CallerCapture::~CallerCapture() {
    // The line's callback holds this object's address; left in place, it would run on a destroyed
    // capture.
    if (line_ != nullptr) line_->set_terminal(nullptr);
}

void CallerCapture::from_line(platform::sim::SimLine* line, bool terminal_answers) {
    line_ = line;
    line->set_terminal([this, terminal_answers](std::string_view fresh) {
        bytes_ += fresh;
        screen_.feed(fresh);
        // Taken even when the terminal is to stay silent, so that unused answers do not pile up in
        // libvterm.
        std::string answers = screen_.take_answers();
        return terminal_answers ? answers : std::string();
    });
}

void CallerCapture::sync() {
    if (line_ != nullptr) return;  // fed as the bytes go out
    // The log's buffer goes to the file first, through the log's own
    // emptying routine.
    TextFile& log = error_state().debug_log;
    // What still sits in the log's buffer is not in the file yet, and a screen caught in mid-call
    // would lack the newest output.
    if (error_state().debug_log_open && log.mode == TextMode::output && log.buf_pos > 0 && log.inout_proc)
        log.inout_proc(log);
    if (!m_.file_exists(log_name_)) return;
    std::string all = m_.read_file(log_name_);
    // The length of bytes_ doubles as the position in the log: with 500 bytes taken and 620 in the
    // file, the last 120 are fed. This holds only while the log grows at its end.
    if (all.size() <= bytes_.size()) return;
    std::string fresh = all.substr(bytes_.size());
    bytes_ += fresh;
    screen_.feed(fresh);
}

ScriptedCall::ScriptedCall(platform::sim::Machine& m) : m_(m), capture_(m, "C:\\DOOR\\CALLER.CAP") {
    reset_program_state();
    m_.make_dir("C:\\PCB");
    m_.make_dir("C:\\DOOR");
    m_.set_current_directory("C:\\DOOR");
    m_.set_args({"DRAWPICK.CFG", "C:\\PCB", "LOCAL"});
    m_.set_env("LNTDEBUG", "ON");
    // The name comes from the capture itself, so the variable and the file sync() looks for stay
    // the same.
    m_.set_env("CAPFILE", capture_.log_name());
}

void ScriptedCall::board_files(std::string_view pcboard_dat, std::string_view users) {
    m_.write_file("C:\\PCB\\PCBOARD.DAT", pcboard_dat);
    m_.write_file("C:\\PCB\\USERS", users);
    m_.write_file("C:\\PCB\\CALLER.LOG", "");
    m_.write_file("C:\\DOOR\\DRAWPICK.CFG", "INTERNAL UART DRIVER\r\n");
}

void ScriptedCall::game_files(std::string_view cnf, std::string_view scr) {
    if (!cnf.empty()) m_.write_file("C:\\DOOR\\DRAWPICK.CNF", cnf);
    if (!scr.empty()) m_.write_file("C:\\DOOR\\DRAWPICK.SCR", scr);
}

// Call this before the first type(), which picks the line or the local keyboard when the step is
// scripted, not when it runs. The arguments replace those of the constructor.
void ScriptedCall::remote(platform::sim::SimLine& line, std::string_view pcboard_sys, bool terminal_answers) {
    line_ = &line;
    capture_.from_line(&line, terminal_answers);
    m_.write_file("C:\\PCB\\PCBOARD.SYS", pcboard_sys);
    m_.set_args({"DRAWPICK.CFG", "C:\\PCB"});
}

ScriptedCall& ScriptedCall::type(uint32_t gap_ms, std::string_view keys) {
    // A copy, because the step runs later, when the text behind the view may be gone.
    std::string k(keys);
    if (line_ != nullptr) return then(gap_ms, [this, k] { line_->send(k); });
    return then(gap_ms, [this, k] { m_.push_keys(k); });
}

ScriptedCall& ScriptedCall::extended(uint32_t gap_ms, uint8_t scan_code) {
    // Goes to the machine's own keyboard in a remote call too.
    return then(gap_ms, [this, scan_code] { m_.push_extended(scan_code); });
}

ScriptedCall& ScriptedCall::capture(uint32_t gap_ms, ScreenImage& caller, ScreenImage* local) {
    // The images are held by reference and filled only when the step runs, so they must live until
    // run() is over. screen() syncs first and so includes everything sent up to that moment.
    return then(gap_ms, [this, &caller, local] {
        caller = image_of(capture_.screen());
        if (local) *local = local_image(m_);
    });
}

ScriptedCall& ScriptedCall::then(uint32_t gap_ms, std::function<void()> action) {
    script_ms_ += gap_ms;
    uint64_t now = m_.now_ms();
    // at() wants a delay from now, while script_ms_ is a moment on the machine's clock. Gaps of
    // 500 and 200 put the second step at 700; scripted when the clock shows 300, it gets a delay
    // of 400. A moment already past gets 0.
    uint32_t from_now = script_ms_ > now ? uint32_t(script_ms_ - now) : 0;
    m_.at(from_now, std::move(action));
    return *this;
}

int ScriptedCall::run() {
    // The simulated exit arrives as an exception, which exit_code_of turns into its code; -1 means
    // the main program returned instead.
    int code = exit_code_of([] { drawpick_main(); });
    capture_.sync();
    return code;
}

std::string with_line(std::string_view text, int line, std::string_view value) {
    std::string out;
    int number = 1;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (number == line) {
            std::string_view ending = text.substr(start, next - start);
            std::size_t body = ending.find_first_of("\r\n");
            out += value;
            out += body == std::string_view::npos ? std::string_view() : ending.substr(body);
        } else {
            out += text.substr(start, next - start);
        }
        start = next;
        ++number;
    }
    return out;
}

}  // namespace test_support
