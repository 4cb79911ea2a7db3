// DOS memory blocks on the simulated PC: paragraphs taken, zeroed blocks,
// giving back once, and the message and exit code when DOS has no room.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/exit_code.h"

#include "game/game.h"
#include "platform/dos_memory.h"
#include "platform/hardware.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/local_screen.h"
#include "runtime/memory.h"
#include "serial/dispatch.h"

namespace {

// The sim's memory with every request counted.
struct CountingMemory : platform::DosMemory {
    // Each override counts before it passes the call on, so a request that DOS refuses is counted
    // as well.
    int allocs = 0, frees = 0;
    uint16_t last_paragraphs = 0;
    platform::DosResult alloc(uint16_t paragraphs) override {
        ++allocs;
        last_paragraphs = paragraphs;
        return DosMemory::alloc(paragraphs);
    }
    platform::DosResult free(uint16_t segment) override {
        ++frees;
        return DosMemory::free(segment);
    }
};

// Just enough of the PC for the serial driver's hooks: the vector table
// and the 8259's mask register.
struct HookHardware : platform::Hardware {
    platform::InterruptHandler vectors[256] = {};
    uint8_t pic_mask = 0;
    uint16_t flags = platform::interrupt_flag;
    // Port 21h is the mask register of the first 8259; the other ports read as FFh, as if nothing
    // were fitted there.
    uint8_t port_in(uint16_t port) override { return port == 0x21 ? pic_mask : 0xFF; }
    void port_out(uint16_t port, uint8_t value) override {
        if (port == 0x21) pic_mask = value;
    }
    platform::InterruptHandler get_vector(uint8_t n) override { return vectors[n]; }
    void set_vector(uint8_t n, platform::InterruptHandler h) override { vectors[n] = h; }
    // Gives back the old flags so that a disable and restore pair can sit inside another without
    // turning interrupts on too early.
    uint16_t disable() override {
        uint16_t was = flags;
        flags = 0;
        return was;
    }
    void restore(uint16_t f) override { flags = f; }
    void enable() override { flags = platform::interrupt_flag; }
    bool interrupts_enabled() override { return flags != 0; }
    void int14(platform::Regs86&) override {}
    void lend_line(int) override {}
    void take_line_back(int) override {}
};

void board_handler() {}
void door_handler() {}

class MemoryTest : public ::testing::Test {
protected:
    platform::sim::Machine m;
    void SetUp() override { reset_program_state(); }
};

class CountedMemoryTest : public MemoryTest {
protected:
    CountingMemory mem;
    platform::Memory* previous = nullptr;
    void SetUp() override {
        MemoryTest::SetUp();
        // The old memory is remembered before the swap, because mem dies with the fixture and the
        // platform would otherwise keep a pointer to it.
        previous = &platform::memory();
        platform::set_memory(&mem);
    }
    void TearDown() override { platform::set_memory(previous); }
};

TEST_F(CountedMemoryTest, BlocksAreWholeParagraphs) {
    // Sizes round up to 16-byte paragraphs, so 17 bytes take 2. The 65535 case needs care: size +
    // 15 in 16 bits would wrap to 14 and ask for 0 paragraphs instead of 4096.
    const struct { uint16_t size; uint16_t paragraphs; } cases[] = {
        {1, 1}, {16, 1}, {17, 2}, {8704, 544}, {32768, 2048}, {65535, 4096},
    };
    for (auto& c : cases) {
        int32_t before = dos_maxavail();
        DosBlock b;
        dos_getmem(b, c.size);
        EXPECT_EQ(mem.last_paragraphs, c.paragraphs) << c.size;
        EXPECT_FALSE(b.empty());
        EXPECT_EQ(dos_maxavail(), before - 16 * c.paragraphs) << c.size;
        dos_freemem(b);
        EXPECT_EQ(dos_maxavail(), before);
    }
}

TEST_F(CountedMemoryTest, BlocksComeBackZeroedAndAreGivenBackOnce) {
    DosBlock b;
    dos_getmem(b, 4096);
    // The block is dirtied before it goes back, since DOS may hand out the same memory again and
    // old bytes would then show.
    std::memset(b.bytes(), 0xAA, 4096);
    dos_freemem(b);
    dos_getmem(b, 4096);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(b.bytes()[i], 0) << i;

    // Counted while the block is still held: of the three calls below only the first may reach
    // DOS, as the other two are given empty blocks.
    int frees = mem.frees;
    dos_freemem(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.bytes(), nullptr);
    dos_freemem(b);
    DosBlock none;
    dos_freemem(none);
    EXPECT_EQ(mem.frees, frees + 1);
}

TEST_F(MemoryTest, NoRoomEndsTheDoorWithTheTwoLineMessage) {
    init_local_screen();
    // The serial driver holds IRQ 4 (vector 0Ch), which was masked before.
    HookHardware hw;
    platform::set_hardware(&hw);
    // Declared after hw and so destroyed before it, which unhooks the platform from the local
    // object however the test leaves.
    struct Unset {
        ~Unset() { platform::set_hardware(nullptr); }
    } unset;
    // The state of an installed driver, set by hand: IRQ 4 is vector 8 + 4 = 0Ch and mask bit 1 <<
    // 4 = 10h. That bit is set in the saved mask and clear in pic_mask, so a proper restore is
    // visible in both.
    SerialState& line = serial();
    line.vector = 0x0C;
    line.mask_bit = 0x10;
    line.saved_mask = 0x10;
    line.saved_vector = board_handler;
    line.handler_saved = true;
    hw.vectors[0x0C] = door_handler;
    hw.pic_mask = 0x00;

    // 20000 bytes are exactly 1250 paragraphs, so the size in the message is not changed by
    // rounding.
    m.set_pool_bytes(20000);
    EXPECT_EQ(dos_maxavail(), 20000);
    DosBlock b;
    EXPECT_EQ(test_support::exit_code_of([&] { dos_getmem(b, 32768); }), 99);
    auto row = [&](int y) {
        std::string r = m.screen_row(y);
        while (!r.empty() && r.back() == ' ') r.pop_back();
        return r;
    };
    // On the screen the message starts on row 2, while the exit notes hold just its two lines.
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "dos_getmem: Can't allocate 32768 bytes.");
    EXPECT_EQ(row(3), "Largest available block is 20000 bytes.");
    EXPECT_EQ(m.exit_notes(), "dos_getmem: Can't allocate 32768 bytes.\nLargest available block is 20000 bytes.\n");
    // A refused request leaves the block empty, so there is nothing to give back later.
    EXPECT_TRUE(b.empty());
    // The hooks were taken out before the process ended.
    EXPECT_EQ(hw.vectors[0x0C], board_handler);
    EXPECT_EQ(hw.pic_mask, 0x10);
    EXPECT_FALSE(serial().handler_saved);
}

}  // namespace
