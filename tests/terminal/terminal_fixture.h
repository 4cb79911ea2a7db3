// The terminal tests' common ground: a sim machine with every part at its
// program-start values, the local screen set up, a local call, and a capture
// of everything the output funnel sends (the debug log's copy).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "board/records.h"
#include "board/startup.h"
#include "game/game.h"
#include "platform/sim.h"
#include "platform/sim_line.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/short_str.h"
#include "runtime/text_files.h"
#include "serial/dispatch.h"

// Failure messages show a ShortStr as the text it holds.
template <std::size_t N>
void PrintTo(const ShortStr<N>& text, std::ostream* os) {
    *os << ::testing::PrintToString(text.str());
}

namespace terminal_test {

// How many times part occurs in text.
inline int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class TerminalTest : public ::testing::Test {
protected:
    platform::sim::Machine m;

    void SetUp() override {
        reset_program_state();
        init_local_screen();
        board().local_login = true;
    }
    void TearDown() override {
        if (error_state().debug_log_open) text_close(error_state().debug_log);
        error_state().debug_log_open = false;
    }

    // A caller with ten hours left, logged on at the machine's 10:00.
    static void caller_with_ten_hours() {
        BoardData& b = board();
        b.security_level = 10;
        b.pcb.logon_minute = 600;
        b.pcb.time_allowed = 600;
        b.pcb.add_minutes = 0;
        b.pcb.conference_add = 0;
        b.pcb.credit_minutes = 0;
    }

    // Copies everything the output funnel sends into a file.
    void start_capture() {
        ErrorState& e = error_state();
        assign_text_file(e.debug_log, "CAPTURE.LOG");
        ASSERT_EQ(text_rewrite(e.debug_log), 0);
        e.debug_log_open = true;
    }
    // What the funnel sent since start_capture.
    std::string captured() {
        ErrorState& e = error_state();
        text_close(e.debug_log);
        e.debug_log_open = false;
        return m.read_file("CAPTURE.LOG");
    }
};

// A fixture Base with a call from a caller on COM2 instead, through the
// door's UART driver (parameter false) or the FOSSIL driver (true); `line`
// is the caller's end.
template <class Base>
class WithCallerLine : public Base, public ::testing::WithParamInterface<bool> {
protected:
    std::unique_ptr<platform::sim::SimSerial> hw;
    platform::sim::SimLine* line = nullptr;

    void SetUp() override {
        Base::SetUp();
        board().local_login = false;
        start_state().use_fossil = this->GetParam();
        hw = std::make_unique<platform::sim::SimSerial>(this->m);
        line = &hw->line(2);
        serial().com_port = 2;
        com_open();
    }
    void TearDown() override {
        com_close();
        Base::TearDown();
    }
};

// The test names of the two drivers.
inline std::string driver_name(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Fossil" : "Uart"; }

}  // namespace terminal_test
