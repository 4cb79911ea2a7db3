// The output path builds its texts on the stack: showing text with colour
// codes and macros, placing the cursor and ending lines takes no heap
// allocation.  Every allocation of this test program is counted; the count
// is read only around the calls under test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "board/records.h"
#include "game/game.h"
#include "platform/sim.h"
#include "runtime/local_screen.h"
#include "terminal/output.h"

namespace {
std::atomic<long> g_allocations{0};
}

// A counting replacement of the global allocator on malloc and free; the
// compiler cannot see that every delete below pairs with this new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

TEST(OutputPath, ShowingTextTakesNoHeapAllocation) {
    platform::sim::Machine m;
    reset_program_state();
    init_local_screen();
    board().local_login = true;
    board().ansi_mode = true;
    std::memcpy(board().user.city, "SPRINGFIELD             ", 24);
    board().caller_full_name = "JOHN DOE";
    // One round first, so that anything set up once (the screen, the
    // environment look-up of the trace switch) is in place.
    show_line("@X0Fwarm-up $NAME$");

    long before = g_allocations.load();
    for (int i = 0; i < 200; ++i) {
        goto_xy(10, 5);
        show("@X1EHello @X0C$NAME$ of @CITY@ $RED$red $GREEN$green");
        show_line(" CA$H 3 at @SYSTIME@");
        show_plain_line("plain text without macros");
        clear_to_eol();
        emit_spaces(20);
        erase_line(0);
        default_colour();
    }
    long taken = g_allocations.load() - before;
    EXPECT_EQ(taken, 0) << "heap allocations on the output path";
    EXPECT_EQ(m.screen_row(5).substr(9, 30), "Hello JOHN DOE of SPRINGFIELD ");
}

}  // namespace
