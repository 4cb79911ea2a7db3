// DOS memory blocks (first fit in paragraphs, merging on free, the
// failure answers) and the heap arena of 8-byte granules.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "platform/dos_memory.h"
#include "platform/sim.h"
#include "support/exit_code.h"

using platform::DosMemory;
using platform::DosResult;

TEST(DosMemoryPool, FirstFitSplitsAndFreeMergesNeighbours) {
    DosMemory mem;
    mem.set_pool_bytes(1600);  // 100 paragraphs
    DosResult a = mem.alloc(10), b = mem.alloc(20), c = mem.alloc(30);
    ASSERT_FALSE(a.carry || b.carry || c.carry);
    EXPECT_EQ(a.ax, 0x2000);
    EXPECT_EQ(b.ax, 0x200A);
    EXPECT_EQ(c.ax, 0x201E);

    // The largest free block is what is left at the top.
    DosResult ask_all = mem.alloc(0xFFFF);
    EXPECT_TRUE(ask_all.carry);
    EXPECT_EQ(ask_all.ax, platform::dos_not_enough_memory);
    EXPECT_EQ(ask_all.dx, 40);

    // A hole of 20 at b: a small block fits there first.
    EXPECT_FALSE(mem.free(b.ax).carry);
    DosResult small = mem.alloc(5);
    EXPECT_EQ(small.ax, 0x200A);
    EXPECT_EQ(mem.alloc(0xFFFF).dx, 40);

    // Freeing a, the rest of the hole and c merges everything around them.
    EXPECT_FALSE(mem.free(small.ax).carry);
    EXPECT_FALSE(mem.free(a.ax).carry);
    EXPECT_EQ(mem.alloc(0xFFFF).dx, 40);  // 30 below c, 40 above: not one block yet
    EXPECT_FALSE(mem.free(c.ax).carry);
    EXPECT_EQ(mem.alloc(0xFFFF).dx, 100);
    DosResult whole = mem.alloc(100);
    EXPECT_FALSE(whole.carry);
    EXPECT_EQ(whole.ax, 0x2000);
}

TEST(DosMemoryPool, BlocksHoldTheirBytesAndUnknownSegmentsAreError9) {
    DosMemory mem;
    EXPECT_EQ(mem.alloc(0xFFFF).dx, DosMemory::default_pool_bytes / 16);
    DosResult a = mem.alloc(544);  // an 8704-byte buffer
    ASSERT_FALSE(a.carry);
    uint8_t* bytes = mem.block(a.ax);
    ASSERT_NE(bytes, nullptr);
    bytes[0] = 1;
    bytes[8703] = 2;
    DosResult b = mem.alloc(1);
    EXPECT_EQ(b.ax, a.ax + 544);
    EXPECT_EQ(mem.block(b.ax), bytes + 8704);

    // No paragraphs still takes one, as the block's header would.
    DosResult none = mem.alloc(0);
    EXPECT_FALSE(none.carry);
    EXPECT_EQ(none.ax, b.ax + 1);

    for (uint16_t seg : {uint16_t(0), uint16_t(0x1FFF), uint16_t(a.ax + 1), uint16_t(0xFFFF)}) {
        DosResult r = mem.free(seg);
        EXPECT_TRUE(r.carry) << seg;
        EXPECT_EQ(r.ax, platform::dos_bad_memory_block) << seg;
        EXPECT_EQ(mem.block(seg), nullptr) << seg;
    }
    EXPECT_FALSE(mem.free(a.ax).carry);
    EXPECT_EQ(mem.free(a.ax).ax, platform::dos_bad_memory_block);  // twice
    EXPECT_EQ(mem.block(a.ax), nullptr);

    // An empty pool refuses everything and reports no free block.
    mem.set_pool_bytes(0);
    DosResult r = mem.alloc(1);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.dx, 0);
}

TEST(DosMemoryHeap, GranulesFirstFitAndTheLargestFreeRun) {
    DosMemory mem;
    EXPECT_EQ(mem.heap_max_free(), 22000);
    mem.set_heap_bytes(100);  // 96 usable: twelve granules
    EXPECT_EQ(mem.heap_max_free(), 96);
    void* a = mem.heap_alloc(1);   // 8
    void* b = mem.heap_alloc(9);   // 16
    void* c = mem.heap_alloc(24);  // 24
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 8);
    EXPECT_EQ(static_cast<char*>(c) - static_cast<char*>(b), 16);
    EXPECT_EQ(mem.heap_max_free(), 48);
    EXPECT_EQ(mem.heap_alloc(49), nullptr);

    mem.heap_free(b, 9);
    EXPECT_EQ(mem.heap_max_free(), 48);
    EXPECT_EQ(mem.heap_alloc(16), b);  // first fit takes the hole
    mem.heap_free(b, 16);
    mem.heap_free(a, 1);
    EXPECT_EQ(mem.heap_max_free(), 48);  // 24 below c, 48 above
    mem.heap_free(c, 24);
    EXPECT_EQ(mem.heap_max_free(), 96);
    EXPECT_EQ(mem.heap_alloc(96), a);
}

TEST(DosMemoryHeap, GivingBackWhatTheHeapDidNotHandOutIsRunError204) {
    platform::sim::Machine m;
    platform::Memory& mem = platform::memory();
    void* a = mem.heap_alloc(16);
    ASSERT_NE(a, nullptr);
    mem.heap_free(a, 16);
    char outside[16];
    struct Case { const char* what; void* block; uint16_t size; };
    const Case cases[] = {
        {"freed twice", a, 16},
        {"not from the heap", outside, 8},
        {"not on a granule", static_cast<char*>(a) + 4, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test_support::exit_code_of([&] { mem.heap_free(c.block, c.size); }), 204) << c.what;
        EXPECT_TRUE(platform::process().has_error_address()) << c.what;
    }
}

// How many of the pages of a block of memory are resident now.
static std::size_t resident_pages(const uint8_t* start, std::size_t bytes) {
    std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    uintptr_t first = uintptr_t(start) / page * page;
    std::size_t pages = (uintptr_t(start) + bytes - first + page - 1) / page;
    std::vector<unsigned char> in(pages);
    if (::mincore(reinterpret_cast<void*>(first), pages * page, in.data()) != 0) return pages;
    std::size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

// The pool is the size of conventional memory, but costs resident memory
// only where the door uses it: a fresh pool is zero without a page of it
// touched, and a block taken and written becomes resident by itself.
TEST(DosMemoryPool, AFreshPoolIsZeroWithoutItsPagesTouched) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator fills what it hands out";
#endif
    DosMemory mem;
    DosResult whole = mem.alloc(DosMemory::default_pool_bytes / 16);
    ASSERT_FALSE(whole.carry);
    uint8_t* pool = mem.block(whole.ax);
    ASSERT_NE(pool, nullptr);
    std::size_t bytes = DosMemory::default_pool_bytes / 16 * 16;
    std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    EXPECT_LE(resident_pages(pool, bytes), 2u) << "of " << bytes / page;
    pool[bytes / 2] = 1;
    EXPECT_LE(resident_pages(pool, bytes), 3u);
    // Given back and made again, it is all zero once more.
    mem.set_pool_bytes(DosMemory::default_pool_bytes);
    whole = mem.alloc(DosMemory::default_pool_bytes / 16);
    pool = mem.block(whole.ax);
    bool zero = true;
    for (std::size_t i = 0; i < bytes; ++i) zero = zero && pool[i] == 0;
    EXPECT_TRUE(zero);
}
