// A remote call's line on the sim machine: the door's state reset, a
// caller on port n, the caller log in C:\CALLER.LOG.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/records.h"
#include "board/startup.h"
#include "game/game.h"
#include "platform/sim.h"
#include "platform/sim_line.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"
#include "serial/dispatch.h"

class SerialTest : public ::testing::Test {
protected:
    platform::sim::Machine m;
    std::unique_ptr<platform::sim::SimSerial> hw;

    void SetUp() override {
        reset_program_state();
        init_local_screen();
        board().local_login = false;
        board().security_level = 10;
        board().pcb.time_allowed = 60;
        board().pcb.add_minutes = 0;
        board().pcb.conference_add = 0;
        board().pcb.credit_minutes = 0;
        board().pcb.logon_minute = minutes_since_midnight();
        start_state().use_fossil = false;
        savestr(board().config.caller_log, "C:\\CALLER.LOG");
    }

    // The sim hardware with a caller on port n; the environment must be set
    // before (the port's UART is placed on first use).
    platform::sim::SimLine& caller(int n = 2) {
        if (!hw) hw = std::make_unique<platform::sim::SimSerial>(m);
        return hw->line(n);
    }

    // The line opened the way start_door opens it.
    platform::sim::SimLine& open_line(int n = 2) {
        platform::sim::SimLine& line = caller(n);
        serial().com_port = uint16_t(n);
        com_open();
        return line;
    }

    // The local screen's rows as text, trailing blanks cut.
    std::string local_text() {
        std::string all;
        for (int y = 1; y <= 25; ++y) {
            std::string row = m.screen_row(y);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            all += row;
            all += '\n';
        }
        return all;
    }

    std::string caller_log() { return m.file_exists("C:\\CALLER.LOG") ? m.read_file("C:\\CALLER.LOG") : ""; }
};
