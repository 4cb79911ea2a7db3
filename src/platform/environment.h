// The sim machine's environment: a table the test sets.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/platform.h"

namespace platform {

class SimEnvironment : public Environment {
public:
    std::optional<std::string_view> get(std::string_view name) override;
    void set(std::string_view name, std::string_view value) override;
    void unset(std::string_view name) override;
    uint64_t changes() const override { return changes_; }

private:
    // A count no other table has had: a table made where a gone one stood
    // is not taken for it.
    static uint64_t fresh_count();
    std::map<std::string, std::string, std::less<>> vars_;
    uint64_t changes_ = fresh_count();
};

}  // namespace platform
