// The sysop keys of the local keyboard and the Alt-B memory line.
#pragma once

#include <cstdint>

void sysop_key(uint8_t scan_code);
// The Alt-B line: the door's memory as it stands, at the local cursor.
void memory_report();
