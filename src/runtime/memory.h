// DOS memory blocks for the door's large buffers, taken for one use and
// given back.
#pragma once

#include <cstdint>

// A reference to a DOS memory block (segment, offset 0); segment 0 is none.
struct DosBlock {
    uint16_t segment = 0;
    bool empty() const { return segment == 0; }
    uint8_t* bytes() const;
};

int32_t dos_maxavail();
void dos_getmem(DosBlock& ref, uint16_t size);
void dos_freemem(DosBlock& ref);
