// The caller's side of the process tests that run the built door on a
// connection: a whole pick from the menu, and the wait for the door's end
// while what it sends is read.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/loopback.h"

namespace test_support {

// Whether text holds a play of `numbers` two-digit numbers joined by "-"
// (as "03-11-17-20-26").
inline bool holds_a_play(const std::string& text, std::size_t numbers) {
    std::size_t width = numbers * 3 - 1;
    for (std::size_t at = 0; at + width <= text.size(); ++at) {
        bool play = true;
        for (std::size_t i = 0; i < width && play; ++i) {
            char c = text[at + i];
            play = i % 3 == 2 ? c == '-' : c >= '0' && c <= '9';
        }
        if (play) return true;
    }
    return false;
}

// From the menu: Fantasy 5 numbers drawn and shown on the cards, back to
// the menu, and the exit item; what the door sends is read from `line`,
// the keys go to `keys_to` (the same connection unless given).
inline void play_a_pick_from_the_menu(int line, std::string& received, int keys_to = -1) {
    int to_door = keys_to >= 0 ? keys_to : line;
    auto send = [to_door](const std::string& keys) {
        ASSERT_EQ(::write(to_door, keys.data(), keys.size()), ssize_t(keys.size()));
    };
    ASSERT_TRUE(read_until(line, received, "MENU ITEMS", 20000)) << received;
    std::size_t menu_at = received.size();
    send("2");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send("\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    send("\r");
    ASSERT_TRUE(read_until(line, received, "FOR MAIN MENU", 10000, menu_at)) << received.substr(menu_at);
    std::string cards = received.substr(menu_at);
    EXPECT_TRUE(holds_a_play(cards, 5)) << cards;
    std::size_t cards_at = received.size();
    send("\r");
    ASSERT_TRUE(read_until(line, received, "MENU ITEMS", 10000, cards_at));
    send("6\r");
}

// The door's exit code once it has ended, -1 when it does not end within
// limit_ms (door becomes -1 once it has been waited for); meanwhile what
// comes on the line (when it is open) is read into received.
inline int wait_for_door_end(pid_t& door, int line, std::string& received, int limit_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(door, &status, WNOHANG) == door) {
            door = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (line >= 0) read_until(line, received, "\x01\x02never", 50);
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace test_support
