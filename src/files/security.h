// The board's file-security list: which caller may see a file, and the
// password prompt for a file that has one.
#pragma once

#include <cstdint>
#include <string_view>

bool check_file_access(std::string_view file_name, std::string_view list_name);
bool ask_file_password(std::string_view shown, int16_t level, std::string_view password, std::string_view refusal);
