// The door's fatal road and its pause.
#pragma once

#include <string_view>

[[noreturn]] void fatal_error(std::string_view message);
void pause_before_exit();
