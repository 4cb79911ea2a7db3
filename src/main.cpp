// DRAWPICK: the door's program entry on the host machine.
#include "game/game.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::install_host(argc, argv);
    drawpick_main();
}
