// The line between a COM port and the caller: buffers both ways, the modem
// signals, and the modem's command state after a network line hung up.
#include "platform/line.h"
#include "platform/key_path.h"


namespace platform {

// A byte the door sends: towards the caller, or to the modem in command
// state.
void LineState::tx_put(uint8_t byte) {
    if (command_state_) {
        modem_command_byte(byte);
        return;
    }
    if (!tx_.full()) tx_.push(byte);
    ++changes;
}

[[gnu::noinline]] void copy_long_run(uint8_t* to, const uint8_t* from, std::size_t n) { std::memcpy(to, from, n); }

// Bytes the door sends, as many as there is room for.
KEY_PATH std::size_t LineState::tx_put_block(const uint8_t* bytes, std::size_t n) {
    if (command_state_) {
        for (std::size_t i = 0; i < n; ++i) modem_command_byte(bytes[i]);
        return n;
    }
    std::size_t put = tx_.push_bytes(bytes, n, tx_most());
    if (put > 0) ++changes;
    return put;
}

// A byte from the caller (or the modem's own answer).
KEY_PATH bool LineState::deliver(uint8_t byte, uint8_t errors) {
    if (rx_.full()) return false;
    rx_.push(byte, errors);
    ++changes;
    return true;
}

// DTR and RTS from the modem-control register; DTR falling hangs a network line up.
void LineState::set_dtr_rts(bool dtr_on, bool rts_on) {
    bool dropped = dtr && !dtr_on;
    if (dtr_on == dtr && rts_on == rts) return;
    dtr = dtr_on;
    rts = rts_on;
    ++changes;
    if (dropped && network && connected_) {
        // What is already queued still goes out before the far side closes.
        connected_ = false;
        dcd = false;
        command_state_ = true;
        hang_up_requested_ = true;
    }
}

// The connection comes up or goes away from the far side.
void LineState::set_connected(bool up) {
    if (up == connected_) return;
    connected_ = up;
    if (network) dcd = up;
    if (up) {
        command_state_ = false;
    } else {
        command_state_ = true;
        tx_.clear();
    }
    ++changes;
}

// The modem in command state: the byte echoed, and after CR an AT line
// answered with "OK" in the verbose form.
void LineState::modem_command_byte(uint8_t byte) {
    if (byte == '\r') ++commands_heard;
    if (!modem_answers && !modem_echo) return;
    if (modem_echo) deliver(byte);
    if (byte == '\r') {
        bool at_line = command_length_ >= 2 && (command_[0] == 'A' || command_[0] == 'a') &&
                       (command_[1] == 'T' || command_[1] == 't');
        command_length_ = 0;
        if (at_line && modem_answers) {
            deliver('\r');
            deliver('\n');
            for (const char* c = modem_answer; *c != '\0'; ++c) deliver(uint8_t(*c));
            deliver('\r');
            deliver('\n');
        }
        return;
    }
    if (byte == '\n') return;
    if (command_length_ < sizeof command_) command_[command_length_++] = char(byte);
}

}  // namespace platform
