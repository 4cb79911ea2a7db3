// The sysop console's tests: the demo board on the simulated PC with a
// caller on COM1 (the sim line, carrier up) or a local call, both started
// by start_door; the status rows read back from the local screen, and the
// board's files as the door leaves them.
#pragma once

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "board/board_fixture.h"
#include "board/records.h"
#include "board/startup.h"
#include "door/startup.h"
#include "platform/sim.h"
#include "platform/sim_line.h"
#include "runtime/local_screen.h"
#include "serial/carrier.h"
#include "serial/dispatch.h"

namespace sysop_test {

class SysopTest : public board_test::BoardTest {
protected:
    platform::sim::SimSerial hardware{m};
    platform::sim::SimLine& line = hardware.line(1);

    void SetUp() override {
        BoardTest::SetUp();
        write_users();
        m.write_file("C:\\PCB\\CALLER.LOG", "");
    }
    void TearDown() override {
        com_close();
        BoardTest::TearDown();
    }

    // A call from a caller, up and running as start_door leaves it, with
    // the demo's user 2 (JOHN DOE of SPRINGFIELD, IL) at 10:00.
    void remote_call(const board_test::DropFile& drop = board_test::DropFile()) {
        write_dat();
        m.write_file("C:\\PCB\\PCBOARD.SYS", drop.bytes());
        start_with({"NONE", "C:\\PCB"});
        start_door();
        start_state().program_name = "DRAWPICK";
        line.take_sent();
    }
    // The sysop's local test call.
    void local_call() {
        write_dat();
        start_with({"NONE", "C:\\PCB", "LOCAL"});
        start_door();
        start_state().program_name = "DRAWPICK";
    }

    // Row y of the local screen (80 characters).
    std::string row(int y) { return m.screen_row(y); }
    uint8_t attr(int x, int y) { return m.screen_cell(x, y).attr; }
    // Text padded with blanks to the full 80 columns.
    static std::string full(std::string text) {
        text.resize(80, ' ');
        return text;
    }

    // The drop file the door wrote back.
    PcbSys drop_file_back() {
        PcbSys p{};
        std::string bytes = m.read_file("C:\\PCB\\PCBOARD.SYS");
        EXPECT_GE(bytes.size(), sizeof p);
        if (bytes.size() >= sizeof p) std::memcpy(&p, bytes.data(), sizeof p);
        return p;
    }
};

}  // namespace sysop_test
