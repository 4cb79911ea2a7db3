// A small board on the simulated PC for the board-interface tests: the
// demo board's PCBOARD.DAT (changed line by line where a test needs it),
// its users file, a drop file made up field by field, and helpers that run
// a routine which may end the process.
#pragma once

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/board_reader.h"
#include "board/records.h"
#include "board/startup.h"
#include "door/fatal.h"
#include "door/startup.h"
#include "game/game.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/dos_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/text_files.h"
#include "support/exit_code.h"

// Failure messages show a ShortStr as the text it holds.
template <std::size_t N>
void PrintTo(const ShortStr<N>& text, std::ostream* os) {
    *os << ::testing::PrintToString(text.str());
}

namespace board_test {

// A file of the source tree, whole.
inline std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(DRAWPICK_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of a CR LF text.
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A drop file for a caller, field by field as the board writes it.
struct DropFile {
    PcbSys pcb;
    DropFile() {
        std::memset(&pcb, ' ', sizeof pcb);
        set(pcb.display, "-1");
        set(pcb.printer, " 0");
        set(pcb.page_bell, " 0");
        set(pcb.caller_alarm, "-1");
        set(pcb.error_corrected, "-1");
        pcb.graphics = 'Y';
        set(pcb.port_speed, "38400");
        set(pcb.connect_speed, "28800");
        record(2);
        set(pcb.first_name, "JOHN");
        pcb.logon_minute = 600;  // 10:00, the sim machine's start
        pcb.add_minutes = 0;
        set(pcb.logon_time, "10:00");
        pcb.time_allowed = 60;
        pcb.download_k = 2048;
        pcb.conference = 0;
        pcb.conference_add = 0;
        pcb.credit_minutes = 0;
        set(pcb.full_name, "JOHN DOE");
        pcb.minutes_left = 60;
        pcb.conference16 = 0;
    }
    template <std::size_t W>
    static void set(char (&f)[W], std::string_view text) {
        for (std::size_t i = 0; i < W; ++i) f[i] = i < text.size() ? text[i] : ' ';
    }
    void record(uint16_t n) {
        pcb.user_record[0] = uint8_t(n & 0xFF);
        pcb.user_record[1] = uint8_t(n >> 8);
    }
    // The file's bytes: the 144 of the record, cut or followed by filler
    // bytes 'a', 'b', ... so that every carried byte is recognisable.
    std::string bytes(std::size_t size = sizeof(PcbSys)) const {
        std::string out(reinterpret_cast<const char*>(&pcb), sizeof pcb);
        if (size < out.size()) out.resize(size);
        for (std::size_t i = out.size(); i < size; ++i) out += char('a' + i % 26);
        return out;
    }
};

// A caller-log line as stored: padded with blanks (or cut) to 62.
inline std::string log_line(std::string text) {
    text.resize(62, ' ');
    return text;
}

// A text of every row of the local screen, rows joined by newlines.
inline std::string screen_text(const platform::sim::Machine& m) {
    std::string all;
    for (int y = 1; y <= 25; ++y) all += m.screen_row(y) + "\n";
    return all;
}

class BoardTest : public ::testing::Test {
protected:
    platform::sim::Machine m;

    void SetUp() override {
        reset_program_state();
        reset_reader();
        init_local_screen();
        init_file_layer();
        init_debug_switch();
        m.make_dir("C:\\PCB");
        m.make_dir("C:\\DOOR");
        m.set_current_directory("C:\\DOOR");
        dat_lines = split_lines(source_file("demo/PCB/PCBOARD.DAT"));
    }
    void TearDown() override {
        ErrorState& e = error_state();
        if (e.debug_log_open) text_close(e.debug_log);
        e.debug_log_open = false;
        reset_reader();
    }

    // The demo board's PCBOARD.DAT lines (line n at index n - 1).
    std::vector<std::string> dat_lines;
    // Line n (from 1) of the PCBOARD.DAT the next write_dat writes.
    std::string& dat(int n) { return dat_lines.at(std::size_t(n - 1)); }
    // Writes PCBOARD.DAT into C:\PCB; keep cuts it to its first lines.
    void write_dat(std::size_t keep = 0) {
        std::string text;
        std::size_t n = keep ? std::min(keep, dat_lines.size()) : dat_lines.size();
        for (std::size_t i = 0; i < n; ++i) text += dat_lines[i] + "\r\n";
        m.write_file("C:\\PCB\\PCBOARD.DAT", text);
    }
    // The demo users file in C:\PCB.
    std::string demo_users() { return source_file("demo/PCB/USERS"); }
    void write_users() { m.write_file("C:\\PCB\\USERS", demo_users()); }

    // The command line, then the one-time initialisation of the board part.
    void start_with(std::vector<std::string> words) {
        m.set_args(std::move(words));
        init_startup();
    }

    // The demo board's files, and a local call up and running as start_door
    // leaves it, for a caller of the given security level.
    void start_local_call(int16_t security_level) {
        write_dat();
        write_users();
        start_with({"NONE", "C:\\PCB", "LOCAL"});
        start_door();
        board().security_level = security_level;
    }

    // Runs f, which is expected to end the process; its exit code, or -1
    // when f returned.
    template <typename F>
    static int exit_code_of(F&& f) {
        return test_support::exit_code_of(std::forward<F>(f));
    }

    // The caller log's lines.
    std::vector<std::string> caller_log() { return split_lines(m.read_file("C:\\PCB\\CALLER.LOG")); }
};

}  // namespace board_test
