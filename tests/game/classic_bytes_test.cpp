// The classic door, byte for byte: scripted calls with a fixed clock (and
// so a fixed seed) that visit the menu, every game with small and full
// picks, the about screen and the farewell, and a call that meets the game
// file error.  The caller's bytes are compared with what the door sent
// before games could be configured (with the about screen's text as it
// reads since the door reads other boards' drop files itself), by their
// length and a 64-bit hash; a board without DRAWPICK.GAM must see no byte
// of difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "board/board_fixture.h"
#include "platform/sim.h"
#include "platform/sim_line.h"
#include "support/scripted_call.h"

namespace {

using platform::sim::Machine;
using test_support::ScriptedCall;
using test_support::source_file;

// FNV-1a over the bytes, as sixteen hexadecimal digits.
std::string fnv1a(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The keys of the call: ignored menu keys, every game (25 Lotto plays, 5
// Fantasy 5, 25 Play4, 25 Cash 3, a Play4 prompt left with Q), the about
// screen and the exit.
void script_every_screen(ScriptedCall& call) {
    call.type(1000, "7x").type(300, "1").type(300, "\r");
    call.type(1000, std::string(20, '+')).type(300, "\r").type(3000, "\r");
    call.type(1000, "2\r").type(1000, "\r").type(3000, "\r");
    call.type(1000, "3\r").type(1000, std::string(22, '+')).type(300, "-\r").type(3000, "\r");
    call.type(1000, "4\r").type(1000, std::string(20, '=')).type(300, "\r").type(3000, "\r");
    call.type(1000, "3\r").type(1000, "++Q");
    call.type(1000, "5\r").type(1000, "z");
    call.type(1000, "6\r");
}

struct Recorded {
    std::string hash;
    std::size_t size;
    std::string bytes;
};

// The screens the script must have reached, so that the hash stands for
// every one of them.
void expect_every_screen(const std::string& bytes) {
    for (const char* text : {"MENU ITEMS", "PICK LOTTO NUMBERS", "03-", "FANTASY 5", "PICK PLAY4 NUMBERS", "PLAY4",
                             "CA$H 3", "CARD ", "DISCLAIMER: ", "Returning you to... "})
        EXPECT_NE(bytes.find(text), std::string::npos) << text;
}

// A call from a caller on COM1 with the demo board's game files.
Recorded remote_call() {
    Machine m;
    m.set_date_time(1994, 6, 15, 10, 0, 7, 42);
    platform::sim::SimSerial hardware{m};
    ScriptedCall call{m};
    call.board_files(source_file("demo/PCB/PCBOARD.DAT"), source_file("demo/PCB/USERS"));
    call.game_files(source_file("demo/DOOR/DRAWPICK.CNF"), source_file("demo/DOOR/DRAWPICK.SCR"));
    board_test::DropFile drop;
    call.remote(hardware.line(1), drop.bytes());
    script_every_screen(call);
    EXPECT_EQ(call.run(), 0);
    const std::string& bytes = call.caller().bytes();
    return {fnv1a(bytes), bytes.size(), bytes};
}

// A local call as the sysop tests the door: the bytes of the debug log.
// The demo board's example games stand beside the door under their own
// name, which the door does not read.
Recorded local_call(std::string_view cnf) {
    Machine m;
    m.set_date_time(1994, 6, 15, 10, 0, 7, 42);
    ScriptedCall call{m};
    call.board_files(source_file("demo/PCB/PCBOARD.DAT"), source_file("demo/PCB/USERS"));
    call.game_files(cnf, source_file("demo/DOOR/DRAWPICK.SCR"));
    m.write_file("C:\\DOOR\\DRAWPICK.GAM.example", source_file("demo/DOOR/DRAWPICK.GAM.example"));
    script_every_screen(call);
    EXPECT_EQ(call.run(), 0);
    const std::string& bytes = call.caller().bytes();
    return {fnv1a(bytes), bytes.size(), bytes};
}

TEST(ClassicDoorBytes, ACallFromACallerSendsTheSameBytesAsBefore) {
    if (!test_support::CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
    Recorded r = remote_call();
    expect_every_screen(r.bytes);
    EXPECT_EQ(r.size, 26958u);
    EXPECT_EQ(r.hash, "46058e3663352ed8");
}

TEST(ClassicDoorBytes, ALocalCallSendsTheSameBytesAsBefore) {
    if (!test_support::CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
    Recorded r = local_call(source_file("demo/DOOR/DRAWPICK.CNF"));
    expect_every_screen(r.bytes);
    EXPECT_EQ(r.size, 27054u);
    EXPECT_EQ(r.hash, "49fb8195fc34d5bb");
}

TEST(ClassicDoorBytes, TheGameFileErrorSendsTheSameBytesAsBefore) {
    if (!test_support::CallerScreen::available()) GTEST_SKIP() << "built without libvterm";
    Recorded r = local_call("ONLY ONE LINE\r\n");
    EXPECT_NE(r.bytes.find("CONFIGURE FILE ERROR!!"), std::string::npos);
    EXPECT_EQ(r.size, 260u);
    EXPECT_EQ(r.hash, "6e3dabd498a4fbb0");
}

}  // namespace
