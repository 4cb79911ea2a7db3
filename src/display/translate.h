// Translation of the caller's answers at prompts into display or command
// requests.
#pragma once

#include <string_view>

void translate_input(std::string_view key);
