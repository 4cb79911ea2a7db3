// The exit-procedure chain of the DOS run time, shared by the host and the
// sim process: halt records the exit code, then takes the chain's head,
// clears it and calls it until no procedure is left, and only then ends
// the process the way the machine ends it.  It also keeps the lines the
// process leaves for standard error at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace platform {

class ExitChainProcess : public Process {
public:
    ExitProc exit_proc() override { return exit_proc_; }
    void set_exit_proc(ExitProc proc) override { exit_proc_ = proc; }
    int exit_code() override { return exit_code_; }
    bool has_error_address() override { return has_error_; }
    uint32_t error_address() override { return error_address_; }
    void clear_error_address() override {
        has_error_ = false;
        error_address_ = 0;
    }

    // Kept in a buffer of its own (no allocation: a heap overflow ends the
    // process this way too); what does not fit is dropped.
    void add_exit_note(std::string_view line) override {
        for (char c : line) {
            if (notes_size_ + 1 >= sizeof notes_) break;
            notes_[notes_size_++] = c;
        }
        if (notes_size_ < sizeof notes_) notes_[notes_size_++] = '\n';
    }
    // The notes so far, each line ended by a line feed.
    std::string_view exit_notes() const { return std::string_view(notes_, notes_size_); }

    // An ordinary end (also from inside an exit procedure, which goes on
    // with the rest of the chain): no error address.
    [[noreturn]] void halt(int code) override {
        exit_code_ = code;
        clear_error_address();
        run_exit_chain();
    }

    // A run-time failure: the error address is set before the chain runs.
    [[noreturn]] void run_error(uint16_t code, uint32_t address) override {
        exit_code_ = code;
        error_address_ = address;
        has_error_ = true;
        run_exit_chain();
    }

protected:
    // Ends the process once the chain is empty.
    [[noreturn]] virtual void end_process(int code) = 0;

    // Back to the state at program start (a new sim run).
    void reset_chain() {
        exit_proc_ = nullptr;
        exit_code_ = 0;
        clear_error_address();
        notes_size_ = 0;
    }

private:
    ExitProc exit_proc_ = nullptr;
    int exit_code_ = 0;
    bool has_error_ = false;
    uint32_t error_address_ = 0;
    char notes_[2048];
    size_t notes_size_ = 0;

    [[noreturn]] void run_exit_chain() {
        while (exit_proc_ != nullptr) {
            ExitProc next = exit_proc_;
            exit_proc_ = nullptr;
            next();
        }
        end_process(exit_code_);
        __builtin_unreachable();
    }
};

}  // namespace platform
