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

private:
    std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace platform
