// The simulated PC for tests: a virtual clock that waits advance, a
// private C:\ in a temporary directory, a table environment, fresh DOS
// memory, a recorded process end, captured printer ports and the cell
// screen as console.
#include "platform/sim.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/cell_screen.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "platform/exit_chain.h"
#include "platform/service_table.h"

namespace platform::sim {

namespace {

constexpr int64_t ms_per_day = 86400000;
// BIOS timer ticks in 24 hours, about 18.2 a second.
constexpr uint64_t ticks_per_day = 1573040;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day falls at the end of its year and January
    // and February belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted by 399 first to get the floor;
    // that keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the March-based year, from 0. The -3 turns unsigned and wraps, but the sum wraps back
    // to the right month. For 1994-06-15: (153 * 3 + 2) / 5 + 14 = 106.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to
    // 1970-01-01. 1994-06-15 has era 4 and doe 144011, which gives 584388 + 144011 - 719468 =
    // 8931.
    return era * 146097 + int64_t(doe) - 719468;
}

// The civil date of a day count since 1970-01-01.
void civil_from_days(int64_t z, int& y, unsigned& m, unsigned& d) {
    // Undoes days_from_civil step by step, so both must keep the same March-based year and the
    // same offset.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Taking out the leap days before dividing by 365 keeps the last days of a leap year from
    // slipping into the next one. For doe 144011: (144011 - 98 + 3 - 0) / 365 = 394.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the civil year they belong to, the reverse of the first step
    // of days_from_civil.
    y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

// Milliseconds since 1970-01-01, with no time zone. The fields are not range-checked: an hour of
// 24 simply runs into the next day.
int64_t wall_ms(int year, int month, int day, int hour, int minute, int second, int hundredths) {
    return days_from_civil(year, unsigned(month), unsigned(day)) * ms_per_day +
           ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + int64_t(hundredths) * 10;
}

// Virtual time: every release of the time slice moves it to the next
// deadline or event, and events run in the order they fall due.
class SimClock : public Clock {
public:
    uint64_t now = 0;  // ms since the machine started
    // The wall time at now == 0. The date and time of day derive from wall_base + now, so a new
    // date leaves deadlines and events, which are kept in now's terms, where they are.
    int64_t wall_base = wall_ms(1994, 6, 15, 10, 0, 0, 0);
    uint32_t idle_step = 55;
    uint64_t limit = uint64_t(48) * 3600 * 1000;
    uint64_t releases = 0;
    // Keyed by due time in terms of now. A multimap keeps equal keys in the order of insertion, so
    // events due at the same millisecond run in the order they were added.
    std::multimap<uint64_t, std::function<void()>> events;

    int64_t wall() const { return wall_base + int64_t(now); }
    uint32_t ms_since_midnight() const {
        // The remainder takes the sign of the dividend, so a time before 1970 needs a day added to
        // land in 0 to 86399999.
        int64_t w = wall() % ms_per_day;
        return uint32_t(w < 0 ? w + ms_per_day : w);
    }

    DosDate date() override {
        int64_t days = wall() / ms_per_day;
        // Rounds down instead of toward zero: one millisecond before 1970 is day -1, not day 0.
        if (wall() < 0 && wall() % ms_per_day != 0) --days;
        int y;
        unsigned m, d;
        civil_from_days(days, y, m, d);
        // Sunday is 0, hence the 4 for day 0. Day 8931 (1994-06-15) gives 8935 % 7 = 3, a
        // Wednesday.
        int64_t wd = (days + 4) % 7;  // 1970-01-01 was a Thursday
        if (wd < 0) wd += 7;
        return DosDate{uint16_t(y), uint8_t(m), uint8_t(d), uint8_t(wd)};
    }

    DosTime time() override {
        uint32_t ms = ms_since_midnight();
        return DosTime{uint8_t(ms / 3600000), uint8_t(ms / 60000 % 60), uint8_t(ms / 1000 % 60), uint8_t(ms / 10 % 100)};
    }

    // The product needs 64 bits, since it reaches about 1.36e14 late in the day. At 10:00:00 it is
    // 36000000 * 1573040 / 86400000 = 655433, rounded down.
    uint32_t bios_ticks() override { return uint32_t(uint64_t(ms_since_midnight()) * ticks_per_day / uint64_t(ms_per_day)); }

    // Only notes the deadline; time moves in release_time_slice. Of several calls before one
    // release the earliest wins, and deadline_ counts only while has_deadline_ is set.
    void wake_after(uint32_t ms) override {
        uint64_t due = now + ms;
        if (!has_deadline_ || due < deadline_) deadline_ = due;
        has_deadline_ = true;
    }

    // To the earliest of the deadline and the next event, or one idle step
    // on; time always moves on by at least a millisecond, so that a wait
    // that keeps handing "now" still ends in time.
    void release_time_slice() override {
        ++releases;
        bool have = has_deadline_;
        uint64_t target = deadline_;
        // A deadline serves one release, even if an event ends that release sooner, so a waiting
        // loop must ask again each round. It is cleared before any event runs, so that a deadline
        // set by an event holds for the next release.
        has_deadline_ = false;
        // With a deadline at 100 and an event at 40, this release stops at 40. An event due
        // exactly at the deadline needs no case here, as run_until includes its target.
        if (!events.empty() && (!have || events.begin()->first < target)) {
            target = events.begin()->first;
            have = true;
        }
        if (!have) target = now + idle_step;
        // Reached, for example, by wake_after(0) or by an event that is already due.
        if (target <= now) target = now + 1;
        // Tested before time moves or events run, so now still holds the last good time when Stuck
        // is thrown. A target equal to the limit is allowed.
        if (target > limit) {
            std::ostringstream what;
            what << "virtual time would pass the limit of " << limit << " ms (at " << now << " ms, "
                 << releases << " time-slice releases)";
            throw Stuck{what.str()};
        }
        run_until(target);
    }

    // Moves time to target, running every event that falls due on the way.
    void run_until(uint64_t target) {
        // The front is looked up afresh each round because an event may add others; one it adds
        // that is due by target runs in this same call. An event that keeps adding itself with no
        // delay would therefore never let the loop end.
        while (!events.empty() && events.begin()->first <= target) {
            auto it = events.begin();
            // An event may itself advance the clock past later ones; those then run late, at the
            // current time, and now does not go back.
            if (it->first > now) now = it->first;
            std::function<void()> fn = std::move(it->second);
            // Removed before the call, so that a nested run_until does not run it again and an
            // exception out of fn, such as Exited, does not leave it queued.
            events.erase(it);
            fn();
        }
        // A nested advance inside an event may already have passed target.
        if (target > now) now = target;
    }

private:
    bool has_deadline_ = false;
    uint64_t deadline_ = 0;
};

// The process of a test run: the command line the test sets, commands
// recorded rather than run, and an end that throws Exited.
class SimProcess : public ExitChainProcess {
public:
    std::vector<std::string> args;
    std::string program = "C:\\DOOR\\DRAWPICK.EXE";
    std::vector<std::string> commands;
    std::vector<std::vector<std::string>> literals;
    std::vector<std::vector<LiteralSpan>> spans;
    int command_result = 0;
    std::function<int(std::string_view, std::string_view)> command_run;
    bool hang_up = false;
    bool break_ignored = false;
    bool interrupt_is_hang_up = false;
    // A descriptor missing from this map counts as closed.
    std::map<int, DescriptorKind> inherited{
        {0, DescriptorKind::terminal}, {1, DescriptorKind::terminal}, {2, DescriptorKind::terminal}};

    int arg_count() override { return int(args.size()); }
    std::string_view arg(int index) override {
        // Arguments count from 1, as in DOS: arg(1) is args[0]. Index 0 or one past the end gives
        // an empty view. The view points into args, so it lasts only until set_args replaces them.
        if (index < 1 || index > int(args.size())) return {};
        return args[size_t(index - 1)];
    }
    std::string_view program_path() override { return program; }
    void ignore_break() override { break_ignored = true; }
    bool hang_up_signalled() override { return hang_up; }
    DescriptorKind inherited_descriptor_kind(int fd) override {
        auto found = inherited.find(fd);
        return found == inherited.end() ? DescriptorKind::closed : found->second;
    }
    void take_interrupt_as_hang_up() override { interrupt_is_hang_up = true; }
    int run_command_processor(std::string_view comspec, std::string_view tail,
                              std::span<const LiteralSpan> stretches) override {
        std::string line(comspec);
        line += '|';
        line += tail;
        commands.push_back(std::move(line));
        std::vector<std::string> words;
        // Copies the text, as tail belongs to the caller. Each span must start within tail, or
        // substr throws.
        for (const LiteralSpan& s : stretches) words.emplace_back(tail.substr(s.start, s.length));
        literals.push_back(std::move(words));
        spans.emplace_back(stretches.begin(), stretches.end());
        // Called last, so that the callback already finds its own command at the end of
        // commands_run(), with its literals and spans at the same index.
        if (command_run) return command_run(comspec, tail);
        return command_result;
    }

protected:
    // Throwing unwinds the stack up to the test, so destructors on the way run, unlike at a real
    // process end.
    [[noreturn]] void end_process(int code) override { throw Exited{code}; }
};

// Printer ports that keep what they print.
class SimPrinter : public Printer {
public:
    std::map<int, std::string> printed;
    std::set<int> timed_out;

    // Answers with the same status bytes as the host's printer: 0x01 for time-out, 0x90 for ready.
    // A byte sent to a timed-out port is not kept.
    uint8_t print_char(uint8_t port, uint8_t ch) override {
        if (timed_out.count(port)) return 0x01;
        printed[port] += char(ch);
        return 0x90;
    }
};

std::string make_root() {
    const char* tmp = ::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp) ? tmp : "/tmp";
    pattern += "/drawpick-sim-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("sim machine: cannot make a temporary directory");
    char real[PATH_MAX];
    // Resolves symbolic links in the temporary path; if that fails, the path as made still serves.
    if (::realpath(buf.data(), real) == nullptr) return buf.data();
    return real;
}

}  // namespace

// The installed services are pointers into this object, so it must stay at one address while they
// are installed. env stands before dos, which holds a pointer to it and so is destroyed first.
struct Machine::Impl {
    ServiceSet previous;
    std::string root;
    SimClock clock;
    SimEnvironment env;
    std::unique_ptr<DosFiles> dos;
    DosMemory memory;
    SimProcess process;
    SimPrinter printer;
    CellScreen console{25};
};

Machine::Machine() : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    // Must come before install_services, or the destructor would put back this machine's own
    // services.
    m.previous = installed_services();
    m.root = make_root();
    // Set before DosFiles is built on this environment, so that drive C names the private
    // directory from the start.
    m.env.set("DOSDRIVE_C", m.root);
    m.dos = std::make_unique<DosFiles>(&m.env, false, m.root);
    install_services(ServiceSet{&m.clock, &m.env, m.dos.get(), &m.memory, &m.process, &m.printer, &m.console});
}

Machine::~Machine() {
    // Goes first, so that the installed set no longer points at members about to be destroyed.
    // Machines that overlap must end in the reverse order of their making, since each puts back
    // what it found.
    install_services(impl_->previous);
    impl_->dos.reset();
    std::error_code ec;
    // The error_code form reports failure instead of throwing, which a destructor must not do; a
    // directory that cannot be removed is left behind.
    std::filesystem::remove_all(impl_->root, ec);
}

// ---- clock
void Machine::set_date_time(int year, int month, int day, int hour, int minute, int second, int hundredths) {
    // Taking off the time already run makes wall() equal the given time right now: at now == 5000
    // the base lies five seconds before it.
    impl_->clock.wall_base = wall_ms(year, month, day, hour, minute, second, hundredths) - int64_t(impl_->clock.now);
}
uint64_t Machine::now_ms() const { return impl_->clock.now; }
uint32_t Machine::ms_since_midnight() const { return impl_->clock.ms_since_midnight(); }
// Not a release: it does not count in releases(), is not held to the time limit and leaves a
// pending deadline in place.
void Machine::advance(uint32_t ms) { impl_->clock.run_until(impl_->clock.now + ms); }
void Machine::at(uint32_t ms_from_now, std::function<void()> fn) {
    // With a delay of 0 the event waits for the next release or advance; it does not run inside
    // this call.
    impl_->clock.events.emplace(impl_->clock.now + ms_from_now, std::move(fn));
}
void Machine::set_idle_step(uint32_t ms) { impl_->clock.idle_step = ms; }
void Machine::set_time_limit_ms(uint64_t ms) { impl_->clock.limit = ms; }
uint64_t Machine::releases() const { return impl_->clock.releases; }

// ---- environment
void Machine::set_env(std::string_view name, std::string_view value) { impl_->env.set(name, value); }
void Machine::unset_env(std::string_view name) { impl_->env.unset(name); }

// ---- files
const std::string& Machine::root_dir() const { return impl_->root; }
std::string Machine::host_path(std::string_view dos_name) const { return impl_->dos->host_path(dos_name); }

void Machine::write_file(std::string_view dos_name, std::string_view bytes) {
    std::filesystem::path p = host_path(dos_name);
    // Missing parent directories are made, so a test can write C:\A\B\F without preparing it.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("sim machine: cannot write " + p.string());
}

std::string Machine::read_file(std::string_view dos_name) const {
    std::ifstream in(host_path(dos_name), std::ios::binary);
    // A file that cannot be opened reads as empty; file_exists tells it from one that is empty.
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Machine::file_exists(std::string_view dos_name) const {
    struct stat st;
    // True for a directory as well as a file.
    return ::stat(host_path(dos_name).c_str(), &st) == 0;
}

void Machine::make_dir(std::string_view dos_name) { std::filesystem::create_directories(host_path(dos_name)); }

void Machine::set_current_directory(std::string_view dos_path) {
    // Made first, so that a test may name a directory that does not exist yet.
    make_dir(dos_path);
    impl_->dos->change_directory(dos_path);
}

// ---- memory
void Machine::set_pool_bytes(uint32_t bytes) { impl_->memory.set_pool_bytes(bytes); }
void Machine::set_heap_bytes(uint16_t bytes) { impl_->memory.set_heap_bytes(bytes); }

// ---- process
void Machine::set_args(std::vector<std::string> args, std::string program) {
    impl_->process.args = std::move(args);
    impl_->process.program = std::move(program);
}
const std::vector<std::string>& Machine::commands_run() const { return impl_->process.commands; }
void Machine::set_command_result(int code) { impl_->process.command_result = code; }
void Machine::on_command(std::function<int(std::string_view, std::string_view)> run) {
    // An empty function brings back the result set by set_command_result.
    impl_->process.command_run = std::move(run);
}
const std::vector<std::vector<std::string>>& Machine::command_literals() const { return impl_->process.literals; }
const std::vector<std::vector<LiteralSpan>>& Machine::command_spans() const { return impl_->process.spans; }
void Machine::signal_hang_up() { impl_->process.hang_up = true; }
void Machine::set_inherited_descriptor(int fd, bool open, DescriptorKind kind) {
    if (open)
        impl_->process.inherited[fd] = kind;
    else
        impl_->process.inherited.erase(fd);
}
std::string Machine::exit_notes() const { return std::string(impl_->process.exit_notes()); }

// ---- printer
std::string Machine::printed(int port) const {
    // find, because operator[] would add an entry and cannot be used on a const map. A port that
    // printed nothing gives an empty string.
    auto it = impl_->printer.printed.find(port);
    return it == impl_->printer.printed.end() ? std::string() : it->second;
}
void Machine::set_printer_timeout(int port, bool timeout) {
    // Affects later bytes only; what the port has printed so far stays.
    if (timeout)
        impl_->printer.timed_out.insert(port);
    else
        impl_->printer.timed_out.erase(port);
}

// ---- console
void Machine::set_rows(int rows) { impl_->console.resize(rows); }
void Machine::set_video_mode(uint8_t mode) { impl_->console.set_video_mode(mode); }
void Machine::set_ega_vga(bool present) { impl_->console.set_ega_vga(present); }
void Machine::set_on_terminal(bool on) { impl_->console.set_on_terminal(on); }
void Machine::push_key(uint8_t key) { impl_->console.push_key(key); }
void Machine::push_keys(std::string_view keys) {
    // Through uint8_t, so that characters above 127 keep their code where char is signed.
    for (char c : keys) impl_->console.push_key(uint8_t(c));
}
void Machine::push_extended(uint8_t scan_code) {
    impl_->console.push_key(0);
    impl_->console.push_key(scan_code);
}
size_t Machine::keys_left() const { return impl_->console.keys_left(); }

std::string Machine::screen_row(int y) const {
    std::string row(Console::width, ' ');
    // Cells count from 1 and string positions from 0. The bytes are the cells' raw character
    // codes, with no conversion to UTF-8, and the colours are left to screen_cell.
    for (int x = 1; x <= Console::width; ++x) row[size_t(x - 1)] = char(impl_->console.cell(x, y).ch);
    return row;
}
Cell Machine::screen_cell(int x, int y) const { return impl_->console.cell(x, y); }
int Machine::bells() const { return impl_->console.bell_count(); }

}  // namespace platform::sim
