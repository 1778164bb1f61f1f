// The forms in which runs are kept and given away: characters, decimals, times, ids, cells and addresses.
#include "station/records/forms.h"
#include "station/records/months.h"
#include "station/records/text.h"
#include "station/records/where.h"
#include "station/text/text.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace station::records
{

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Text, CharactersAreThoseOfUtf8)
{
    const struct {
        std::string bytes;
        size_t length;
        uint32_t character;
    } rows[] = {
        {std::string(1, '\0'), 1, 0},
        {"\x7f", 1, 0x7F},
        {"\xc2\x80", 2, 0x80},
        {"\xdf\xbf", 2, 0x7FF},
        {"\xe0\xa0\x80", 3, 0x800},
        {"\xed\x9f\xbf", 3, 0xD7FF},
        {"\xee\x80\x80", 3, 0xE000},
        {"\xef\xbf\xbf", 3, 0xFFFF},
        {"\xf0\x90\x80\x80", 4, 0x10000},
        {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
        {"\x80", 0, 0},
        {"\xc1\xbf", 0, 0},         // longer than needed
        {"\xe0\x9f\xbf", 0, 0},     // so is this
        {"\xf0\x8f\xbf\xbf", 0, 0}, // and this
        {"\xed\xa0\x80", 0, 0},     // half of a pair
        {"\xed\xbf\xbf", 0, 0},
        {"\xf4\x90\x80\x80", 0, 0}, // beyond the last
        {"\xf5\x80\x80\x80", 0, 0},
        {"\xe2\x82", 0, 0}, // cut
        {"\xe2\x82x", 0, 0},
        {"\xe2x\x82", 0, 0},
        {"\xc3\xc3", 0, 0},
    };
    for (const auto &row : rows) {
        uint32_t character = 0;
        const std::string text = "a" + row.bytes;
        EXPECT_EQ(utf8_character(text, 1, character), row.length) << to_hex(row.bytes);
        if (row.length > 0) {
            EXPECT_EQ(character, row.character) << to_hex(row.bytes);
        }
    }
    EXPECT_EQ(clean(std::string("a\0\xff\xc3\xa9\xe2\x82\n", 8)), "a\\x00\\xff\xc3\xa9\\xe2\\x82\n");
    EXPECT_EQ(to_hex(from_hex("00ff7f80A9")), "00ff7f80a9");
    EXPECT_EQ(to_hex(from_hex("abc")), "ab");
}

TEST(Text, DecimalsAreExactOnes)
{
    for (const char *text : {"0", "-0", "5", "-12.50", "007.000", "123456789012345678901234567890.1"})
        EXPECT_TRUE(is_decimal(text)) << text;
    for (const char *text :
         {"", "-", ".", "5.", ".5", "+5", "--5", "1.2.3", "1e3", "0x1", "1 ", " 1", "1/2", "1:2"})
        EXPECT_FALSE(is_decimal(text)) << text;
}

TEST(Time, IsWhatPeopleWrite)
{
    const Time noon = time_of("2026-11-21T12:00:00.000Z");
    EXPECT_EQ(noon.time_since_epoch(), seconds(1'795'262'400));
    const struct {
        const char *text, *time;
    } rows[] = {
        {"2026-11-21", "2026-11-21T00:00:00.000Z"},
        {"2026-11-21T21:54", "2026-11-21T21:54:00.000Z"},
        {"2026-11-21 21:54:56.1239", "2026-11-21T21:54:56.123Z"},
        {"2026-11-21 21:54:56.07", "2026-11-21T21:54:56.070Z"},
        {"2026-11-21T21:54:56.5Z", "2026-11-21T21:54:56.500Z"},
        {"2026-11-21T21:54+01:30", "2026-11-21T20:24:00.000Z"},
        {"2026-11-21T21:54-01:30", "2026-11-21T23:24:00.000Z"},
        {"2024-02-29", "2024-02-29T00:00:00.000Z"},
        {"1969-12-31T23:59:59.999", "1969-12-31T23:59:59.999Z"},
        {"90s", "2026-11-21T11:58:30.000Z"},
        {"30m", "2026-11-21T11:30:00.000Z"},
        {"24h", "2026-11-20T12:00:00.000Z"},
        {"7d", "2026-11-14T12:00:00.000Z"},
        {"2w", "2026-11-07T12:00:00.000Z"},
        {"0s", "2026-11-21T12:00:00.000Z"},
        {"0000001s", "2026-11-21T11:59:59.000Z"},
    };
    for (const auto &row : rows) {
        const std::optional<Time> time = parse_time(row.text, noon);
        EXPECT_EQ(time ? time_text(*time) : "none", row.time) << row.text;
    }
    for (const char *text : {"",
                             "2026",
                             "2026-11",
                             "2026-11-31",
                             "2023-02-29",
                             "2026-13-01",
                             "2026-00-10",
                             "2026-1-1",
                             "2026-+1-01",
                             "20260-1-01",
                             "2026:11-21",
                             "2026-11:21",
                             "2026-11-0",
                             "2026-11-21T",
                             "2026-11-21T9:00",
                             "2026-11-21T12-00",
                             "2026-11-21T12:0",
                             "2026-11-21T24:00",
                             "2026-11-21T12:60",
                             "2026-11-21T12:00:1",
                             "2026-11-21T12:00:60",
                             "2026-11-21T12:00x",
                             "2026-11-21T12:00ZZ",
                             "2026-11-21T12:00+01-00",
                             "2026-11-21T12:00+01:0",
                             "2026-11-21T12:00+1:00",
                             "2026-11-21x",
                             "24",
                             "h",
                             "24y",
                             "24xh",
                             "-24h",
                             "2.5h",
                             "00000001s"})
        EXPECT_FALSE(parse_time(text, noon)) << text;
}

TEST(Id, TellsItsTimeAndGrows)
{
    Time time = time_of("1969-12-31T23:59:59.000Z");
    EXPECT_EQ(new_id(time).substr(0, 15), "00000000-0000-7");
    EXPECT_EQ(time, Time{});
    time = time_of("2026-11-21T12:00:00.123Z");
    const std::string id = new_id(time);
    EXPECT_EQ(id.substr(0, 15), "01a1fdfa-467b-7");
    EXPECT_EQ(time_in(id), time);
    EXPECT_EQ(time_in("none"), Time{});

    std::vector<std::vector<std::string>> made(4);
    std::vector<std::thread> threads;
    for (auto &ids : made)
        threads.emplace_back([&ids] {
            for (int i = 0; i < 2000; i++) {
                Time at = now();
                ids.push_back(new_id(at));
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    std::vector<std::string> all;
    for (const auto &ids : made) {
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        all.insert(all.end(), ids.begin(), ids.end());
    }
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](const std::string &one) {
        return one.size() == 36 && one[14] == '7' && one[19] >= '8' && one[19] <= 'b';
    }));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());

    // A clock that is put back a little does not bring ids back, and one that is put back by an hour does.
    const Time late = now() + seconds(100);
    Time first = late, second = late - seconds(10), third = late - seconds(3600);
    const std::string one = new_id(first), two = new_id(second), three = new_id(third);
    EXPECT_EQ(first, late);
    EXPECT_LT(one, two);
    EXPECT_GE(second, late);
    EXPECT_LT(three, one);
    EXPECT_EQ(third, late - seconds(3600));
}

TEST(Id, IsNamedByItsBeginning)
{
    EXPECT_EQ(id_bound("019AA", '0'), "019aa000-0000-0000-0000-000000000000");
    EXPECT_EQ(id_bound("019aa875-1c", 'f'), "019aa875-1cff-ffff-ffff-ffffffffffff");
    EXPECT_EQ(id_bound("019aa875-", 'f'), "019aa875-ffff-ffff-ffff-ffffffffffff");
    EXPECT_EQ(id_at(time_of("2026-11-21T12:00:00Z")), "01a1fdfa-4600-0000-0000-000000000000");
    EXPECT_EQ(id_at(time_of("1969-01-01")), "00000000-0000-0000-0000-000000000000");
    const std::string whole = "019aa875-1c3e-7abc-8def-0123456789ab";
    EXPECT_EQ(id_bound(whole, '0'), whole);
    for (const std::string text : {"019aa8751", "x", "019aa-", "%", "-"})
        EXPECT_EQ(id_bound(text, '0'), "") << text;
    EXPECT_EQ(id_bound(whole + "0", '0'), "");
}

TEST(Id, TellsItsMonth)
{
    const struct {
        const char *started, *name, *from, *to;
    } rows[] = {
        {"2026-11-01", "2026_11", "2026-11-01", "2026-12-01"},
        {"2026-12-31T23:59:59.999", "2026_12", "2026-12-01", "2027-01-01"},
    };
    for (const auto &row : rows) {
        const Month month = month_of(id_at(time_of(row.started)));
        EXPECT_EQ(month.name, row.name);
        EXPECT_EQ(month.from, id_at(time_of(row.from)));
        EXPECT_EQ(month.to, id_at(time_of(row.to)));
    }
}

TEST(Forms, CellsStartNoFormula)
{
    const std::pair<std::string, std::string> rows[] = {
        {"plain", "plain"},
        {"", ""},
        {"-5", "-5"},
        {"-12.50", "-12.50"},
        {"-5+1", "'-5+1"},
        {"+5", "'+5"},
        {"=1", "'=1"},
        {"==1", "'==1"},
        {"@a", "'@a"},
        {"\ta", "'\ta"},
        {"\xef\xbc\x9d"
         "1",
         "'\xef\xbc\x9d"
         "1"}, // a full-width equals sign
        {"a=1", "a=1"},
        {"a,b", "\"a,b\""},
        {"a\"b", "\"a\"\"b\""},
        {"a\r\nb", "\"a\r\nb\""},
        {"\n=1", "\"'\n=1\""},
        {"\x1b[2J \x1f", "\\x1b[2J \\x1f"},
        {"\x7f\xc2\x9b\xc2\xa0", "\\x7f\\xc2\\x9b\xc2\xa0"},
        {"\xef\xbf\xbe\xef\xbf\xbf\xff", "\\xef\\xbf\\xbe\\xef\\xbf\\xbf\\xff"},
    };
    for (const auto &[text, cell] : rows)
        EXPECT_EQ(csv_cell(text), cell) << to_hex(text);
    EXPECT_EQ(xml_text("<a b=\"&'\t\n\r]]>\x01\xc3\xa9"),
              "&lt;a b=&quot;&amp;'&#9;&#10;&#13;]]&gt;\\x01\xc3\xa9");
}

TEST(Where, IsAFileOrADatabase)
{
    char folder[] = "/tmp/records_whereXXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    unsetenv("STATION_RECORDS");
    EXPECT_EQ(where_of("").file, "records.db");
    EXPECT_FALSE(where_of("").is_database);
    EXPECT_EQ(where_of("a/b.db").file, "a/b.db");
    EXPECT_EQ(where_of("a/b.db").database, "");
    setenv("STATION_RECORDS", "other.db", 1);
    EXPECT_EQ(where_of("").file, "other.db");
    EXPECT_EQ(where_of("x.db").file, "x.db");
    setenv("STATION_RECORDS", "", 1);
    EXPECT_EQ(where_of("").file, "records.db");
    for (const char *address : {"postgresql://line@server/records", "postgres://server/records"}) {
        const Where where = where_of(address);
        EXPECT_TRUE(where.is_database);
        EXPECT_EQ(where.file, "records.db");
        EXPECT_EQ(where.database, address);
    }
    EXPECT_THROW(where_of("mysql://server/records"), Error);

    std::ofstream("records.db.address") << "postgresql://line@server/records \r\nmore\n";
    EXPECT_EQ(where_of("").database, "postgresql://line@server/records");
    EXPECT_FALSE(where_of("").is_database);
    EXPECT_EQ(where_of("other.db").database, "");
    EXPECT_TRUE(where_of("postgresql://line@server/records").is_database);
    EXPECT_THROW(where_of("postgresql://line@other/records"), Error);
    std::ofstream("records.db.address") << "server\n";
    EXPECT_THROW(where_of(""), Error);
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);

    const std::pair<const char *, const char *> rows[] = {
        {"postgresql://line:secret@server/records", "postgresql://line:...@server/records"},
        {"postgresql://line:se:c@ret@server/records", "postgresql://line:...@server/records"},
        {"postgresql://line@server:5432/records", "postgresql://line@server:5432/records"},
        {"postgresql://server:5432", "postgresql://server:5432"},
        {"postgresql://line:secret@/records", "postgresql://line:...@/records"},
        {"postgresql:///a:b@c", "postgresql:///a:b@c"},
        {"postgresql://line:secret@server?a=b@c", "postgresql://line:...@server?a=b@c"},
        {"postgresql://server/records?user=a&password=secret",
         "postgresql://server/records?user=a&password=..."},
        {"postgresql://server/records?password=secret&user=a",
         "postgresql://server/records?password=...&user=a"},
        {"records.db", "records.db"},
    };
    for (const auto &[address, text] : rows)
        EXPECT_EQ(shown(address), text);
}

} // namespace station::records
