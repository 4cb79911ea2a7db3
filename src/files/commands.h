// File copy and move, and running external commands with the caller's line
// handed over to them.
#pragma once

#include <cstdint>
#include <string_view>

void copy_file(std::string_view source, std::string_view target);
uint16_t move_file(std::string_view old_name, std::string_view new_name);
void run_command(std::string_view command, std::size_t callers_from = std::string_view::npos);
void show_result_file();
void take_door_cmd();
