// Carrier loss and hang-up: the check that turns a lost carrier into
// drop_caller, the hang-up at the end of a call that has to end, and taking
// the modem off the hook for the board's event.
#include "serial/carrier.h"

#include "board/records.h"
#include "board/startup.h"
#include "platform/platform.h"
#include "runtime/dos_files.h"
#include "runtime/hooks.h"
#include "runtime/local_screen.h"
#include "runtime/short_str.h"
#include "runtime/utilities.h"
#include "serial/dispatch.h"

// The call must end for a reason the caller is told on the farewell
// screen; the first reason given is the one that stands.
void end_call_for(std::string_view reason) {
    CarrierState& c = carrier_state();
    if (!c.drop_caller && c.end_reason.empty()) c.end_reason = reason;
    c.drop_caller = true;
}

// Sets drop_caller when the carrier is gone; the "Carrier Lost ..." message
// when it stays gone for a second, or at once when it is known to be gone
// for good (the board's signal, a connection that closed).  A local call
// has no carrier to lose, but a hang-up signal (the sysop's terminal gone,
// or the board ending the door) ends it all the same.
void check_carrier() {
    CarrierState& c = carrier_state();
    if (c.check_running) return;
    c.check_running = true;
    if (board().local_login) {
        if (platform::process().hang_up_signalled()) c.drop_caller = true;
    } else if (!carrier_present()) {
        if (!c.drop_caller && shutdown_state().orderly_logoff != logged_off_by_door) {
            if (!carrier_known_gone()) delay_ms(1000);
            char mode = start_state().run_mode;
            if (!carrier_present() && (mode == '-' || mode == 'N')) door_hooks().carrier_lost();
        }
        c.drop_caller = true;
        file_layer().caller_gone = true;  // nobody waits for the door's files now
    }
    c.check_running = false;
}

// Lets the output drain and drops DTR so that the modem hangs up, with
// progress dots on the local screen.  The waits are the modem's: a network
// or stdio line hangs up when DTR drops, having sent what it was given.
void hang_up() {
    stdout_write("Drop Carrier .");
    uint16_t flags = disable_interrupts();
    serial().tx_held = false;
    restore_interrupts(flags);
    com_wait_sent();
    if (!carrier_present()) return;
    stdout_write(".");
    bool modem = modem_on_line();
    if (modem) {
        // A modem between a slower line and a faster port empties its buffer.
        const PcbSys& pcb = board().pcb;
        bool same_speed = board().local_login || field(pcb.connect_speed) == field(pcb.port_speed);
        delay_ms(same_speed ? 100 : 5000);
    }
    stdout_write(".");
    dtr_low();
    if (modem) delay_ms(500);
    stdout_write(".  ");
}

// Sends the board's off-hook command until the modem answers "OK", at most
// six times.  A network or stdio line has no modem to take off the hook.
void go_off_hook() {
    if (serial().com_port == 0 || board().local_login || !modem_on_line()) return;
    stdout_write("Going Off-Hook ... ");
    int tries = 0;
    dtr_high();
    const Str255& reply = carrier_state().modem_reply;
    do {
        ++tries;
        if (com_available()) read_modem_reply();
        dtr_low();
        delay_ms(200);
        dtr_high();
        delay_ms(200);
        if (carrier_present()) return;
        Str255 command(board().config.offhook_command.view());
        command += '\r';
        com_write(command.view());
        delay_ms(500);
        do {
            read_modem_reply();
        } while (reply.at(1) == 'A');
    } while (!(reply == "OK" || reply.at(1) == '?' || tries > 5));
    stdout_writeln();
}

// One line from the modem into modem_reply, or what came plus "?" after
// one to two seconds; shown on the local screen.
void read_modem_reply() {
    com_wait_sent();
    int32_t start = seconds_since_midnight();
    CarrierState& c = carrier_state();
    Str255& reply = c.modem_reply;
    Str255& line = c.modem_line;
    line.clear();
    reply.clear();
    while (reply.empty()) {
        int32_t now = seconds_since_midnight();
        if (now > start + 1 || now < start) {
            reply = line;
            reply += '?';
        } else if (com_available()) {
            uint8_t byte = com_read();
            if (byte >= 32 && byte <= 126) {
                line += char(byte);
            } else if (byte == 10 && line.size() > 1) {
                reply = line;
                line.clear();
            }
        } else {
            // Nothing yet: sleep until the next byte or the end of the wait.
            int32_t left = (start + 2) * 1000 - ms_since_midnight();
            platform::clock().wake_after(uint32_t(left < 1 ? 1 : left));
            give_up_time_slice();
        }
    }
    stdout_write(reply.view());
    stdout_write(" ");
}
