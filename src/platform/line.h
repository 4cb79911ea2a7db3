// What a COM port is wired to, as the UART and the FOSSIL driver see it:
// bytes from the caller (each with its line-error bits), bytes to the
// caller, the modem signals in and out.  The host's line drivers and the
// sim line fill and empty it from the far side.  After a network line has
// hung up it answers like a modem in command state: what the door sends is
// echoed, and an AT command line gets "OK".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

// Line-error bits of a received byte, as the UART's line status shows them.
inline constexpr uint8_t line_overrun = 0x02;
inline constexpr uint8_t line_parity = 0x04;
inline constexpr uint8_t line_framing = 0x08;
inline constexpr uint8_t line_break = 0x10;

// Copies a run of at most Most bytes.  The emulated chips move a FIFO's
// worth or less at a time, for which the compiler's inline string move
// costs more than the copy: up to 16 bytes go as two overlapping words (or
// smaller pieces).
// A longer run goes to the C library's copy, out of line: inlined into a
// FIFO's own moves the optimiser would see a copy it cannot bound there.
void copy_long_run(uint8_t* to, const uint8_t* from, std::size_t n);
template <std::size_t Most>
inline void copy_run(uint8_t* to, const uint8_t* from, std::size_t n) {
    if constexpr (Most > 16) {
        if (n > 16) {
            copy_long_run(to, from, n);
            return;
        }
    }
    if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// The room of a ByteQueue: its bytes and the flags beside them, never
// written before the queue holds something there (so that the pages of a
// port nobody uses are never made resident).
template <std::size_t N>
struct ByteStore {
    uint8_t bytes[N];
    uint8_t flags[N];
};

// A fixed ring of bytes with a second byte beside each (the error bits),
// kept in a ByteStore that may lie elsewhere: its place and count stay with
// the small state of its owner, so that a look at them touches no more
// memory than the owner's head.
template <std::size_t N>
struct ByteQueue {
    explicit ByteQueue(ByteStore<N>& store) : bytes(store.bytes), flags(store.flags) {}
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;
    std::size_t first = 0;
    std::size_t count = 0;
    uint8_t* const bytes;
    uint8_t* const flags;
    static constexpr std::size_t capacity = N;
    bool empty() const { return count == 0; }
    bool full() const { return count == N; }
    std::size_t free() const { return N - count; }
    void push(uint8_t b, uint8_t f = 0) {
        std::size_t i = (first + count) % N;
        bytes[i] = b;
        flags[i] = f;
        ++count;
    }
    uint8_t front() const { return bytes[first]; }
    uint8_t front_flags() const { return flags[first]; }
    void clear_front_flags() { flags[first] = 0; }
    // Up to n bytes at the back (limit: the most the queue is to hold);
    // how many found room.  Their flags are left as they were, for a queue
    // whose flags are not read.
    std::size_t push_bytes(const uint8_t* in, std::size_t n, std::size_t limit = N) {
        std::size_t room = count < limit ? limit - count : 0;
        if (n > room) n = room;
        std::size_t at = (first + count) % N;
        std::size_t run = N - at < n ? N - at : n;
        copy_run<N>(bytes + at, in, run);
        copy_run<N>(bytes, in + run, n - run);
        count += n;
        return n;
    }
    // Up to n bytes from the front into out (their flags dropped); how many.
    std::size_t take(uint8_t* out, std::size_t n) {
        if (n > count) n = count;
        std::size_t run = N - first < n ? N - first : n;
        copy_run<N>(out, bytes + first, run);
        copy_run<N>(out + run, bytes, n - run);
        first = (first + n) % N;
        count -= n;
        return n;
    }
    void pop() {
        first = (first + 1) % N;
        --count;
    }
    // Forgets n bytes at the front (at most count).
    void drop(std::size_t n) {
        if (n > count) n = count;
        first = (first + n) % N;
        count -= n;
    }
    void clear() { first = count = 0; }
};

class LineState {
public:
    static constexpr std::size_t buffer_size = 4096;
    using Store = ByteStore<buffer_size>;
    // A line whose queues to and from the caller are kept in rx and tx.
    LineState(Store& rx, Store& tx) : rx_(rx), tx_(tx) {}

    // ---- the door's side (the UART or the FOSSIL driver)
    bool rx_ready() const { return !rx_.empty(); }
    uint8_t rx_front() const { return rx_.front(); }
    uint8_t rx_front_errors() const { return rx_.front_flags(); }
    void rx_pop() { rx_.pop(); }
    // Room for one more byte towards the caller; how many more fit.
    bool tx_room() const { return command_state_ || tx_.count < tx_limit; }
    std::size_t tx_room_bytes() const {
        if (command_state_) return SIZE_MAX;
        return tx_.count < tx_most() ? tx_most() - tx_.count : 0;
    }
    void tx_put(uint8_t byte);
    // Bytes towards the caller as far as there is room; how many went.
    std::size_t tx_put_block(const uint8_t* bytes, std::size_t n);
    // DTR and RTS as the modem-control register drives them; DTR falling on
    // a network line hangs it up.
    void set_dtr_rts(bool dtr_on, bool rts_on);

    // ---- the far side (a host line driver, or a test)
    // A byte from the caller; false when the buffer is full.
    bool deliver(uint8_t byte, uint8_t errors = 0);
    std::size_t rx_free() const { return rx_.free(); }
    std::size_t rx_size() const { return rx_.count; }
    std::size_t tx_size() const { return tx_.count; }
    uint8_t tx_take() {
        uint8_t b = tx_.front();
        tx_.pop();
        return b;
    }
    // Up to n of the bytes towards the caller at once; how many.
    std::size_t tx_take(uint8_t* out, std::size_t n) { return tx_.take(out, n); }
    // The connection is up (DCD on a network line); going down puts the
    // line into modem command state.
    void set_connected(bool up);
    bool connected() const { return connected_; }
    bool command_state() const { return command_state_; }
    // A hang-up the far side must still carry out (network lines).
    bool hang_up_requested() const { return hang_up_requested_; }
    void clear_hang_up_request() { hang_up_requested_ = false; }
    // Whether dropping DTR hangs the line up (network lines); a device line
    // leaves that to the real modem.
    bool network = true;
    // Whether a modem is behind the line (a serial port with modem lines),
    // which the door's hang-up waits and off-hook commands are for.
    bool modem = false;
    // The modem in command state: echo of what the door sends, "OK" to an
    // AT line.  A silent modem does neither.
    bool modem_echo = true;
    bool modem_answers = true;
    const char* modem_answer = "OK";  // the result text it answers with
    // Command lines (ended by CR) the modem has heard in command state.
    uint32_t commands_heard = 0;
    // The far side takes at most this many queued bytes (back-pressure).
    std::size_t tx_limit = buffer_size;

    // ---- modem signals from the far side
    bool dcd = false;
    bool cts = false;
    bool dsr = false;
    bool ri = false;
    // ---- driven by the door
    bool dtr = false;
    bool rts = false;
    // Counts every change of anything above, so that watchers see it.
    uint32_t changes = 0;

private:
    void modem_command_byte(uint8_t byte);
    // The most bytes towards the caller the queue holds now.
    std::size_t tx_most() const { return tx_limit < buffer_size ? tx_limit : buffer_size; }
    bool connected_ = false;
    bool command_state_ = false;
    bool hang_up_requested_ = false;
    char command_[64] = {};
    std::size_t command_length_ = 0;
    ByteQueue<buffer_size> rx_;
    ByteQueue<buffer_size> tx_;
};

}  // namespace platform
