// What each of the door's programs answers when the one word on its command
// line is --help or --version, the way Linux programs do: the text on
// standard output and exit code 0, before anything else is set up, so that
// no file and no screen mode is touched.
#pragma once

#include <cstdio>
#include <cstring>
#include <string_view>

#ifndef DRAWPICK_VERSION
#error "the build names the project's version in DRAWPICK_VERSION"
#endif

// The program's own name and version, as the door's fatal-error reports
// give them.
inline constexpr std::string_view program_title = "DRAWPICK";
inline constexpr std::string_view program_version = DRAWPICK_VERSION;

// Returned when the command line is not one of the two.
constexpr int not_answered = -1;

// Prints the help text or "NAME VERSION" for a lone --help or --version;
// the exit code (1 when standard output could not take the text), or
// not_answered for every other command line.
inline int answer_help_or_version(int argc, char** argv, const char* name, const char* help) {
    if (argc != 2) return not_answered;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(help, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", name, DRAWPICK_VERSION);
    } else {
        return not_answered;
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
