// Translation of the caller's answers into display or command requests.
// This build has no translation lists yet: answers pass unchanged.
#include "display/translate.h"

// Leaves the pending answer as the caller typed it.
void translate_input(std::string_view) {}
