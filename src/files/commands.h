// File copy and move, file passwords, and running external commands with
// the serial line released.
#pragma once

#include <cstdint>
#include <string_view>

void copy_file(std::string_view source, std::string_view target);
uint16_t move_file(std::string_view old_name, std::string_view new_name);
bool check_file_access(std::string_view file_name, std::string_view list_name);
void run_command(std::string_view command);
void show_result_file();
