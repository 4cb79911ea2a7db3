// A whole call of the door on the simulated PC, scripted: the board's and
// the game's files in place, the keys a caller types at given moments, the
// screens caught on the way (the caller's, rebuilt from the bytes the door
// sent, and the local one), and the exit code at the end.
//
// The bytes for the caller are taken from the debug log, which receives a
// copy of every text the door sends; the capture empties the log's buffer
// into the file before it reads, so it sees everything sent so far.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim.h"
#include "support/caller_screen.h"

namespace platform::sim {
class SimLine;
}

namespace test_support {

// A file of the source tree, whole (DRAWPICK_SOURCE_DIR is set for the test
// programs).
#ifdef DRAWPICK_SOURCE_DIR
inline std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(DRAWPICK_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
#endif

// A screen as it stood at one moment: rows of code page 437 text and the
// PC attribute of every cell.
struct ScreenImage {
    std::vector<std::string> rows;          // rows[y - 1], 80 characters
    std::vector<std::vector<uint8_t>> attrs;  // attrs[y - 1][x - 1]
    bool taken = false;

    std::string row(int y) const;
    std::string text(int x, int y, int count) const;
    uint8_t attr(int x, int y) const;
    // Numbered rows in UTF-8, for failure messages.
    std::string dump() const;
};

ScreenImage image_of(const CallerScreen& screen);
ScreenImage local_image(const platform::sim::Machine& m, int rows = 25);

// Everything the door sent to the caller, through the debug log.
class CallerCapture {
public:
    explicit CallerCapture(platform::sim::Machine& m, std::string log_name = "C:\\CALLER.CAP");
    // Lets go of the line it was fed from (the line must outlive it).
    ~CallerCapture();
    const std::string& log_name() const { return log_name_; }
    // Opens the debug log under the capture's name now, for tests that
    // drive the door's routines without start_door.
    void open();
    // Takes the caller's bytes from what the door sent on a line instead
    // (a call from a caller), as they go out: the caller's terminal
    // answers what the door asks it.
    void from_line(platform::sim::SimLine* line, bool terminal_answers = true);
    // Feeds the caller's screen with what was sent since the last time.
    void sync();
    CallerScreen& screen() {
        sync();
        return screen_;
    }
    const std::string& bytes() {
        sync();
        return bytes_;
    }

private:
    platform::sim::Machine& m_;
    std::string log_name_;
    platform::sim::SimLine* line_ = nullptr;
    std::string bytes_;
    CallerScreen screen_;
};

// A local call of the built door's main program on the sim machine, as a
// sysop starts it for a test: "DRAWPICK.CFG C:\PCB LOCAL" in C:\DOOR.
class ScriptedCall {
public:
    explicit ScriptedCall(platform::sim::Machine& m);

    platform::sim::Machine& machine() { return m_; }
    // The board: PCBOARD.DAT and USERS in C:\PCB, an empty caller log, and
    // the door configuration file in C:\DOOR.
    void board_files(std::string_view pcboard_dat, std::string_view users);
    // The game's files in C:\DOOR; an empty text leaves the file out.
    void game_files(std::string_view cnf, std::string_view scr);
    // A call from a caller on a line instead: the drop file in C:\PCB, the
    // command line without LOCAL, the keys typed at the caller's end and
    // the caller's screen fed from what the door sent on the line.  The
    // caller's terminal answers what the door asks it (its cursor
    // position), unless it is one that never answers.
    void remote(platform::sim::SimLine& line, std::string_view pcboard_sys, bool terminal_answers = true);

    // The script, in moments after the start of the call (virtual ms).
    // Each step is gap ms after the one before.
    ScriptedCall& type(uint32_t gap_ms, std::string_view keys);
    ScriptedCall& extended(uint32_t gap_ms, uint8_t scan_code);
    ScriptedCall& capture(uint32_t gap_ms, ScreenImage& caller, ScreenImage* local = nullptr);
    ScriptedCall& then(uint32_t gap_ms, std::function<void()> action);
    uint32_t script_time() const { return script_ms_; }

    // Runs the door until it ends the process; the exit code.
    int run();
    CallerCapture& caller() { return capture_; }

private:
    platform::sim::Machine& m_;
    CallerCapture capture_;
    platform::sim::SimLine* line_ = nullptr;
    uint32_t script_ms_ = 0;
};

// The demo board's CR LF text with one line (1-based) replaced.
std::string with_line(std::string_view text, int line, std::string_view value);

}  // namespace test_support
