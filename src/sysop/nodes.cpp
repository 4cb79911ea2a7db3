// The multi-node status file and chat requests from other nodes.  Every
// node of the board publishes in one shared file what its caller is doing:
// this door writes its own node's record while the sysop chats and while the
// caller reads help, lists the active nodes for the sysop, and looks at
// intervals whether another node asks this node's caller to chat.  The file
// belongs to the board: several doors and the board's own software use it
// at once, so it is opened for each operation and closed after it, the one
// byte of the active bitmap is locked while it changes, and each node
// writes only its own record.  The nodes of this door also hold one byte
// far past the file's data locked while they work by its layout, so that a
// node that grows the file for a higher node, moving every record, is never
// written across by the old layout.  Texts other nodes put into their
// records are shown as they stand.
#include "sysop/nodes.h"

#include <cstddef>
#include <cstdint>

#include "board/board_files.h"
#include "board/records.h"
#include "display/display_file.h"
#include "platform/platform.h"
#include "runtime/dos_files.h"
#include "runtime/message_slots.h"
#include "runtime/utilities.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace {

// The status codes and the texts the list shows for them.
struct NodeStatusText {
    uint8_t code;
    const char* text;
};
constexpr NodeStatusText node_status_texts[20] = {
    {' ', "No caller online"},     {'A', "Available for Chat"},   {'B', "Remote Drop to DOS"},
    {'C', "Chatting with Sysop"},  {'D', "Running a DOOR"},       {'E', "Entering a Message"},
    {'G', "Group Chat"},           {'L', "Auto Logoff Pending"},  {'M', "Broadcast Message"},
    {'N', "Chatting with Node#"},  {'O', "Logging Into System"},  {'P', "Paging the Sysop"},
    {'R', "Chat Request Sent"},    {'S', "Answering Script"},     {'T', "Transfering a File"},
    {'U', "Unavailable for Chat"}, {'W', "Waiting for Node#"},    {'X', "Drop to DOS Pending"},
    {'Y', "No caller this node"},  {0, "Node unavailable"},
};

// The values this system puts in the header of a file it builds.
constexpr uint16_t own_version = 145;
constexpr uint16_t record_used = 104;  // the bytes of a record this system knows
constexpr uint32_t header_bytes = 6;

// A node's record: its first 104 bytes; text fields are cut of trailing
// blanks and filled up with zero bytes.
#pragma pack(push, 1)
struct NodeRecord {
    uint8_t status;           //  0 status code, 0 none
    uint8_t unused_1;         //  1
    uint16_t chat_request;    //  2 the node asking this node's caller to chat
    char name[25];            //  4
    uint8_t unused_29;        // 29
    char city[25];            // 30
    char activity[49];        // 55
};
#pragma pack(pop)
static_assert(sizeof(NodeRecord) == record_used);
static_assert(offsetof(NodeRecord, name) == 4);
static_assert(offsetof(NodeRecord, city) == 30);
static_assert(offsetof(NodeRecord, activity) == 55);

// The file's header as read; what the file does not hold reads as zero.
struct NodeFileHeader {
    uint16_t version = 0;
    uint16_t node_count = 0;
    uint16_t record_size = 0;
};

// The list reads the active bitmap through a buffer of this size: 126
// bytes hold the bits of 1008 nodes; a larger board's bitmap is read a
// piece at a time.
constexpr uint16_t list_buffer_bytes = 126;

// Another node holds the bitmap byte's lock only while it changes the
// byte: a refused lock is tried again after a short pause, for about a
// second at most, and the lock is never held across a pause.
constexpr int bitmap_lock_tries = 100;
constexpr int32_t bitmap_lock_pause_ms = 10;

// The byte every node of this door holds locked while it reads the file's
// layout and writes by it: the last one a 32-bit signed position names,
// past the data of any board's file.  A node holds it for one operation,
// a growth of the file at most; it is tried again for about three seconds.
constexpr int32_t layout_lock_position = INT32_MAX;
constexpr int layout_lock_tries = 300;
constexpr int32_t layout_lock_pause_ms = 10;

// The pieces in which bytes are moved and zero bytes written.
constexpr uint16_t piece_bytes = 512;

// The bytes of one bitmap: one bit for each node, in whole bytes.
uint32_t bitmap_bytes(const NodeFileHeader& h) { return (uint32_t(h.node_count) + 7) / 8; }

// Where node n's record begins (n from 1); in 32 bits.
uint32_t record_position(const NodeFileHeader& h, uint16_t n) {
    return header_bytes + 2 * bitmap_bytes(h) + uint32_t(n - 1) * uint32_t(h.record_size);
}

// Where the records begin.
uint32_t records_start(const NodeFileHeader& h) { return header_bytes + 2 * bitmap_bytes(h); }

// Where a file of this header ends when it holds all its records; in 64
// bits, which no header passes.
uint64_t layout_end(const NodeFileHeader& h) {
    return records_start(h) + uint64_t(h.node_count) * h.record_size;
}

// The byte of the active bitmap that holds node n's bit.
uint32_t active_byte_position(const NodeFileHeader& h, uint16_t n) {
    return header_bytes + bitmap_bytes(h) + uint32_t(n - 1) / 8;
}

// This node's number: the digits of the board's node number text; 0 when
// there are none (no node this file can hold).
uint16_t this_node() {
    int16_t n = digits_int(board().config.node_number);
    return n > 0 ? uint16_t(n) : 0;
}

// Reads the header from the file's start; the number of bytes that came.
int32_t read_header(int16_t handle, NodeFileHeader& h) {
    uint8_t bytes[header_bytes] = {};
    file_seek(handle, 0, 0);
    int32_t got = file_read(handle, bytes, sizeof bytes);
    h.version = uint16_t(bytes[0] | (bytes[1] << 8));
    h.node_count = uint16_t(bytes[2] | (bytes[3] << 8));
    h.record_size = uint16_t(bytes[4] | (bytes[5] << 8));
    return got;
}

// Moves to a position; false when the file layer cannot reach it.
bool seek_to(int16_t handle, uint32_t position) {
    if (position > uint32_t(INT32_MAX)) return false;
    file_seek(handle, int32_t(position), 0);
    return file_last_result() == position;
}

// The file's size in bytes.
uint32_t file_size(int16_t handle) {
    file_seek(handle, 0, 2);
    return file_last_result();
}

// Locks one byte, trying again after a pause while another node holds it;
// false when it stays held.  The lock is never held across a pause.
bool lock_byte(int16_t handle, int32_t position, int tries, int32_t pause_ms) {
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (file_lock(handle, position, 1)) return true;
        if (attempt < tries) delay_ms(pause_ms);
    }
    return false;
}

// Takes the layout lock of this door's nodes; false when another node
// keeps it.
bool lock_layout(int16_t handle) {
    return lock_byte(handle, layout_lock_position, layout_lock_tries, layout_lock_pause_ms);
}

// Gives the layout lock back.
void unlock_layout(int16_t handle) { file_unlock(handle, layout_lock_position, 1); }

// Writes zero bytes from one position up to another; false when the file
// layer cannot reach them or the disk does not take them all.
bool write_zeros(int16_t handle, uint64_t from, uint64_t to) {
    if (from >= to) return true;
    if (to > uint64_t(INT32_MAX) || !seek_to(handle, uint32_t(from))) return false;
    static constexpr uint8_t zeros[piece_bytes] = {};
    for (uint64_t left = to - from; left > 0;) {
        uint16_t part = uint16_t(left < piece_bytes ? left : piece_bytes);
        file_write(handle, zeros, part);
        if (file_layer().short_write) return false;
        left -= part;
    }
    return true;
}

// Copies length bytes from one position to a later one, the last piece
// first, so that no byte is overwritten before it is copied; false when a
// piece cannot be read or written whole.
bool move_bytes_up(int16_t handle, uint32_t from, uint32_t to, uint32_t length) {
    if (from == to) return true;
    uint8_t piece[piece_bytes];
    while (length > 0) {
        uint16_t part = uint16_t(length < piece_bytes ? length : piece_bytes);
        length -= part;
        if (!seek_to(handle, from + length) || file_read(handle, piece, part) != int32_t(part)) return false;
        if (!seek_to(handle, to + length)) return false;
        file_write(handle, piece, part);
        if (file_layer().short_write) return false;
    }
    return true;
}

// True when the header describes records this system can read and node n
// has one of them.
bool holds_node(const NodeFileHeader& h, uint16_t n) {
    return n >= 1 && n <= h.node_count && h.record_size >= record_used;
}

// Reads node n's record; false, with the record all zero, when the file
// does not hold all of it.
bool read_record(int16_t handle, const NodeFileHeader& h, uint16_t n, NodeRecord& record) {
    record = NodeRecord{};
    if (!holds_node(h, n) || !seek_to(handle, record_position(h, n))) return false;
    NodeRecord read{};
    if (file_read(handle, &read, sizeof read) != int32_t(sizeof read)) return false;
    record = read;
    return true;
}

// Writes node n's record at its place.
void write_record(int16_t handle, const NodeFileHeader& h, uint16_t n, const NodeRecord& record) {
    if (seek_to(handle, record_position(h, n))) file_write(handle, &record, sizeof record);
}

// A text field of a record without its trailing blanks and zero bytes.
template <std::size_t W>
ShortStr<W> record_text(const char (&f)[W]) {
    ShortStr<W> text(std::string_view(f, W));
    trim_right(text);
    return text;
}

// The text of a status code; empty for a code not in the table.
std::string_view status_text(uint8_t code) {
    for (const NodeStatusText& s : node_status_texts)
        if (s.code == code) return s.text;
    return {};
}

// Writes the header at the file's start.
void write_header(int16_t handle, const NodeFileHeader& h) {
    const uint8_t header[header_bytes] = {
        uint8_t(h.version & 0xFF),     uint8_t(h.version >> 8),
        uint8_t(h.node_count & 0xFF),  uint8_t(h.node_count >> 8),
        uint8_t(h.record_size & 0xFF), uint8_t(h.record_size >> 8),
    };
    file_seek(handle, 0, 0);
    file_write(handle, header, sizeof header);
}

// Rewrites a file that has no record for node, or records too small for
// this system, in place: the node count raised to the multiple of ten at
// or above node, records of at least 104 bytes, and every record, both
// bitmaps and the version kept where the larger layout puts them.  The
// space is added at the end first, then the records are moved up from the
// last one down, then the active bitmap, and the header comes last.  A
// file without a whole header holds nothing to keep and is built new.
// False, with h as it was, when the file could not be grown.
bool grow_node_file(int16_t handle, uint16_t node, NodeFileHeader& h) {
    const NodeFileHeader old = h;
    NodeFileHeader grown = old;
    if (old.node_count < node) grown.node_count = uint16_t((uint32_t(node) + 9) / 10 * 10);
    if (old.record_size < record_used) grown.record_size = record_used;
    const uint64_t end = layout_end(grown);
    const uint32_t size = file_size(handle);
    if (end > uint64_t(INT32_MAX) || !write_zeros(handle, size, end)) return false;

    for (uint32_t n = old.node_count; n >= 1; --n) {
        uint32_t from = record_position(old, uint16_t(n));
        uint32_t to = record_position(grown, uint16_t(n));
        if (!move_bytes_up(handle, from, to, old.record_size) ||
            !write_zeros(handle, to + old.record_size, to + grown.record_size))
            return false;
    }
    const uint32_t old_bitmap = bitmap_bytes(old);
    const uint32_t new_bitmap = bitmap_bytes(grown);
    if (!move_bytes_up(handle, header_bytes + old_bitmap, header_bytes + new_bitmap, old_bitmap) ||
        !write_zeros(handle, header_bytes + new_bitmap + old_bitmap, header_bytes + 2 * new_bitmap) ||
        !write_zeros(handle, header_bytes + old_bitmap, header_bytes + new_bitmap))
        return false;
    write_header(handle, grown);
    if (file_layer().short_write) return false;
    h = grown;
    return true;
}

// Completes with zero bytes a file that holds node but ends before the
// end of node's record, or inside a record: up to the end of node's record
// or of the record it ends in.  The bytes the file holds stay.
void complete_node_file(int16_t handle, uint16_t node, const NodeFileHeader& h) {
    const uint64_t size = file_size(handle);
    uint64_t end = uint64_t(record_position(h, node)) + h.record_size;
    if (size > end && size < layout_end(h)) {
        uint64_t into = (size - records_start(h)) % h.record_size;
        if (into != 0) end = size + (h.record_size - into);
    }
    write_zeros(handle, size, end);
}

// The open mode of the node file: the board's may be a link the sysop
// made; the one the door keeps for a board without one is the door's own.
uint8_t node_file_mode() { return uint8_t(2 | (board().pcboard_files ? 0 : own_file)); }

// Opens the node file for reading and writing, or creates it when there
// is none; when another node creates it meanwhile, that file is opened.
int16_t open_node_file(std::string_view name) {
    if (file_exists(name)) return file_open(name, node_file_mode());
    int16_t handle = file_create_new(name);
    if (handle < 0 && file_exists(name)) handle = file_open(name, node_file_mode());
    return handle;
}

// Whether node n's bit in the active bitmap is set.
bool active_bit(int16_t handle, const NodeFileHeader& h, uint16_t n) {
    uint8_t byte = 0;
    if (!seek_to(handle, active_byte_position(h, n)) || file_read(handle, &byte, 1) != 1) return false;
    return (byte & (1u << ((n - 1) % 8))) != 0;
}

// Sets or clears node n's bit in the active bitmap under a lock of its one
// byte; when another node keeps the byte locked, the bit stays as it is.
void update_active_bit(int16_t handle, const NodeFileHeader& h, uint16_t n, bool active) {
    uint32_t position = active_byte_position(h, n);
    uint8_t mask = uint8_t(1u << ((n - 1) % 8));
    if (!lock_byte(handle, int32_t(position), bitmap_lock_tries, bitmap_lock_pause_ms)) return;
    uint8_t byte = 0;
    if (seek_to(handle, position)) {
        if (file_read(handle, &byte, 1) != 1) byte = 0;
        byte = active ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
        if (seek_to(handle, position)) file_write(handle, &byte, 1);
    }
    file_unlock(handle, int32_t(position), 1);
}

// The idle time of node n: how long ago its caller log last changed, as
// "12 min" below four hours and "5 hours" from then on; "*" when the node
// has no caller log.
ShortStr<16> idle_time(uint16_t n) {
    // The caller log path ends in this node's own number; node n's log ends
    // in n instead.
    const BoardData& b = board();
    ShortStr<8> own = int_text(digits_int(b.config.node_number));
    ShortStr<8> number = word_text(n);
    Str255 path(b.config.caller_log.view());
    path.cut(path.size() > own.size() ? path.size() - own.size() : 0);
    path += number;

    ShortStr<64> name(path.view());
    trim_right(name);
    platform::FindEntry entry;
    // The door's own log on a board that keeps none for it is every node's.
    if (!b.pcboard_files || name.empty() || platform::dos().find_first(name.view(), 0x3F, entry).carry) return "*";

    // Minutes since the day count's origin; the products pass 32 bits, so
    // the difference is taken modulo 2^32, as the 32-bit sums give it.
    platform::DosDate today = platform::clock().date();
    platform::DosTime time = platform::clock().time();
    uint32_t now = uint32_t(day_number(today.day, today.month, int16_t(today.year))) * 1440u +
                   uint32_t(time.hour) * 60u + time.minute;
    uint32_t then = uint32_t(day_number(int16_t(entry.date & 31), int16_t((entry.date >> 5) & 15),
                                        int16_t(1980 + (entry.date >> 9)))) * 1440u +
                    uint32_t(entry.time >> 11) * 60u + ((entry.time >> 5) & 63);
    int32_t d = int32_t(now - then);
    if (d < 0) d = 0;
    ShortStr<16> idle;
    if (d < 240) {
        idle += long_text(d);
        idle += " min";
    } else {
        idle += long_text(d / 60);
        idle += " hours";
    }
    return idle;
}

// One line of the list: number, chat mark, status or activity text with
// any chat request, idle time, then the caller's name and city; the
// record's texts are shown as they stand.
void show_node_line(uint16_t n, const NodeRecord& record) {
    const bool clear_line = board().local_login || board().ansi_mode;

    ShortStr<8> number = word_text(n);
    ShortStr<8> padded;
    for (std::size_t i = number.size(); i < 3; ++i) padded += ' ';
    padded += number;
    macro_slots().p2 = padded;
    show("$RED$$2$ ");

    if (record.status == 'A')
        show("$WHITE$*");
    else
        show_plain(" ");

    Str255 text(record_text(record.activity).view());
    if (text.empty()) text = status_text(record.status);
    if (record.chat_request != 0) {
        text += ' ';
        text += word_text(record.chat_request);
    }
    ShortStr<16> idle = idle_time(n);
    std::size_t room = 30 - idle.size();
    text.cut(room);
    while (text.size() + idle.size() < 31) text += ' ';
    show("$GREEN$");
    show_plain(concat(text, idle));

    show("  $CYAN$");
    show_plain(record_text(record.name));

    ShortStr<25> city = record_text(record.city);
    if (!city.empty() && city[0] != ' ') show_plain(concat(" - ", city));

    if (clear_line) clear_to_eol();
    emit_newline();
}

// What this node's entry held before the door wrote it first.
struct FoundEntry {
    NodeRecord record{};
    bool active = false;
};
FoundEntry g_found;

// Whether this door keeps a node entry at all: on a multi-node board with
// a node number (a board without a node file of its own gets the door's).
bool keeps_node_entry() { return board().config.multi_node && this_node() != 0; }

// Writes this node's entry: its bit in the active bitmap and its record
// (made from the code and the texts, or the whole record given).  A file
// too small for this node grows and a short one is completed, keeping
// every entry; all under the layout lock, and nothing is written when
// another node keeps it.  What the entry held before goes to found.
void write_node_entry(uint8_t code, std::string_view name, std::string_view city, std::string_view activity,
                      const NodeRecord* whole, bool active, FoundEntry* found) {
    const BoardData& b = board();
    uint16_t node = this_node();
    int16_t handle = open_node_file(b.config.node_status_file);
    if (handle < 0) return;
    if (!lock_layout(handle)) {
        file_close(handle);
        return;
    }

    NodeFileHeader h;
    if (read_header(handle, h) < int32_t(header_bytes)) h = NodeFileHeader{own_version, 0, record_used};
    bool ready = true;
    if (holds_node(h, node))
        complete_node_file(handle, node, h);
    else
        ready = grow_node_file(handle, node, h);

    if (ready) {
        NodeRecord record{};
        read_record(handle, h, node, record);
        if (found != nullptr) {
            found->record = record;
            found->active = active_bit(handle, h, node);
        }
        update_active_bit(handle, h, node, active);
        if (whole != nullptr) {
            record = *whole;
        } else {
            if (code == 0 || code == ' ') record = NodeRecord{};
            record.status = code;
            put_zero_padded(record.name, name.substr(0, 128), int(sizeof record.name));
            put_zero_padded(record.city, city.substr(0, 128), int(sizeof record.city));
            put_zero_padded(record.activity, activity.substr(0, 128), int(sizeof record.activity));
        }
        write_record(handle, h, node, record);
    }
    unlock_layout(handle);
    file_close(handle);
}

}  // namespace

// Writes this node's entry in the node status file: its bit in the active
// bitmap and its record, with the status code and the caller's name, city
// and activity.
void set_node_status(char status, std::string_view name, std::string_view city, std::string_view activity) {
    if (!keeps_node_entry()) return;
    uint8_t code = uint8_t(status);
    node_state().current_node_status = code;
    write_node_entry(code, name, city, activity, nullptr, code != 0, nullptr);
}

// The door comes on the node: what the node's entry holds is kept, and the
// entry says that the caller is running a door, with the caller's name and
// city, for as long as the door runs.
void enter_node() {
    NodeState& s = node_state();
    if (!keeps_node_entry() || s.entered) return;
    const BoardData& b = board();
    s.current_node_status = door_status;
    g_found = FoundEntry{};
    write_node_entry(door_status, field(b.pcb.full_name), field(b.user.city), "", nullptr, true, &g_found);
    s.entered = true;
}

// The status for the rest of the door's run after a chat or help: running
// a door, with no activity text.
void resume_door_status() {
    if (!node_state().entered) return;
    const BoardData& b = board();
    set_node_status(char(door_status), field(b.pcb.full_name), field(b.user.city), "");
}

// The door leaves the node: the entry gets back what it held when the door
// came.
void leave_node() {
    NodeState& s = node_state();
    if (!s.entered) return;
    s.entered = false;
    s.current_node_status = g_found.record.status;
    write_node_entry(0, {}, {}, {}, &g_found.record, g_found.active, nullptr);
}

// The status kept, with the caller's name and city and a new activity text.
void set_node_activity(std::string_view activity) {
    const BoardData& b = board();
    set_node_status(static_cast<char>(node_state().current_node_status), field(b.pcb.full_name),
                    field(b.user.city), activity);
}

// The list of the active nodes for the sysop key Alt-M: each node whose
// bit is set and whose status is a blank or above, with its idle time.
// False when there is no node status file to list, and nothing was shown.
bool show_node_list() {
    const BoardData& b = board();
    int16_t handle = file_open(b.config.node_status_file, node_file_mode());
    if (handle < 0) return false;
    const bool clear_line = b.local_login || b.ansi_mode;

    emit_newline();
    show_line("Node         Status         Idle Time         Caller Name and Location");
    show_plain_line("---- ---------------------- --------- --------------------------------------");

    NodeFileHeader h;
    read_header(handle, h);
    uint32_t bitmap = bitmap_bytes(h);
    uint8_t buffer[list_buffer_bytes] = {};
    uint32_t piece_start = 0;  // the bitmap byte that buffer[0] holds
    uint32_t piece_bytes = 0;
    if (bitmap <= list_buffer_bytes) {
        // The first bitmap and then the active one into the same buffer.
        file_read(handle, buffer, uint16_t(bitmap));
        int32_t got = file_read(handle, buffer, uint16_t(bitmap));
        piece_bytes = got > 0 ? uint32_t(got) : 0;
    }

    for (uint32_t n = 1; n <= h.node_count; ++n) {
        uint32_t index = (n - 1) / 8;
        if (index >= piece_start + piece_bytes) {
            // The next piece of a bitmap too long for the buffer; what the
            // file does not hold counts as clear.
            piece_start = index;
            uint32_t want = bitmap - index < list_buffer_bytes ? bitmap - index : list_buffer_bytes;
            int32_t got = seek_to(handle, header_bytes + bitmap + index) ? file_read(handle, buffer, uint16_t(want)) : 0;
            piece_bytes = got > 0 ? uint32_t(got) : 0;
            if (piece_bytes == 0) break;
        }
        if ((buffer[index - piece_start] & (1u << ((n - 1) % 8))) == 0) continue;
        NodeRecord record;
        if (!read_record(handle, h, uint16_t(n), record)) continue;
        if (record.status >= ' ' && !more_check()) show_node_line(uint16_t(n), record);
    }

    if (clear_line) clear_to_eol();
    emit_newline();
    show(" $WHITE$*$DEFAULT$ = Node available for CHAT request.");
    if (clear_line) clear_to_eol();
    emit_newline();
    file_close(handle);
    return true;
}

// Looks, at most once per configured interval, whether another node asks
// this node's caller to chat; the request is taken out of the record, under
// the layout lock, and shown to the caller once, the asking caller's name
// as it stands.
void check_chat_request() {
    const BoardData& b = board();
    if (!b.config.multi_node) return;
    NodeState& s = node_state();
    int32_t today = seconds_since_midnight();
    int32_t now = today;
    if (now < s.last_request_check) now += 86400;  // midnight passed
    if (s.last_request_check + b.config.request_check_seconds > now) return;
    // Kept as the time of day, so that the next midnight is seen the same
    // way as this one.
    s.last_request_check = today;

    uint16_t node = this_node();
    int16_t handle = file_open(b.config.node_status_file, node_file_mode());
    if (handle < 0) return;
    if (!lock_layout(handle)) {
        // Another node is rewriting the file: the request waits for the
        // next look.
        file_close(handle);
        return;
    }
    NodeFileHeader h;
    read_header(handle, h);
    NodeRecord record;
    if (!read_record(handle, h, node, record) || record.chat_request == 0) {
        unlock_layout(handle);
        file_close(handle);
        return;
    }
    uint16_t requester = record.chat_request;
    record.chat_request = 0;
    write_record(handle, h, node, record);

    NodeRecord asking;
    read_record(handle, h, requester, asking);
    // The file is not kept open while the caller reads the message.
    unlock_layout(handle);
    file_close(handle);

    // $3$ keeps the name for the sysop's LNTREQ file.
    macro_slots().p3 = record_text(asking.name);
    erase_line(0);
    macro_slots().p5w = requester;
    show("$RED$(");
    show_plain(macro_slots().p3);
    show(") on node ($5W$) wants to CHAT with you!");
    beep();
    emit_newline();
    show_file("LNTREQ");
    request_redraw_at_next_key();
}
