// DOS memory blocks and the heap arena, the same for the host machine and
// the sim machine: a fixed pool handed out first-fit in 16-byte paragraphs,
// and a small first-fit heap of 8-byte granules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace platform {

// A zero-filled block of memory that costs no resident memory until it is
// used: a large block comes fresh from the system, zero already, and none
// of its pages is touched up front.  Allocation failure goes the way of
// the program's other allocations (the new handler).
class ZeroedBytes {
public:
    ZeroedBytes() = default;
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;
    ~ZeroedBytes() { std::free(data_); }
    // A fresh block of n bytes, every one 0; what was held is given back.
    void assign(std::size_t n);
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

class DosMemory : public Memory {
public:
    static constexpr uint32_t default_pool_bytes = 450000;  // conventional memory left after the door loaded
    static constexpr uint16_t default_heap_bytes = 22000;
    static constexpr uint16_t first_segment = 0x2000;
    static constexpr uint16_t heap_granule = 8;

    DosMemory();

    DosResult alloc(uint16_t paragraphs) override;
    DosResult free(uint16_t segment) override;
    uint8_t* block(uint16_t segment) override;
    void set_pool_bytes(uint32_t bytes) override;

    void* heap_alloc(uint16_t size) override;
    void heap_free(void* block, uint16_t size) override;
    uint16_t heap_max_free() override;
    void set_heap_bytes(uint16_t bytes) override;
    MemoryFigures figures() override;
    uint32_t stack_left() override;

private:
    struct Block {
        uint32_t start;  // paragraph number within the pool
        uint32_t paragraphs;
        bool used;
    };
    struct Run {
        uint32_t offset;
        uint32_t size;
    };
    ZeroedBytes pool_;
    std::vector<Block> blocks_;  // in address order, covering the pool
    uint32_t blocks_taken_ = 0;
    ZeroedBytes heap_;
    std::vector<Run> free_runs_;  // in address order, never touching
    uint32_t largest_free_paragraphs() const;
};

}  // namespace platform
