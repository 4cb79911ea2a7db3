// The DOS handle functions over the host file system.  DOS names are
// mapped component by component onto what exists (case-insensitively, an
// exact match first); handles are the small numbers DOS hands out; every
// host error comes back as the DOS code a DOS program expects.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

constexpr uint8_t attr_read_only = 0x01;
constexpr uint8_t attr_volume = 0x08;
constexpr uint8_t attr_directory = 0x10;
constexpr uint8_t attr_archive = 0x20;

DosResult ok(uint16_t ax = 0, uint16_t dx = 0) { return DosResult{false, ax, dx}; }
DosResult fail(uint16_t code) { return DosResult{true, code, 0}; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// path + "/" + name, without doubling the slash after the root.
std::string join(const std::string& path, std::string_view name) {
    std::string out = path;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// True when path is root or lies below it.
bool under(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The DOS code for a host error; missing names give 2 when the directory
// that should hold them exists, 3 when a directory on the way is missing.
uint16_t dos_code(int err, bool dir_exists) {
    switch (err) {
    case ENOENT: return dir_exists ? dos_file_not_found : dos_path_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_path_not_found;
    case EMFILE:
    case ENFILE: return dos_too_many_open_files;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return dos_access_denied;
    case EBADF: return dos_access_denied;  // the handle is ours, the access mode is not
    case EBUSY: return dos_sharing_violation;
    case EAGAIN: return dos_lock_violation;
    case EEXIST: return dos_file_exists;
    case EXDEV: return dos_not_same_device;
    case EINVAL: return dos_invalid_function;
    default: return dos_general_failure;
    }
}

// A host path made absolute and, when it exists, free of links and dots,
// so that it compares with the current directory.
std::string normalised_root(std::string_view value) {
    std::string root(value);
    if (root.empty()) return root;
    if (root[0] != '/') {
        char buf[PATH_MAX];
        if (::getcwd(buf, sizeof buf) != nullptr) root = join(buf, root);
    }
    char real[PATH_MAX];
    if (::realpath(root.c_str(), real) != nullptr) root = real;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// The DOS packed date and time of a host time stamp, in local time; times
// outside what DOS can hold are brought to its first or last day.
void pack_date_time(time_t t, uint16_t& date, uint16_t& time) {
    struct tm tm {};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        date = (0 << 9) | (1 << 5) | 1;
        time = 0;
        return;
    }
    if (year > 2107) {
        date = uint16_t((127 << 9) | (12 << 5) | 31);
        time = uint16_t((23 << 11) | (59 << 5) | 29);
        return;
    }
    date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// A find-first entry filled from what the host knows of a file.
void fill_entry(FindEntry& entry, std::string_view name, const struct stat& st) {
    entry = FindEntry{};
    if (S_ISDIR(st.st_mode)) {
        entry.attribute = attr_directory;
    } else {
        entry.attribute = attr_archive;
        entry.size = st.st_size > off_t(UINT32_MAX) ? UINT32_MAX : uint32_t(st.st_size);
    }
    if ((st.st_mode & S_IWUSR) == 0) entry.attribute |= attr_read_only;
    pack_date_time(st.st_mtime, entry.date, entry.time);
    size_t n = name.size() < 12 ? name.size() : 12;
    for (size_t i = 0; i < n; ++i) entry.name[i] = upper(name[i]);
    entry.name[n] = 0;
}

// True when an entry of this kind is found under the attribute mask:
// ordinary files always, directories only when the mask asks for them.
bool wanted(const struct stat& st, uint16_t attributes) {
    if (S_ISDIR(st.st_mode)) return (attributes & attr_directory) != 0;
    return true;
}

// One part (name or extension) against its pattern, DOS style.
bool match_part(std::string_view pattern, std::string_view part) {
    size_t j = 0;
    for (char p : pattern) {
        if (p == '*') return true;
        if (p == '?') {
            if (j < part.size()) ++j;  // at the end it matches the padding
            continue;
        }
        if (j >= part.size() || upper(p) != upper(part[j])) return false;
        ++j;
    }
    return j == part.size();
}

// A name split at its last dot (a leading dot does not start an extension).
void split_name(std::string_view name, std::string_view& base, std::string_view& ext) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        base = name;
        ext = {};
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

}  // namespace

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
    std::string_view pbase, pext, nbase, next;
    split_name(pattern, pbase, pext);
    split_name(name, nbase, next);
    return match_part(pbase, nbase) && match_part(pext, next);
}

DosFiles::DosFiles(Environment* drives, bool follow_process_cwd, std::string start_dir)
    : drives_(drives), follow_process_cwd_(follow_process_cwd), own_cwd_(normalised_root(start_dir)) {}

DosFiles::~DosFiles() {
    for (Slot& s : slots_)
        if (s.fd >= 0) ::close(s.fd);
}

// The host directory that names without a drive start from.
std::string DosFiles::cwd() {
    if (!follow_process_cwd_) return own_cwd_.empty() ? std::string("/") : own_cwd_;
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return "/";
    return buf;
}

// The host directory a drive letter stands for; empty when the drive does
// not exist.  C is "/" unless DOSDRIVE_C says otherwise.
std::string DosFiles::drive_root(char letter) {
    letter = upper(letter);
    if (letter < 'A' || letter > 'Z') return {};
    char name[] = "DOSDRIVE_X";
    name[9] = letter;
    std::optional<std::string_view> value = drives_ ? drives_->get(name) : std::nullopt;
    if (value && !value->empty()) return normalised_root(*value);
    return letter == 'C' ? std::string("/") : std::string();
}

// The drive whose root holds the current directory: C when it does (or
// when no drive does), otherwise the mapped drive with the deepest root.
char DosFiles::current_drive(const std::string& dir) {
    if (under(dir, drive_root('C'))) return 'C';
    char best = 'C';
    size_t best_len = 0;
    for (char d = 'A'; d <= 'Z'; ++d) {
        if (d == 'C') continue;
        char name[] = "DOSDRIVE_X";
        name[9] = d;
        if (!drives_ || !drives_->get(name)) continue;
        std::string root = drive_root(d);
        if (!root.empty() && under(dir, root) && root.size() > best_len) {
            best = d;
            best_len = root.size();
        }
    }
    return best;
}

// Walks a DOS name down the host tree: "\" and "/" separate, "." stays,
// ".." goes up (not above the drive's root), and each component takes the
// name of an existing entry that matches it, exactly or else ignoring case.
DosFiles::Resolved DosFiles::resolve(std::string_view dos_name) {
    Resolved r;
    std::string here = cwd();
    char cur = current_drive(here);
    char letter = cur;
    std::string_view rest = dos_name;
    bool explicit_drive = false;
    if (rest.size() >= 2 && rest[1] == ':' && upper(rest[0]) >= 'A' && upper(rest[0]) <= 'Z') {
        letter = upper(rest[0]);
        rest.remove_prefix(2);
        explicit_drive = true;
    }
    std::string root = drive_root(letter);
    if (root.empty()) return r;
    r.mapped = true;

    std::string path;
    std::string floor;
    if (!rest.empty() && is_separator(rest[0])) {
        path = root;
        floor = root;
    } else if (!explicit_drive || letter == cur) {
        path = here;
        floor = under(here, root) ? root : std::string("/");
    } else {
        path = root;
        floor = root;
    }

    // Split into components first so that the last one is known.
    std::string_view comps[64];
    int count = 0;
    size_t i = 0;
    while (i < rest.size() && count < 64) {
        while (i < rest.size() && is_separator(rest[i])) ++i;
        size_t start = i;
        while (i < rest.size() && !is_separator(rest[i])) ++i;
        if (i > start) comps[count++] = rest.substr(start, i - start);
    }

    bool exists = is_directory(path);
    for (int k = 0; k < count; ++k) {
        std::string_view c = comps[k];
        bool last = (k == count - 1);
        if (last) {
            r.dir = path;
            r.dir_exists = exists;
            r.last = std::string(c);
        }
        if (c == ".") continue;
        if (c == "..") {
            if (path.size() > floor.size()) {
                size_t slash = path.rfind('/');
                path = slash == 0 ? std::string("/") : path.substr(0, slash);
            }
            exists = is_directory(path);
            continue;
        }
        std::string chosen(c);
        if (exists) {
            struct stat st;
            std::string exact = join(path, c);
            if (::lstat(exact.c_str(), &st) != 0) {
                if (DIR* d = ::opendir(path.c_str())) {
                    while (struct dirent* e = ::readdir(d)) {
                        if (same_ignoring_case(e->d_name, c)) {
                            chosen = e->d_name;
                            break;
                        }
                    }
                    ::closedir(d);
                }
            }
        }
        path = join(path, chosen);
        if (!last) exists = exists && is_directory(path);
    }
    if (count == 0 || r.dir.empty()) {
        // The name is a directory itself ("C:\", ".", "..").
        r.dir = path;
        r.dir_exists = is_directory(path);
    }
    r.path = path;
    return r;
}

int DosFiles::free_slot() {
    for (int h = first_handle; h < handle_limit; ++h)
        if (slots_[h].fd < 0) return h;
    return -1;
}

DosFiles::Slot* DosFiles::slot(uint16_t handle) {
    if (handle < first_handle || handle >= handle_limit || slots_[handle].fd < 0) return nullptr;
    return &slots_[handle];
}

namespace {

// Opens the ordinary file at a host path, the one way every open of this
// layer goes: without waiting (a FIFO or a device at the name cannot hold
// the door; neither is opened at all when it stands there already) and,
// for the door's own files, never through a link.  The descriptor, or -1
// with the DOS code in error.
int open_ordinary(const DosFiles::Resolved& r, int flags, bool own, uint16_t& error) {
    struct stat st;
    int found = own ? ::lstat(r.path.c_str(), &st) : ::stat(r.path.c_str(), &st);
    if (found == 0) {
        if (own && !S_ISREG(st.st_mode)) {
            error = dos_file_not_found;  // a link, a FIFO ... is no file of the door's
            return -1;
        }
        if (!S_ISREG(st.st_mode)) {
            error = dos_not_a_file;
            return -1;
        }
    }
    int fd;
    do fd = ::open(r.path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (own ? O_NOFOLLOW : 0));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (own && errno == ELOOP) error = dos_file_not_found;
        else if (errno == ENXIO) error = dos_not_a_file;  // a FIFO with nobody at its other end
        else error = dos_code(errno, r.dir_exists);
        return -1;
    }
    // What was checked by name may have changed since: the descriptor says.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = dos_not_a_file;
        ::close(fd);
        return -1;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// The mode a new file gets where there is no old one: what the process's
// file-creation mask leaves of read and write for all.
mode_t default_new_mode() {
    static const mode_t mode = [] {
        mode_t mask = ::umask(022);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// Makes a new file at a host path, open for reading and writing: what
// stands at the name (a file, a link, a FIFO) is removed without being
// followed, the new file is created exclusively and owner-only, then takes
// the old ordinary file's owner, group and mode (a file of its own
// otherwise).  Where the name cannot be removed, an ordinary file there
// (never a link) is emptied in place.  -1 with the DOS code in error.
int make_new_file(const DosFiles::Resolved& r, bool read_only, uint16_t& error) {
    struct stat old;
    for (int attempt = 0; attempt < 4; ++attempt) {
        bool had = ::lstat(r.path.c_str(), &old) == 0;
        bool had_file = had && S_ISREG(old.st_mode);
        if (had && S_ISDIR(old.st_mode)) {
            error = dos_access_denied;
            return -1;
        }
        // A read-only file stays, and so does one a link leads to.
        struct stat target;
        bool read_only_target = had && S_ISLNK(old.st_mode) && ::stat(r.path.c_str(), &target) == 0 &&
                                S_ISREG(target.st_mode) && (target.st_mode & S_IWUSR) == 0;
        if ((had_file && (old.st_mode & S_IWUSR) == 0) || read_only_target) {
            error = dos_access_denied;
            return -1;
        }
        if (had && ::unlink(r.path.c_str()) != 0) {
            int err = errno;
            if (err == ENOENT) continue;  // gone meanwhile: look again
            if (!had_file) {
                error = dos_code(err, r.dir_exists);
                return -1;
            }
            // The directory takes no new name: the old file emptied where it stands.
            int fd = open_ordinary(r, O_RDWR, true, error);
            if (fd < 0) return -1;
            struct stat now;
            if (::fstat(fd, &now) != 0 || now.st_ino != old.st_ino || now.st_dev != old.st_dev ||
                ::ftruncate(fd, 0) != 0) {
                error = dos_access_denied;
                ::close(fd);
                return -1;
            }
            return fd;
        }
        mode_t first = had_file ? mode_t(0600) : default_new_mode();
        if (read_only) first &= ~mode_t(0222);
        int fd;
        do fd = ::open(r.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, first);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // something took the name meanwhile: remove it too
            error = dos_code(errno, r.dir_exists);
            return -1;
        }
        if (had_file) {
            // The owner first: a change of owner clears set-id bits, which
            // a file the door writes never keeps anyway.
            struct stat mine;
            if (::fstat(fd, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)) {
                if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, mine.st_uid, old.st_gid);
            }
            mode_t mode = old.st_mode & 0777;
            if (read_only) mode &= ~mode_t(0222);
            ::fchmod(fd, mode);
        }
        return fd;
    }
    error = dos_access_denied;  // the name keeps being taken: give up
    return -1;
}

}  // namespace

// 3Dh: opens an existing file for reading (0), writing (1) or both (2).
// Every sharing mode is deny-nothing, as the host shares files freely.
// A file without its owner's write bit is read-only, whoever asks; only an
// ordinary file is opened (error 13 for anything else), without waiting,
// and with dos_open_own_file never through a link.
DosResult DosFiles::open(std::string_view name, uint8_t mode) {
    uint8_t access = mode & 0x07;
    if (access > 2) return fail(dos_bad_access_code);
    bool own = (mode & dos_open_own_file) != 0;
    int h = free_slot();
    if (h < 0) return fail(dos_too_many_open_files);
    Resolved r = resolve(name);
    if (!r.mapped) return fail(dos_path_not_found);
    struct stat st;
    if (access != 0 && ::stat(r.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
        return fail(dos_access_denied);
    static constexpr int flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    uint16_t error = 0;
    int fd = open_ordinary(r, flags[access], own, error);
    if (fd < 0) return fail(error);
    slots_[h] = Slot{fd, access};
    return ok(uint16_t(h));
}

// 3Ch: makes a new, empty file open for reading and writing, never through
// a link (see make_new_file).  Attribute 01h makes the new file read-only.
DosResult DosFiles::create(std::string_view name, uint16_t attribute) {
    if (attribute & (attr_volume | attr_directory)) return fail(dos_access_denied);
    int h = free_slot();
    if (h < 0) return fail(dos_too_many_open_files);
    Resolved r = resolve(name);
    if (!r.mapped) return fail(dos_path_not_found);
    uint16_t error = 0;
    int fd = make_new_file(r, (attribute & attr_read_only) != 0, error);
    if (fd < 0) return fail(error);
    slots_[h] = Slot{fd, 2};
    return ok(uint16_t(h));
}

// 5Bh: makes a new file only where nothing has the name yet.
DosResult DosFiles::create_new(std::string_view name, uint16_t attribute) {
    if (attribute & (attr_volume | attr_directory)) return fail(dos_access_denied);
    int h = free_slot();
    if (h < 0) return fail(dos_too_many_open_files);
    Resolved r = resolve(name);
    if (!r.mapped) return fail(dos_path_not_found);
    mode_t mode = default_new_mode();
    if (attribute & attr_read_only) mode &= ~mode_t(0222);
    int fd;
    do fd = ::open(r.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(dos_code(errno, r.dir_exists));
    slots_[h] = Slot{fd, 2};
    return ok(uint16_t(h));
}

// 3Eh: closes a handle, which also gives up its locks.
DosResult DosFiles::close(uint16_t handle) {
    Slot* s = slot(handle);
    if (!s) return fail(dos_bad_handle);
    ::close(s->fd);
    *s = Slot{};
    return ok();
}

// 3Fh: reads up to count bytes; AX is the number read, 0 at the end.
DosResult DosFiles::read(uint16_t handle, void* buffer, uint16_t count) {
    Slot* s = slot(handle);
    if (!s) return fail(dos_bad_handle);
    ssize_t n;
    do n = ::read(s->fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0) return fail(errno == EIO ? uint16_t(dos_read_fault) : dos_code(errno, true));
    return ok(uint16_t(n));
}

// 40h: writes count bytes; AX is the number written, smaller than CX when
// the disk is full.  A count of 0 sets the file's end at the position.
DosResult DosFiles::write(uint16_t handle, const void* buffer, uint16_t count) {
    Slot* s = slot(handle);
    if (!s) return fail(dos_bad_handle);
    if (count == 0) {
        if (s->access == 0) return fail(dos_access_denied);
        struct stat st;
        if (::fstat(s->fd, &st) == 0 && S_ISREG(st.st_mode)) {
            off_t pos = ::lseek(s->fd, 0, SEEK_CUR);
            if (pos >= 0 && ::ftruncate(s->fd, pos) != 0) return fail(dos_code(errno, true));
        }
        return ok(0);
    }
    const char* p = static_cast<const char*>(buffer);
    uint16_t done = 0;
    while (done < count) {
        ssize_t n = ::write(s->fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
            return fail(errno == EIO ? uint16_t(dos_write_fault) : dos_code(errno, true));
        }
        if (n == 0) break;
        done = uint16_t(done + n);
    }
    return ok(done);
}

// 42h: moves the position from the start (0), the position (1) or the end
// (2); DX:AX is the new position.  A position before the start, or one
// beyond what DX:AX can hold, is refused and the position stays.
DosResult DosFiles::seek(uint16_t handle, int32_t offset, uint8_t method) {
    Slot* s = slot(handle);
    if (!s) return fail(dos_bad_handle);
    if (method > 2) return fail(dos_invalid_function);
    off_t base = 0;
    if (method == 1) {
        base = ::lseek(s->fd, 0, SEEK_CUR);
    } else if (method == 2) {
        struct stat st;
        base = ::fstat(s->fd, &st) == 0 ? st.st_size : off_t(-1);
    }
    if (base < 0) return fail(dos_code(errno, true));
    off_t target = base + off_t(offset);
    if (target < 0 || target > off_t(UINT32_MAX)) return fail(dos_seek_error);
    if (::lseek(s->fd, target, SEEK_SET) < 0) return fail(dos_code(errno, true));
    uint32_t pos = uint32_t(target);
    return ok(uint16_t(pos & 0xFFFF), uint16_t(pos >> 16));
}

// 41h: deletes a file; directories and read-only files are refused.
DosResult DosFiles::remove(std::string_view name) {
    Resolved r = resolve(name);
    if (!r.mapped) return fail(dos_path_not_found);
    struct stat st;
    if (::lstat(r.path.c_str(), &st) != 0) return fail(dos_code(errno, r.dir_exists));
    if (S_ISDIR(st.st_mode)) return fail(dos_access_denied);
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return fail(dos_access_denied);
    if (::unlink(r.path.c_str()) != 0) return fail(dos_code(errno, r.dir_exists));
    return ok();
}

// 56h: renames or moves a file; an existing target is refused (5), and so
// is a move to another file system (17).
DosResult DosFiles::rename(std::string_view from, std::string_view to) {
    Resolved f = resolve(from);
    Resolved t = resolve(to);
    if (!f.mapped || !t.mapped) return fail(dos_path_not_found);
    struct stat st;
    if (::lstat(f.path.c_str(), &st) != 0) return fail(dos_code(errno, f.dir_exists));
    if (::lstat(t.path.c_str(), &st) == 0) return fail(dos_access_denied);
    if (!t.dir_exists) return fail(dos_path_not_found);
    if (::renameat2(AT_FDCWD, f.path.c_str(), AT_FDCWD, t.path.c_str(), RENAME_NOREPLACE) == 0) return ok();
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without no-replace renames: the target was checked above.
        if (::rename(f.path.c_str(), t.path.c_str()) == 0) return ok();
        err = errno;
    }
    if (err == EEXIST || err == ENOTEMPTY) return fail(dos_access_denied);
    return fail(dos_code(err, t.dir_exists));
}

// 68h: the handle's data written through to the disk.  A device or pipe
// has nothing to commit.
DosResult DosFiles::commit(uint16_t handle) {
    Slot* s = slot(handle);
    if (!s) return fail(dos_bad_handle);
    if (::fsync(s->fd) == 0 || errno == EINVAL || errno == EROFS) return ok();
    return fail(errno == EIO ? uint16_t(dos_write_fault) : dos_code(errno, true));
}

// Replaces the file to by the file from in one rename(2) after the new
// data is on the disk, so that the target is never missing or partial.
// The target is the board's file itself: a link is followed to the file it
// names, whose mode, owner and group the new file takes before it moves
// there.  A rename that would change what the board finds under another
// name, or the file's owner, is refused and both files stay as they are.
DosResult DosFiles::replace(std::string_view from, std::string_view to) {
    Resolved f = resolve(from);
    Resolved t = resolve(to);
    if (!f.mapped || !t.mapped) return fail(dos_path_not_found);
    struct stat fresh;
    if (::lstat(f.path.c_str(), &fresh) != 0) return fail(dos_code(errno, f.dir_exists));
    if (!S_ISREG(fresh.st_mode)) return fail(dos_access_denied);
    if (!t.dir_exists) return fail(dos_path_not_found);

    std::string target = t.path;
    struct stat old;
    bool had_old = ::stat(target.c_str(), &old) == 0;
    if (had_old) {
        if (!S_ISREG(old.st_mode)) return fail(dos_access_denied);
        // A file with another name would keep its old bytes under that one.
        if (old.st_nlink > 1) return fail(dos_access_denied);
        if (old.st_dev != fresh.st_dev) return fail(dos_not_same_device);
        char real[PATH_MAX];
        if (::realpath(target.c_str(), real) == nullptr) return fail(dos_code(errno, true));
        target = real;
    } else if (errno != ENOENT || ::lstat(target.c_str(), &old) == 0) {
        return fail(dos_path_not_found);  // a link that leads nowhere, or a path that cannot be followed
    }

    // The new file as it was looked at: never through a link, never a FIFO put in its place.
    int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(errno == ELOOP || errno == ENXIO ? uint16_t(dos_access_denied) : dos_code(errno, f.dir_exists));
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_ino != fresh.st_ino || opened.st_dev != fresh.st_dev) {
        ::close(fd);
        return fail(dos_access_denied);
    }
    bool kept = true;
    if (had_old) {
        // The owner first: a change of owner clears the set-id bits the mode restores.
        if (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid)
            kept = ::fchown(fd, old.st_uid, old.st_gid) == 0;
        if (kept) kept = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!kept) return fail(dos_access_denied);
    if (!synced) return fail(dos_write_fault);
    if (::rename(f.path.c_str(), target.c_str()) != 0) return fail(dos_code(errno, true));
    std::string dir = target.substr(0, target.rfind('/') + 1);
    if (dir.empty()) dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ok();
}

// 4Eh: the first entry that matches the name (wildcards "*" and "?" in its
// last component) under the attribute mask.
DosResult DosFiles::find_first(std::string_view name, uint16_t attributes, FindEntry& entry) {
    Resolved r = resolve(name);
    if (!r.mapped) return fail(dos_path_not_found);
    if ((attributes & 0x3F) == attr_volume) return fail(dos_no_more_files);  // no volume labels here
    struct stat st;
    if (!has_wildcards(r.last)) {
        if (::stat(r.path.c_str(), &st) != 0) return fail(dos_code(errno, r.dir_exists));
        if (!wanted(st, attributes)) return fail(dos_file_not_found);
        std::string_view shown = r.path;
        size_t slash = shown.rfind('/');
        if (slash != std::string_view::npos && shown.size() > 1) shown.remove_prefix(slash + 1);
        fill_entry(entry, shown, st);
        return ok();
    }
    if (!r.dir_exists) return fail(dos_path_not_found);
    DIR* d = ::opendir(r.dir.c_str());
    if (!d) return fail(dos_code(errno, false));
    DosResult result = fail(dos_no_more_files);
    while (struct dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        if (!dos_wildcard_match(r.last, n)) continue;
        std::string full = join(r.dir, n);
        if (::stat(full.c_str(), &st) != 0 || !wanted(st, attributes)) continue;
        fill_entry(entry, n, st);
        result = ok();
        break;
    }
    ::closedir(d);
    return result;
}

// 5Ch: locks (or unlocks) a byte range for this handle.  The locks belong
// to the open file, never wait, and a range another open holds is error
// 33.  Unlocking a range that is not locked is no error.
DosResult DosFiles::lock(uint16_t handle, uint32_t offset, uint32_t length, bool unlock) {
    Slot* s = slot(handle);
    if (!s) return fail(dos_bad_handle);
    if (length == 0) return ok();
    struct flock fl {};
    // A handle open only for reading can hold a shared lock only.
    fl.l_type = short(unlock ? F_UNLCK : (s->access != 0 ? F_WRLCK : F_RDLCK));
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    fl.l_pid = 0;
    int rc;
    do rc = ::fcntl(s->fd, F_OFD_SETLK, &fl);
    while (rc < 0 && errno == EINTR);
    if (rc == 0) return ok();
    if (errno == EAGAIN || errno == EACCES) return fail(dos_lock_violation);
    if (errno == ENOLCK || errno == EINVAL) return fail(dos_invalid_function);
    return fail(dos_code(errno, true));
}

// The current directory as DOS shows it ("C:\PCB").
std::string DosFiles::current_directory() {
    std::string here = cwd();
    char d = current_drive(here);
    std::string root = drive_root(d);
    std::string out;
    out += d;
    out += ":\\";
    std::string_view below = here;
    if (!root.empty() && under(here, root)) {
        below.remove_prefix(root == "/" ? 1 : root.size());
    } else {
        below.remove_prefix(1);  // outside every drive: its whole path under C
    }
    while (!below.empty() && below[0] == '/') below.remove_prefix(1);
    for (char c : below) out += (c == '/') ? '\\' : c;
    return out;
}

// Makes a DOS directory the current one (and its drive the current drive).
DosResult DosFiles::change_directory(std::string_view dos_path) {
    Resolved r = resolve(dos_path);
    if (!r.mapped || !is_directory(r.path)) return fail(dos_path_not_found);
    if (follow_process_cwd_) {
        if (::chdir(r.path.c_str()) != 0) return fail(dos_path_not_found);
    } else {
        own_cwd_ = r.path;
    }
    return ok();
}

std::string DosFiles::host_path(std::string_view dos_name) { return resolve(dos_name).path; }

int DosFiles::host_fd(uint16_t handle) {
    Slot* s = slot(handle);
    return s ? s->fd : -1;
}

}  // namespace platform
