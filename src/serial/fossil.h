// The FOSSIL driver interface: every serial operation as an INT 14h call,
// received bytes polled into the door's receive ring.
#pragma once

#include <cstdint>
#include <string_view>

void fossil_open();
void fossil_close();
void fossil_poll();
bool fossil_available();
bool fossil_carrier();
uint8_t fossil_read();
void fossil_write(std::string_view text);
void fossil_flow(bool on);
int16_t fossil_pending();
void fossil_wait_sent();
// Function 06h: DTR raised (true) or lowered.
void fossil_dtr(bool high);
