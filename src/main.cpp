// DRAWPICK: the door's program entry on the host machine.
#include "game/game.h"
#include "platform/platform.h"
#include "runtime/program_info.h"

namespace {

// Turns the process's command line into one run of the door: a question about the program itself
// is answered from this text and ends the process, anything else sets up the host and then runs
// the door. The adjacent literals join into a single string, so a line that lost its \n would run
// into the next, and C:\\PCB prints with one backslash. Defaults and exit codes appear here only
// as prose, so a change to the behaviour needs the matching words changed by hand.
constexpr char help_text[] =
    "Usage: drawpick CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]\n"
    "       drawpick --help | --version\n"
    "\n"
    "DRAWPICK, a lottery-number picker door for a PCBoard-style board.  The board\n"
    "starts it for one caller in the door's folder, which holds DRAWPICK.CNF and\n"
    "DRAWPICK.SCR, after it has written its drop file PCBOARD.SYS.\n"
    "\n"
    "  CONFIG_FILE  the door configuration file: a first line beginning with I or H\n"
    "               chooses the door's own UART driver, any other the FOSSIL driver;\n"
    "               NONE reads no file and takes the UART driver\n"
    "  SYSTEM_DIR   the board's system directory, where PCBOARD.SYS and PCBOARD.DAT\n"
    "               lie, as a DOS name such as C:\\PCB (see DOSDRIVE_C); on another\n"
    "               board the directory of its DOOR32.SYS, DOOR.SYS or DORINFOn.DEF,\n"
    "               or that file itself\n"
    "  MODE         a word whose first letter is the mode: N no disconnect warnings,\n"
    "               R no time limit and no carrier message, G the logoff counts as\n"
    "               automatic; NG as N, and more prompts never stop the output\n"
    "  LOCAL        (the last word) a test call by the sysop at this terminal\n"
    "\n"
    "Environment:\n"
    "  DOSDRIVE_C ... DOSDRIVE_Z  the Linux directory of a DOS drive (C: is /)\n"
    "  COM1 ... COM8   what the caller's port is wired to: a device such as\n"
    "                  /dev/ttyS0, fd:N, tcp:HOST:PORT, listen:HOST:PORT, stdio\n"
    "                  (standard input and output), or telnet: before fd:N,\n"
    "                  listen:HOST:PORT or stdio\n"
    "  CHARSET         the caller's character set on the line: cp437, utf-8, or\n"
    "                  auto (asked at the start of the call); default auto on\n"
    "                  network and stdio lines, cp437 on a serial port\n"
    "  COMBASE, COMIRQ the UART's I/O base address and interrupt line, in decimal\n"
    "  NO16550         ON: the UART's FIFO is left alone\n"
    "  NOCD            set: the carrier always counts as present\n"
    "  NOFOSSIL        ON: no FOSSIL driver answers\n"
    "  RETRY_COUNT     tries for file opens and reads that collide (default 5)\n"
    "  LNTDEBUG        ON: the debug log, a copy of everything the door sends\n"
    "  CAPFILE         the debug log's name (DEBUG.OUT, DEBUGn.OUT on node n)\n"
    "  PCB             a value containing /BIO: BIOS output on the local screen\n"
    "  OVCRT           set: BIOS output on the local screen\n"
    "  LNTTRNS         ON: every shown text is first shown in braces\n"
    "  PCB-G           set: the door logs a dropped caller off itself\n"
    "  COMSPEC         the command processor (default /bin/sh)\n"
    "  EXECSAVE        ON: PCBOARD.SYS and the user record saved and read again\n"
    "                  around a program run from a prompt\n"
    "  LPT1 ... LPT3   the file or device a printer port writes to\n"
    "\n"
    "Exit codes:\n"
    "  0      every normal end: the caller left, timed out or was dropped\n"
    "  99     a fatal error, reported in $door.err in the door's folder, in the\n"
    "         caller log and, once the screen is given back, on standard error;\n"
    "         also a folder without DRAWPICK.CNF, which the door says on standard error\n"
    "  other  a run-time failure before the door's error handling stands: its\n"
    "         number N, with \"Runtime error N at SSSS:OOOO.\" on standard error\n"
    "\n"
    "More: man drawpick, and README.md (share/doc/drawpick/ where it is installed).\n";

}  // namespace

// The three steps depend on their order: the early answer comes before host setup, and host setup
// comes before the door runs.
int main(int argc, char** argv) {
    // Any result other than not_answered becomes the exit code at once, so "drawpick --help", once
    // answered, never reaches install_host or the door. The comparison is with not_answered rather
    // than zero, which lets an answered call carry its own code.
    if (int code = answer_help_or_version(argc, argv, "drawpick", help_text); code != not_answered) return code;
    // drawpick_main takes no parameters, so this call is where the arguments, such as CONFIG_FILE
    // and SYSTEM_DIR, are handed on for an ordinary run.
    platform::install_host(argc, argv);
    // If this returns, control falls off the end of main, which in C++ means exit code 0. A code
    // such as 99 therefore has to end the process from inside the call.
    drawpick_main();
}
