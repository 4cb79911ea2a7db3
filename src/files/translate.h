// Translation of the caller's answers at prompts into replacement words,
// display requests or external commands.
#pragma once

#include <string_view>

void translate_input(std::string_view key);
void display_request(std::string_view name);
