// The board's records as the door holds them for the whole call: the drop
// file's first 144 bytes (PcbSys), the caller's 400-byte users-file record
// (UserRecord), the values taken from PCBOARD.DAT, and what is derived from
// them.  Numbers are little-endian; text fields are fixed-width and
// space-padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/short_str.h"
#include "runtime/utilities.h"

#pragma pack(push, 1)
struct PcbSys {
    char display[2];           //   0 "-1" on, " 0" off
    char printer[2];           //   2
    char page_bell[2];         //   4
    char caller_alarm[2];      //   6
    char sysop_flag;           //   8 " ", "X", "N"
    char error_corrected[2];   //   9
    char graphics;             //  11 "Y", "N", "7"
    char unused_12;            //  12
    char port_speed[5];        //  13
    char connect_speed[5];     //  18 "Local" for a local login
    uint8_t user_record[2];    //  23 16-bit; "  " or "-1" means no valid user
    char first_name[15];       //  25
    char unused_40[12];        //  40
    int16_t logon_minute;      //  52 minutes since midnight
    int16_t add_minutes;       //  54 taken as is
    char logon_time[5];        //  56 HH:MM
    int16_t time_allowed;      //  61
    int16_t download_k;        //  63 32767 unlimited
    uint8_t conference;        //  65
    char unused_66[10];        //  66
    int16_t conference_add;    //  76
    int16_t credit_minutes;    //  78
    char language[4];          //  80
    char full_name[25];        //  84
    int16_t minutes_left;      // 109
    char unused_111[31];       // 111
    uint16_t conference16;     // 142
};

struct UserRecord {
    char name[25];               //   0
    char city[24];               //  25
    char password[12];           //  49
    char data_phone[13];         //  61
    char home_phone[13];         //  74
    char last_date_on[6];        //  87 YYMMDD
    char last_time_on[5];        //  93 HH:MM
    char expert;                 //  98 "Y" on
    char unused_99[8];           //  99
    uint8_t security;            // 107
    uint16_t times_on;           // 108
    uint8_t page_length;         // 110
    uint16_t uploads;            // 111
    uint16_t downloads;          // 113
    uint8_t daily_bytes[8];      // 115 MBF double
    char comment1[30];           // 123
    char comment2[30];           // 153
    int16_t minutes_used_today;  // 183
    char expiry_date[6];         // 185 YYMMDD; "0..." none
    uint8_t expired_security;    // 191
    uint8_t last_conference;     // 192 0 or 255: see conference16
    char unused_193[15];         // 193
    uint8_t total_dl_bytes[8];   // 208 MBF double
    uint8_t total_ul_bytes[8];   // 216 MBF double
    char unused_224[169];        // 224
    uint8_t conf_shown;          // 393 $CONF$
    uint8_t archive_number;      // 394 begins the archive names
    char unused_395;             // 395
    uint16_t extra_download_k;   // 396
    uint16_t conference16;       // 398
};
#pragma pack(pop)

static_assert(sizeof(PcbSys) == 144);
static_assert(offsetof(PcbSys, user_record) == 23);
static_assert(offsetof(PcbSys, logon_minute) == 52);
static_assert(offsetof(PcbSys, time_allowed) == 61);
static_assert(offsetof(PcbSys, conference_add) == 76);
static_assert(offsetof(PcbSys, full_name) == 84);
static_assert(offsetof(PcbSys, minutes_left) == 109);
static_assert(offsetof(PcbSys, conference16) == 142);
static_assert(sizeof(UserRecord) == 400);
static_assert(offsetof(UserRecord, security) == 107);
static_assert(offsetof(UserRecord, daily_bytes) == 115);
static_assert(offsetof(UserRecord, minutes_used_today) == 183);
static_assert(offsetof(UserRecord, total_dl_bytes) == 208);
static_assert(offsetof(UserRecord, conf_shown) == 393);
static_assert(offsetof(UserRecord, conference16) == 398);

// A fixed-width field as text.
template <std::size_t W>
std::string_view field(const char (&f)[W]) { return std::string_view(f, W); }
// A two-character switch is on when its first character is "-".
inline bool switch_on(const char (&f)[2]) { return f[0] == '-'; }

// Values read from PCBOARD.DAT (line numbers in the comments).
struct BoardConfig {
    bool release_14_5 = false;        //   1 character 24 of "5" or above
    HeapStr sysop_name;               //   2
    bool local_graphics = false;      //   5
    HeapStr users_file;               //  29
    HeapStr caller_log;               //  30 (+ node number on a multi-node board)
    HeapStr file_security_list;       //  33
    HeapStr node_status_file;         //  41 ".DAT" -> ".XXX"
    HeapStr logoff_display_file;      //  47
    uint16_t com_port = 0;            //  52 "COM" and a digit; 0 none
    HeapStr offhook_command;          //  56
    bool cts_ignored = false;         //  57
    bool offhook_after_drop = false;  //  61
    bool accept_all_chars = false;    //  71
    bool sysop_flag_x = false;        //  78
    bool honour_expiry = false;       //  81
    int16_t idle_limit_minutes = 0;   //  89
    bool multi_node = false;          //  90
    HeapStr node_number;              //  91
    int16_t request_check_seconds = 0;  //  93
    HeapStr board_name;               //  94
    ShortStr<4> archive_ext;          //  96
    HeapStr function_key_texts[10];   //  97..106
    ShortStr<12> default_colour;      // 110, 111: the parameters of the board's colour 0; empty: not read
    bool event_scheduled = false;     // 112
    ShortStr<7> event_time;           // 113 HH:MM
    int16_t event_margin = 0;         // 114
    bool no_event_reduction = false;  // 116
    int16_t printer_port = 0;         // 119 1 = LPT1, 0 none
};

// Everything subsystem 2 owns for the call.
struct BoardData {
    PcbSys pcb;
    uint16_t pcb_bytes_read = 0;     // at most 144
    uint8_t pcb_extra[1000] = {};     // what came after the first 144 bytes
    uint16_t pcb_extra_bytes = 0;
    // The call came with PCBOARD.SYS and the board's users file, which go
    // back to the board at the end; false for a DOOR32.SYS, DOOR.SYS or
    // DORINFOn.DEF board, which gets nothing back.
    bool pcboard_files = true;
    UserRecord user;
    BoardConfig config;
    // derived
    ShortStr<20> caller_first_name;
    ShortStr<30> caller_full_name;
    ShortStr<8> connect_text;
    ShortStr<4> language_ext;
    bool local_login = true;
    bool ansi_mode = false;
    int16_t security_level = 0;
    int16_t current_conference = 0;
    bool seven_bit = false;
    int16_t highest_conference = 0;
};
BoardData& board();
// The initial contents: PcbSys all spaces but display "-1", connect speed
// "Local" and port speed "19200"; UserRecord all zero; the values read from
// PCBOARD.DAT all zero; the derived texts empty.
void reset_board();

// The marks of the call's end that the board and the door's own steps
// read: whether the door logged a dropped caller off itself, and whether
// the board's event ran at logoff.
inline constexpr int16_t logged_off_by_door = -85;
struct ShutdownState {
    int16_t orderly_logoff = -99;  // logged_off_by_door once the door logged a dropped caller off
    bool event_ran = false;
};
ShutdownState& shutdown_state();
void reset_shutdown_state();
