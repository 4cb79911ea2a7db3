// The shared utilities on the simulated PC: number and date texts, the
// board's MBF numbers, file names, the wildcard matcher, waiting across
// midnight and heap strings.
#include <gtest/gtest.h>

#include <string>

#include "support/exit_code.h"
#include "game/game.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "runtime/local_screen.h"
#include "runtime/utilities.h"

// Kept outside the unnamed namespace because gtest finds PrintTo by argument-dependent lookup, in
// the namespace of ShortStr itself. With it a failed comparison shows the text and not the raw
// bytes.
template <std::size_t N>
void PrintTo(const ShortStr<N>& text, std::ostream* os) {
    *os << ::testing::PrintToString(text.str());
}

namespace {

class UtilitiesTest : public ::testing::Test {
protected:
    platform::sim::Machine m;
    void SetUp() override { reset_program_state(); }
};

// Screen rows come back padded with blanks, which are cut here so that a test can compare the text
// alone.
std::string trimmed_row(const platform::sim::Machine& m, int y) {
    std::string row = m.screen_row(y);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

TEST(NumberTexts, WidthsCutsAndDigitExtraction) {
    // Only the last two digits are kept, so 105 gives the same text as 5 would.
    EXPECT_EQ(two_digits(105), "05");
    EXPECT_EQ(two_digits(7), "07");
    EXPECT_EQ(int_text(-32768), "-32768");
    EXPECT_EQ(word_text(65535), "65535");
    EXPECT_EQ(long_text(123456789), "12345678");  // the last digit is lost
    EXPECT_EQ(long_text(-1234567), "-1234567");
    // The text is cut to 8 characters and the sign is one of them, so a negative number loses its
    // last digit from 8 digits on, a positive one from 9.
    EXPECT_EQ(long_text(-12345678), "-1234567");
    EXPECT_EQ(hex_word(0x1ABCD), "ABCD");
    EXPECT_EQ(hex_word(0x0F), "000F");
    // Characters that are not digits are skipped, not taken as the end of the number, so the comma
    // does not stop it at 1.
    EXPECT_EQ(digits_value("1,234 KB"), 1234);
    EXPECT_EQ(digits_value("ABC"), 0);
    EXPECT_EQ(digits_value(""), 0);
    // The value is cut to 16 bits: 40000 - 65536 = -25536 here, and 70000 - 65536 = 4464 for the
    // word below.
    EXPECT_EQ(digits_int("40000"), -25536);
    EXPECT_EQ(digits_word("70000"), 4464);
    // Only the first 128 characters count.
    EXPECT_EQ(digits_value(std::string(128, 'x') + "5"), 0);
}

TEST(NumberTexts, RealTextRoundsHalvesAwayFromZeroAndAligns) {
    // The printf family would normally give "2" here, as it rounds an exact half to the even
    // digit.
    EXPECT_EQ(real_text(2.5, 0, 0), "3");
    EXPECT_EQ(real_text(-2.5, 0, 0), "-3");
    EXPECT_EQ(real_text(3.14159, 8, 2), "    3.14");
    // A negative number that rounds to zero loses its sign.
    EXPECT_EQ(real_text(-0.2, 0, 0), "0");
    // The width asked for is 40, but the result stops at 20 characters.
    EXPECT_EQ(real_text(1.0, 40, 1).size(), 20u);
}

TEST(NumberTexts, WithCommas) {
    // Commas are counted from the last digit, so a closing k stays outside the groups. The sign is
    // not counted either: "-123" must not become "-,123".
    const struct { const char* in; const char* out; } cases[] = {
        {"999", "999"},       {"1000", "1,000"},     {"1234567", "1,234,567"},
        {"12345k", "12,345k"}, {"1000k", "1,000k"},  {"999k", "999k"},
        {"", ""},             {"-123", "-123"},      {"-1234", "-1,234"},
        {"-123456k", "-123,456k"},
    };
    for (auto& c : cases) EXPECT_EQ(with_commas(c.in), c.out) << c.in;
}

TEST(TextRoutines, PadReplaceAndSearch) {
    EXPECT_EQ(pad_to("ABC", 5), "ABC  ");
    // pad_to cuts as well as pads, gives an empty text for a width of zero or less, and never goes
    // past 80 characters here.
    EXPECT_EQ(pad_to("ABCDEF", 3), "ABC");
    EXPECT_EQ(pad_to("ABC", 0), "");
    EXPECT_EQ(pad_to("ABC", -4), "");
    EXPECT_EQ(pad_to("ABC", 200).size(), 80u);

    Str255 t("a;b;c");
    replace_all(t, ";", " ");
    EXPECT_EQ(t, "a b c");
    // A replacement that holds the old text is found again: ten times only.
    Str255 grow("x");
    // Each replacement adds one x, so ten of them turn 1 into 11. Without the limit the search
    // would always find another x and never end.
    replace_all(grow, "x", "xx");
    EXPECT_EQ(grow, std::string(11, 'x'));
    Str255 full(std::string(250, 'y') + "@X@");
    // 250 + 20 characters would make 270; what does not fit in 255 is dropped.
    replace_all(full, "@X@", std::string(20, 'z'));
    EXPECT_EQ(full.size(), 255u);
    Str255 same("abc");
    // An empty search text changes nothing.
    replace_all(same, "", "Q");
    EXPECT_EQ(same, "abc");

    // Positions count from 1, which leaves 0 free to mean not found.
    EXPECT_EQ(char_pos('c', "abcabc"), 3);
    EXPECT_EQ(char_pos('z', "abc"), 0);
    EXPECT_TRUE(bits_any(0x81, 0x01));
    EXPECT_FALSE(bits_any(0x80, 0x01));
}

TEST(MbfNumbers, SingleConvertsExactly) {
    // Bytes run from low to high. The last is the exponent, with 81h for 2^0, and the top bit of
    // the byte before it is the sign; the leading 1 of the mantissa is not stored. For 10.0, 84h
    // gives 2^3 and 20h gives 1 + 32/128 = 1.25, and 1.25 * 8 = 10.
    const struct { uint8_t b[4]; double value; int32_t as_long; const char* text; } cases[] = {
        {{0x00, 0x00, 0x00, 0x81}, 1.0, 1, "1"},
        {{0x00, 0x00, 0x00, 0x80}, 0.5, 0, "1"},
        {{0x00, 0x00, 0x80, 0x81}, -1.0, -1, "-1"},
        {{0x00, 0x00, 0x20, 0x84}, 10.0, 10, "10"},
        {{0x00, 0x00, 0x70, 0x82}, 3.75, 3, "4"},
        {{0x00, 0x00, 0xF0, 0x82}, -3.75, -3, "-4"},
        {{0x01, 0x00, 0x00, 0x81}, 1.0 + 1.0 / 8388608.0, 1, "1"},
        {{0x5E, 0xD0, 0x32, 0xA0}, 3e9, 0, "3000000000"},
        {{0x12, 0x34, 0x56, 0x00}, 0.0, 0, "0"},  // exponent 0 is zero
    };
    for (auto& c : cases) {
        // Compared exactly on purpose: a 24-bit mantissa and this exponent range fit in a double
        // without rounding.
        EXPECT_EQ(mbf_single_to_real(c.b), c.value) << c.value;
        // The long drops the fraction, so 3.75 gives 3, while the text rounds it to "4". 3e9 does
        // not fit in 32 bits and gives 0 here; the double version stops at the end of the range
        // instead.
        EXPECT_EQ(mbf_single_to_long(c.b), c.as_long) << c.value;
        EXPECT_EQ(mbf_single_text(c.b), c.text) << c.value;
    }
}

TEST(MbfNumbers, DoubleKeepsBytesTwoToSix) {
    const uint8_t one[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0x81};  // bytes 0 and 1 ignored
    EXPECT_EQ(mbf_double_to_real(one), 1.0);
    // The lowest bit still kept: 7 fraction bits in byte 6 and 8 in each of bytes 5 to 2 make 39,
    // and 2^39 is 549755813888.
    const uint8_t fine[8] = {0, 0, 0x01, 0, 0, 0, 0, 0x81};
    EXPECT_EQ(mbf_double_to_real(fine), 1.0 + 1.0 / 549755813888.0);
    const uint8_t minus[8] = {0, 0, 0, 0, 0, 0, 0xC0, 0x83};  // -1.5 * 2^2
    EXPECT_EQ(mbf_double_to_real(minus), -6.0);
    EXPECT_EQ(mbf_double_to_long(minus), -6);

    const uint8_t mib[8] = {0, 0, 0, 0, 0, 0, 0, 0x95};  // 2^20 bytes
    EXPECT_EQ(kbytes_text(mib), "1024k");
    // 7Fh gives 1 + 127/128 and 89h gives 2^8, which makes 510. That is less than one whole
    // kilobyte.
    const uint8_t small[8] = {0, 0, 0, 0, 0, 0, 0x7F, 0x89};  // 510 bytes
    EXPECT_EQ(kbytes_text(small), "0k");
    // Beyond the 32-bit range the value is held at the range's ends.
    const uint8_t huge[8] = {0, 0, 0, 0, 0, 0, 0, 0xA9};      // 2^40
    const uint8_t tiny[8] = {0, 0, 0, 0, 0, 0, 0x80, 0xA9};   // -2^40
    EXPECT_EQ(mbf_double_to_long(huge), 2147483647);
    EXPECT_EQ(mbf_double_to_long(tiny), int32_t(-2147483647 - 1));
    // The value is held at 2147483647 first. Divided by 1024 that is just under 2097152, and the
    // fraction is cut, not rounded.
    EXPECT_EQ(kbytes_text(huge), "2097151k");
}

TEST(DayNumbers, DifferencesAcrossMonthAndYearEnds) {
    // The arguments are day, month, year. The result is the Julian day number, so subtracting two
    // of them gives the days between.
    EXPECT_EQ(day_number(1, 1, 2000), 2451545);
    EXPECT_EQ(day_number(1, 3, 2000) - day_number(28, 2, 2000), 2);  // leap year
    // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 has one.
    EXPECT_EQ(day_number(1, 3, 1900) - day_number(28, 2, 1900), 1);  // not one
    EXPECT_EQ(day_number(1, 3, 1994) - day_number(28, 2, 1994), 1);
    EXPECT_EQ(day_number(1, 1, 1990) - day_number(31, 12, 1989), 1);
    EXPECT_EQ(day_number(1, 5, 1994) - day_number(30, 4, 1994), 1);
    EXPECT_EQ(day_number(1, 1, 1995) - day_number(1, 1, 1994), 365);
}

TEST_F(UtilitiesTest, ClockTextsAndCounts) {
    // The last argument is in hundredths of a second, as on the DOS clock: 40 of them are the 400
    // ms expected below.
    m.set_date_time(2005, 1, 9, 7, 5, 3, 40);
    EXPECT_EQ(date_text(), "01-09-05");
    EXPECT_EQ(time_text(), "07:05");
    // Year, month, day, so that keys of one century sort by date as plain text; date_text puts the
    // month first.
    EXPECT_EQ(date_key(), "050109");
    EXPECT_EQ(year_text(), "05");
    EXPECT_EQ(month_text(), "01");
    EXPECT_EQ(day_text(), "09");
    EXPECT_EQ(ms_since_midnight(), 7 * 3600000 + 5 * 60000 + 3000 + 400);
    EXPECT_EQ(seconds_since_midnight(), 7 * 3600 + 5 * 60 + 3);
    EXPECT_EQ(minutes_since_midnight(), 7 * 60 + 5);

    EXPECT_EQ(date_key_to_text("940615"), "06-15-94");
    // A key that is too short leaves blanks for the missing parts, so the text keeps its width of
    // 8.
    EXPECT_EQ(date_key_to_text("94"), "  -  -94");
    EXPECT_EQ(date_key_to_text(""), "  -  -  ");
}

TEST_F(UtilitiesTest, DelayWaitsInVirtualTimeWithoutSpinning) {
    // Noon is far from midnight, where a delay would end early.
    m.set_date_time(1994, 6, 15, 12, 0, 0, 0);
    uint64_t t0 = m.now_ms();
    uint64_t r0 = m.releases();
    delay_ms(500);
    uint64_t waited = m.now_ms() - t0;
    EXPECT_GE(waited, 500u);
    EXPECT_LE(waited, 520u);
    // At most 5 releases in 500 ms mean that each one gives up a good stretch of time, where a
    // busy loop would make very many.
    EXPECT_LE(m.releases() - r0, 5u);
    EXPECT_EQ(util_state().multitasker_kind, 2);  // detected once: none
}

TEST_F(UtilitiesTest, DelayEndsEarlyAtMidnight) {
    // Half a second before midnight. The count of milliseconds since midnight starts again at 0
    // there, and the wait is given up at that point, after about 500 ms of the 5000.
    m.set_date_time(1994, 6, 15, 23, 59, 59, 50);
    uint64_t t0 = m.now_ms();
    delay_ms(5000);
    uint64_t waited = m.now_ms() - t0;
    EXPECT_GE(waited, 500u);
    EXPECT_LT(waited, 1000u);
}

TEST(FileNames, StripDirectory) {
    // In these cases a directory is removed only from names that begin with a drive or a
    // backslash. Relative paths come back whole, even with a directory in them.
    const struct { const char* in; const char* out; } cases[] = {
        {"C:\\FILES\\GAME.ZIP", "GAME.ZIP"}, {"\\GAME.ZIP", "GAME.ZIP"},
        {"FILES\\GAME.ZIP", "FILES\\GAME.ZIP"}, {"C:/FILES/GAME.ZIP", "GAME.ZIP"},
        {"..\\FILE.TXT", "..\\FILE.TXT"}, {"C:GAME.ZIP", "GAME.ZIP"},
        {"files/game.zip", "files/game.zip"}, {"AB", "AB"}, {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(strip_directory(c.in), c.out) << c.in;
}

TEST(FileNames, DirectoryBaseAndJoins) {
    EXPECT_EQ(directory_part("C:\\PCB\\FILE.TXT"), "C:\\PCB");
    // The backslash before the name is dropped too, so a file in the root and one in the drive's
    // current directory both give "C:".
    EXPECT_EQ(directory_part("C:\\FILE.TXT"), "C:");
    EXPECT_EQ(directory_part("C:FILE.TXT"), "C:");
    EXPECT_EQ(directory_part("FILE.TXT"), "");
    EXPECT_EQ(base_name("C:\\PCB\\LINTEL.CNF"), "LINTEL");
    EXPECT_EQ(base_name("drawpick"), "drawpick");
    // Directories go first, so the dot in A.DIR is not taken for the start of an extension. In the
    // name itself only the last dot counts.
    EXPECT_EQ(base_name("C:\\A.DIR\\NAME"), "NAME");
    EXPECT_EQ(base_name("A.B.C"), "A.B");

    EXPECT_EQ(make_path("C:\\PCB", "door.cnf"), "C:\\PCB\\DOOR.CNF");
    EXPECT_EQ(make_path("C:\\PCB\\", "x"), "C:\\PCB\\X");
    // An empty directory still gets the backslash, so the result names the root and not the
    // current directory.
    EXPECT_EQ(make_path("", "x"), "\\X");
    // 45 + 1 + 8 characters make 54, and the path is cut to 50.
    EXPECT_EQ(make_path(std::string(45, 'd'), "name.txt").size(), 50u);
    // join_upper puts nothing between its parts, so the directory has to bring its own backslash.
    EXPECT_EQ(join_upper("c:\\pcb\\", "main", ".sys"), "C:\\PCB\\MAIN.SYS");
}

TEST(FileNames, WildcardMatch) {
    // Only the name is turned to upper case, so a pattern in small letters fails against the same
    // name. A star runs across the dot, a question mark needs a character, and the pattern must
    // reach the end of the name: A*B fails on AXXBC. The pattern "*." asks for a name without an
    // extension.
    const struct { const char* pattern; const char* name; bool match; } cases[] = {
        {"*.ZIP", "game.zip", true},   {"GAME.ZI?", "GAME.ZIP", true},
        {"GAME.ZI?", "GAME.ZI", false}, {"*.", "README", true},
        {"*.", "README.TXT", false},   {"*.", "LONGNAME9.X", true},
        {"*.*", "anything", true},     {"*.*", "", true},
        {"*.zip", "GAME.ZIP", false},  {"G*", "GAME.ZIP", true},
        {"G*P", "GAME.ZIP", true},     {"G*X", "GAME.ZIP", false},
        {"A*B", "AXXBC", false},       {"GAME", "GAME.ZIP", false},
        {"GAME.ZIP", "GAME.ZIP", true}, {"??", "A", false},
        {"VERYLONGNAME", "VERYLONGNAME.TXT", true},  // the name is cut to 12
        {"", "", true},                {"", "A", false},
    };
    for (auto& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(UtilitiesTest, EnvIsOnInAnyCase) {
    m.set_env("A1", "on");
    m.set_env("A2", "ON");
    m.set_env("A3", "off");
    // The whole value is compared, so a blank at the end is enough to make it count as off.
    m.set_env("A4", "ON ");
    EXPECT_TRUE(env_is_on("A1"));
    EXPECT_TRUE(env_is_on("A2"));
    EXPECT_FALSE(env_is_on("A3"));
    EXPECT_FALSE(env_is_on("A4"));
    EXPECT_FALSE(env_is_on("UNSET"));
}

TEST_F(UtilitiesTest, CreateEmptyFileTruncates) {
    m.write_file("C:\\OLD.TXT", "content");
    create_empty_file("C:\\OLD.TXT");
    create_empty_file("C:\\NEW.TXT");
    EXPECT_EQ(m.read_file("C:\\OLD.TXT"), "");
    EXPECT_TRUE(m.file_exists("C:\\NEW.TXT"));
}

TEST_F(UtilitiesTest, HeapStringsTakeAndGiveBackExactBlocks) {
    // The largest free block is noted before the first string. If append_str or saving the empty
    // text lost a block or gave back the wrong size, the comparison at the end would fail.
    uint16_t free0 = platform::memory().heap_max_free();
    HeapStr s;
    savestr(s, "hello");
    EXPECT_EQ(s.view(), "hello");
    append_str(s, " world");
    EXPECT_EQ(s.view(), "hello world");
    savestr(s, "");
    // A saved empty text still counts as loaded; only free_str takes the string back to unloaded,
    // and calling it again does nothing.
    EXPECT_TRUE(s.loaded());
    EXPECT_EQ(s.view(), "");
    free_str(s);
    EXPECT_FALSE(s.loaded());
    free_str(s);
    EXPECT_EQ(platform::memory().heap_max_free(), free0);
}

TEST_F(UtilitiesTest, LowHeapWarnsAndStillStores) {
    init_local_screen();
    m.set_heap_bytes(250);
    // The heap must hold the 200 characters and one byte more, yet be low enough to bring the
    // warning. These checks stop the test if the simulated heap is outside that window.
    ASSERT_GE(platform::memory().heap_max_free(), 201);
    ASSERT_LT(platform::memory().heap_max_free(), 300);
    std::string text(200, 'q');
    HeapStr s;
    savestr(s, text);
    EXPECT_EQ(s.view(), text);
    // The warning is 23 + 200 + 1 = 224 characters and wraps over several rows, so the rows are
    // joined untrimmed before comparing.
    std::string screen = m.screen_row(1) + m.screen_row(2) + m.screen_row(3) + m.screen_row(4);
    EXPECT_EQ(screen.substr(0, 23 + 200 + 1), "OUT OF HEAP, savestr: [" + text + "]");
    free_str(s);
}

TEST_F(UtilitiesTest, HeapExhaustionIsARunTimeFailure) {
    init_local_screen();
    m.set_heap_bytes(100);
    HeapStr s;
    // 203 is Turbo Pascal's run-time error for heap overflow.
    EXPECT_EQ(test_support::exit_code_of([&] { savestr(s, std::string(150, 'q')); }), 203);
    // The warning is written before the heap is asked for the block, so it is on the screen even
    // though the program ends.
    EXPECT_EQ(trimmed_row(m, 1).substr(0, 23), "OUT OF HEAP, savestr: [");
}

}  // namespace
