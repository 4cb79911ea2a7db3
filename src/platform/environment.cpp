// The environment variables: the process's own on the host, a table on
// the sim machine.  A lookup allocates nothing.
#include "platform/environment.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host_services.h"
#include "platform/key_path.h"

namespace platform {

bool is_on(std::optional<std::string_view> value) {
    return value && value->size() == 2 && ((*value)[0] == 'O' || (*value)[0] == 'o') &&
           ((*value)[1] == 'N' || (*value)[1] == 'n');
}

uint64_t SimEnvironment::fresh_count() {
    static std::atomic<uint64_t> counts{1};
    return counts.fetch_add(1, std::memory_order_relaxed);
}

std::optional<std::string_view> SimEnvironment::get(std::string_view name) {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return std::string_view(it->second);
}

void SimEnvironment::set(std::string_view name, std::string_view value) {
    auto it = vars_.find(name);
    if (it == vars_.end())
        vars_.emplace(std::string(name), std::string(value));
    else
        it->second.assign(value);
    changes_ = fresh_count();
}

void SimEnvironment::unset(std::string_view name) {
    auto it = vars_.find(name);
    if (it != vars_.end()) vars_.erase(it);
    changes_ = fresh_count();
}

namespace host {

namespace {

constexpr size_t max_name = 255;

// Copies a name into a NUL-terminated buffer; false when it cannot be a
// variable's name (too long, or holding "=" or a NUL).
bool terminated(std::string_view name, char (&buf)[max_name + 1]) {
    if (name.empty() || name.size() > max_name) return false;
    if (name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    std::memcpy(buf, name.data(), name.size());
    buf[name.size()] = 0;
    return true;
}

// What the last lookups of short names found, kept until the environment
// changes (the door changes it only through set and unset): the DOS file
// layer asks for the drives' variables at every name it maps, and a search
// of the whole environment each time is a cost each time.  (The few asked
// for with every line are watched: WatchedVariable.)
struct LookupCache {
    static constexpr std::size_t entries = 16;
    static constexpr std::size_t longest = 23;
    // A name as three words, its bytes, NULs, and its length in the last
    // byte: compared in three steps, however long.
    struct Key {
        uint64_t word[3];
        bool operator==(const Key& other) const {
            return word[0] == other.word[0] && word[1] == other.word[1] && word[2] == other.word[2];
        }
    };
    struct Entry {
        Key name;
        const char* value;  // nullptr: not set
    };
    Entry entry[entries];
    std::size_t used = 0;
    std::size_t next = 0;  // the entry replaced when all are used
    uint64_t generation = 0;
};
std::atomic<uint64_t> g_environment_changes{1};

// The key of a name of at most LookupCache::longest bytes.
LookupCache::Key key_of(std::string_view name) {
    char bytes[sizeof(LookupCache::Key)] = {};
    std::memcpy(bytes, name.data(), name.size());
    bytes[sizeof bytes - 1] = char(name.size());
    LookupCache::Key key;
    std::memcpy(key.word, bytes, sizeof key.word);
    return key;
}

class HostEnvironment : public Environment {
public:
    KEY_PATH std::optional<std::string_view> get(std::string_view name) override {
        thread_local LookupCache cache;
        bool short_name = !name.empty() && name.size() <= LookupCache::longest;
        LookupCache::Key key{};
        if (short_name) {
            uint64_t now = g_environment_changes.load(std::memory_order_acquire);
            if (cache.generation != now) {
                cache.used = cache.next = 0;
                cache.generation = now;
            }
            key = key_of(name);
            for (std::size_t i = 0; i < cache.used; ++i)
                if (cache.entry[i].name == key) return found(cache.entry[i].value);
        }
        char buf[max_name + 1];
        if (!terminated(name, buf)) return std::nullopt;
        if (!short_name) return found(std::getenv(buf));
        const char* value = std::getenv(buf);
        std::size_t slot = cache.used < LookupCache::entries ? cache.used++ : cache.next++ % LookupCache::entries;
        LookupCache::Entry& e = cache.entry[slot];
        e.name = key;
        e.value = value;
        return found(value);
    }

    void set(std::string_view name, std::string_view value) override {
        char buf[max_name + 1];
        if (!terminated(name, buf)) return;
        std::string v(value.substr(0, value.find('\0')));
        ::setenv(buf, v.c_str(), 1);
        g_environment_changes.fetch_add(1, std::memory_order_acq_rel);
    }

    void unset(std::string_view name) override {
        char buf[max_name + 1];
        if (!terminated(name, buf)) return;
        ::unsetenv(buf);
        g_environment_changes.fetch_add(1, std::memory_order_acq_rel);
    }

    KEY_PATH uint64_t changes() const override { return g_environment_changes.load(std::memory_order_acquire); }

private:
    static std::optional<std::string_view> found(const char* value) {
        if (value == nullptr) return std::nullopt;
        return std::string_view(value);
    }
};

}  // namespace

Environment* host_environment() {
    static HostEnvironment env;
    return &env;
}

}  // namespace host

}  // namespace platform
