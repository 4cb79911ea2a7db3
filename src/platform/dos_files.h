// The DOS handle functions over the host file system, shared by the host
// machine and the sim machine: DOS names mapped to host paths, small DOS
// handles mapped to host descriptors, and host errors given DOS codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

class DosFiles : public Dos {
public:
    // drives: where DOSDRIVE_X is looked up.  With follow_process_cwd the
    // current directory is the process's own (the host machine); otherwise
    // it is private to this object (the sim machine) and starts at start_dir.
    DosFiles(Environment* drives, bool follow_process_cwd, std::string start_dir = {});
    ~DosFiles() override;  // every handle still open is closed
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    uint8_t version_major() override { return 5; }
    DosResult open(std::string_view name, uint8_t mode) override;
    DosResult create(std::string_view name, uint16_t attribute) override;
    DosResult create_new(std::string_view name, uint16_t attribute) override;
    DosResult close(uint16_t handle) override;
    DosResult read(uint16_t handle, void* buffer, uint16_t count) override;
    DosResult write(uint16_t handle, const void* buffer, uint16_t count) override;
    DosResult seek(uint16_t handle, int32_t offset, uint8_t method) override;
    DosResult remove(std::string_view name) override;
    DosResult rename(std::string_view from, std::string_view to) override;
    DosResult commit(uint16_t handle) override;
    DosResult replace(std::string_view from, std::string_view to) override;
    DosResult find_first(std::string_view name, uint16_t attributes, FindEntry& entry) override;
    DosResult lock(uint16_t handle, uint32_t offset, uint32_t length, bool unlock) override;
    std::string current_directory() override;
    DosResult change_directory(std::string_view dos_path) override;
    std::string host_path(std::string_view dos_name) override;
    int host_fd(uint16_t handle) override;

    static constexpr int first_handle = 5;
    static constexpr int handle_limit = 20;  // handles 5 to 19

    // Where a DOS name leads on the host.
    struct Resolved {
        bool mapped = false;         // the drive letter has a root
        std::string path;            // the host path
        std::string dir;             // the host directory holding the last component
        std::string last;            // the last component as given
        bool dir_exists = false;     // that directory exists
    };
    Resolved resolve(std::string_view dos_name);

private:
    struct Slot {
        int fd = -1;
        uint8_t access = 0;  // 0 read, 1 write, 2 read/write
    };
    Slot slots_[handle_limit];
    Environment* drives_;
    bool follow_process_cwd_;
    std::string own_cwd_;

    std::string cwd();
    std::string drive_root(char letter);
    char current_drive(const std::string& cwd);
    int free_slot();
    Slot* slot(uint16_t handle);
};

// DOS find-first matching of one name against a pattern of the last path
// component: name and extension are matched separately, "?" takes one
// character or none at the end of its part, "*" takes the rest of its part.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace platform
