// DOS memory blocks (INT 21h 48h/49h) from a fixed pool, and the heap
// arena of the door's heap strings.
#include "platform/dos_memory.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

// The most paragraphs segments from 2000h up to FFFFh can address.
constexpr uint32_t max_pool_paragraphs = 0x10000u - DosMemory::first_segment;

uint32_t round_to_granule(uint32_t size) {
    if (size == 0) size = 1;
    return (size + DosMemory::heap_granule - 1) / DosMemory::heap_granule * DosMemory::heap_granule;
}

}  // namespace

// calloc: a block this large comes fresh from the system, already zero.
void ZeroedBytes::assign(std::size_t n) {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    if (n == 0) return;
    void* p;
    while ((p = std::calloc(n, 1)) == nullptr) {
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) std::abort();
        handler();
    }
    data_ = static_cast<uint8_t*>(p);
    size_ = n;
}

DosMemory::DosMemory() {
    set_pool_bytes(default_pool_bytes);
    set_heap_bytes(default_heap_bytes);
}

// A fresh pool of the given size, every block free; blocks still taken
// are forgotten.
void DosMemory::set_pool_bytes(uint32_t bytes) {
    uint32_t paragraphs = std::min(bytes / 16, max_pool_paragraphs);
    pool_.assign(size_t(paragraphs) * 16);
    blocks_.clear();
    blocks_.reserve(64);
    blocks_taken_ = 0;
    if (paragraphs > 0) blocks_.push_back(Block{0, paragraphs, false});
}

uint32_t DosMemory::largest_free_paragraphs() const {
    uint32_t best = 0;
    for (const Block& b : blocks_)
        if (!b.used) best = std::max(best, b.paragraphs);
    return best;
}

// 48h: the first free block large enough, split to size.  A failure
// leaves AX = 8 and the largest free block (in paragraphs) in DX.  A
// request for no paragraphs still costs one, as the block's header does.
DosResult DosMemory::alloc(uint16_t paragraphs) {
    uint32_t want = paragraphs == 0 ? 1 : paragraphs;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        Block& b = blocks_[i];
        if (b.used || b.paragraphs < want) continue;
        if (b.paragraphs > want) {
            Block rest{b.start + want, b.paragraphs - want, false};
            b.paragraphs = want;
            blocks_.insert(blocks_.begin() + long(i) + 1, rest);
        }
        Block& taken = blocks_[i];
        taken.used = true;
        ++blocks_taken_;
        return DosResult{false, uint16_t(first_segment + taken.start), 0};
    }
    uint32_t largest = largest_free_paragraphs();
    return DosResult{true, dos_not_enough_memory, uint16_t(std::min<uint32_t>(largest, 0xFFFF))};
}

// 49h: gives a block back and merges it with free neighbours; a segment
// that is no block taken is error 9.
DosResult DosMemory::free(uint16_t segment) {
    if (segment < first_segment) return DosResult{true, dos_bad_memory_block, 0};
    uint32_t start = uint32_t(segment - first_segment);
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].start != start || !blocks_[i].used) continue;
        blocks_[i].used = false;
        if (i + 1 < blocks_.size() && !blocks_[i + 1].used) {
            blocks_[i].paragraphs += blocks_[i + 1].paragraphs;
            blocks_.erase(blocks_.begin() + long(i) + 1);
        }
        if (i > 0 && !blocks_[i - 1].used) {
            blocks_[i - 1].paragraphs += blocks_[i].paragraphs;
            blocks_.erase(blocks_.begin() + long(i));
        }
        return DosResult{false, 0, 0};
    }
    return DosResult{true, dos_bad_memory_block, 0};
}

// The bytes of a block taken; nullptr for any other segment.
uint8_t* DosMemory::block(uint16_t segment) {
    if (segment < first_segment) return nullptr;
    uint32_t start = uint32_t(segment - first_segment);
    for (const Block& b : blocks_)
        if (b.start == start && b.used) return pool_.data() + size_t(start) * 16;
    return nullptr;
}

// A fresh heap arena of the given size, all of it free.
void DosMemory::set_heap_bytes(uint16_t bytes) {
    uint32_t size = uint32_t(bytes) / heap_granule * heap_granule;
    heap_.assign(size);
    free_runs_.clear();
    free_runs_.reserve(64);
    if (size > 0) free_runs_.push_back(Run{0, size});
}

// The first free run large enough, in whole granules; nullptr when none is.
void* DosMemory::heap_alloc(uint16_t size) {
    uint32_t need = round_to_granule(size);
    for (size_t i = 0; i < free_runs_.size(); ++i) {
        Run& r = free_runs_[i];
        if (r.size < need) continue;
        uint32_t offset = r.offset;
        r.offset += need;
        r.size -= need;
        if (r.size == 0) free_runs_.erase(free_runs_.begin() + long(i));
        return heap_.data() + offset;
    }
    return nullptr;
}

// Gives a heap block back, merged with the free runs beside it.  A block
// that the heap did not hand out is an invalid pointer operation, the run
// time's error 204.
void DosMemory::heap_free(void* block, uint16_t size) {
    if (block == nullptr) return;
    uint8_t* p = static_cast<uint8_t*>(block);
    uint32_t need = round_to_granule(size);
    if (p < heap_.data() || p >= heap_.data() + heap_.size()) process().run_error(204, 0);
    uint32_t offset = uint32_t(p - heap_.data());
    if (offset % heap_granule != 0 || offset + need > heap_.size()) process().run_error(204, 0);
    size_t i = 0;
    while (i < free_runs_.size() && free_runs_[i].offset < offset) ++i;
    // Already free, wholly or in part: the same block freed twice.
    if (i > 0 && free_runs_[i - 1].offset + free_runs_[i - 1].size > offset) process().run_error(204, 0);
    if (i < free_runs_.size() && offset + need > free_runs_[i].offset) process().run_error(204, 0);
    free_runs_.insert(free_runs_.begin() + long(i), Run{offset, need});
    if (i + 1 < free_runs_.size() && offset + need == free_runs_[i + 1].offset) {
        free_runs_[i].size += free_runs_[i + 1].size;
        free_runs_.erase(free_runs_.begin() + long(i) + 1);
    }
    if (i > 0 && free_runs_[i - 1].offset + free_runs_[i - 1].size == offset) {
        free_runs_[i - 1].size += free_runs_[i].size;
        free_runs_.erase(free_runs_.begin() + long(i));
    }
}

// The largest contiguous free run of the heap, in bytes.
uint16_t DosMemory::heap_max_free() {
    uint32_t best = 0;
    for (const Run& r : free_runs_) best = std::max(best, r.size);
    return uint16_t(std::min<uint32_t>(best, 0xFFFF));
}

// The pool's size, what is taken of it now, and how many blocks were
// handed out since it was made.
MemoryFigures DosMemory::figures() {
    MemoryFigures f;
    f.pool_bytes = uint32_t(pool_.size());
    for (const Block& b : blocks_) {
        if (!b.used) continue;
        f.used_bytes += b.paragraphs * 16;
        ++f.blocks_used;
    }
    f.blocks_taken = blocks_taken_;
    return f;
}

// The distance from this frame down to the lowest address the calling
// thread's stack may reach.
uint32_t DosMemory::stack_left() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0) return 0;
    uintptr_t sp = uintptr_t(__builtin_frame_address(0));
    uintptr_t bottom = uintptr_t(low);
    if (sp <= bottom) return 0;
    return uint32_t(std::min<uintptr_t>(sp - bottom, 0xFFFFFFFFu));
}

}  // namespace platform
