// DOS memory blocks for the door's large buffers: the largest free block,
// a zeroed block for one use, and giving it back.
#include "runtime/memory.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/hooks.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"

// The bytes of the block the reference points to (none for an empty one).
uint8_t* DosBlock::bytes() const { return empty() ? nullptr : platform::memory().block(segment); }

// The largest free DOS block in bytes: a request for all of memory fails
// and DOS answers with the largest number of paragraphs it has.
int32_t dos_maxavail() {
    platform::Memory& mem = platform::memory();
    platform::DosResult r = mem.alloc(0xFFFF);
    if (!r.carry) {
        mem.free(r.ax);
        return int32_t(0xFFFF) * 16;
    }
    return int32_t(r.dx) * 16;
}

// A zeroed block of at least size bytes; when DOS has none, the two-line
// message on the local screen (and on standard error once the screen is
// given back) and the end of the process with code 99.
void dos_getmem(DosBlock& ref, uint16_t size) {
    platform::Memory& mem = platform::memory();
    uint32_t paragraphs = (uint32_t(size) + 15) / 16;
    platform::DosResult r = mem.alloc(uint16_t(paragraphs));
    if (r.carry) {
        Str255 wanted = concat("dos_getmem: Can't allocate ", long_text(size).view(), " bytes.");
        Str255 largest = concat("Largest available block is ", long_text(int32_t(r.dx) * 16).view(), " bytes.");
        stdout_write("\r\n");
        stdout_write(wanted);
        stdout_write("\r\n");
        stdout_write(largest);
        platform::process().add_exit_note(wanted);
        platform::process().add_exit_note(largest);
        // The serial driver's interrupt hooks must not outlive the process.
        door_hooks().release_line();
        platform::process().halt(99);
    }
    ref.segment = r.ax;
    uint8_t* bytes = ref.bytes();
    if (bytes != nullptr && size > 0) std::memset(bytes, 0, size);
}

// Gives a block back; the reference becomes empty.
void dos_freemem(DosBlock& ref) {
    if (ref.empty()) return;
    platform::memory().free(ref.segment);
    ref.segment = 0;
}
