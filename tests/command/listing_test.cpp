// Tests of the DIR listing's text: entry lines, order, heading and summary, byte for byte.
#include "command/listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace huskal::command {
namespace {

// Builds directory tables in memory, formats them as DIR listings and compares the text with
// literals that include the column padding and CR LF. Entries from the small builders go through
// table() into a DirectoryTable, and listing_of() formats that into a TextSink and returns the
// collected text with the found flag. Tests that look at single rows split the text with
// lines_of(). Entry lines and comma grouping are also tested directly, without a table. Both times
// here appear in the expected text, so changing one changes many literals.
const DosTime evening{2026, 12, 20, 22, 0};
const DosTime summer{1994, 7, 3, 9, 5};

struct Entry {
  std::string name;
  EntryKind kind = EntryKind::file;
  EntryFacts facts;
};

Entry file(std::string name, std::uint64_t size_bytes = 0, DosTime modified = evening) {
  return {std::move(name), EntryKind::file, {size_bytes, modified}};
}

Entry directory(std::string name, DosTime modified = evening) {
  return {std::move(name), EntryKind::directory, {0, modified}};
}

// Such an entry goes into the table like the others, but the expected listings have no row for it
// and do not count it.
Entry not_shown(std::string name) {
  return {std::move(name), EntryKind::not_shown, {0, evening}};
}

// A directory's table: . and .. unless at the root.
DirectoryTable table(std::string dos_path, const std::vector<Entry>& entries) {
  DirectoryTable result;
  result.dos_path = std::move(dos_path);
  if (result.dos_path != "C:\\") {
    result.dot = evening;
    result.dotdot = evening;
  }
  for (const Entry& entry : entries) {
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and would not
    // compile in a function that returns a table.
    EXPECT_TRUE(result.add(entry.name, entry.kind, entry.facts));
  }
  return result;
}

// The whole listing as one text.
class TextSink final : public LineSink {
 public:
  // Adds no separator of its own, so each CR LF in the collected text has come from the formatter.
  void line(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct Listing {
  std::string text;
  bool found = false;
};

Listing listing_of(const DirectoryTable& directory, const ListingOptions& options = {}) {
  TextSink sink;
  const bool found = format_listing(directory, options, sink);
  return {sink.text(), found};
}

// Splits at CR LF and drops the pair. A final CR LF gives no extra empty line, while text left
// without one is marked so that comparisons fail: "a\r\nb" gives "a" and "b<no CR LF>".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The example listing of the design notes, which were checked column by column.
TEST(FormatListing, DesignExampleByteForByte) {
  // The entries are deliberately out of listing order. The summary counts the three files only,
  // without the directory or .profile: 1,234,567 + 0 + 12,345 = 1,246,912 bytes.
  DirectoryTable info =
      table("C:\\HOME\\ANNA\\SOUNDS", {file("My Sound.voc", 1'234'567, summer), file("HOLD"),
                                       directory("bells", {2026, 12, 20, 21, 58}),
                                       file("BOOM.VOC", 12'345), not_shown(".profile")});
  info.serial = 0x1A2B3C4D;
  info.free_bytes = 81'234'567'168;
  const std::string expected =
      " Volume in drive C has no label\r\n"
      " Volume Serial Number is 1A2B-3C4D\r\n"
      " Directory of C:\\HOME\\ANNA\\SOUNDS\r\n"
      "\r\n"
      ".            <DIR>         12-20-26  10:00p\r\n"
      "..           <DIR>         12-20-26  10:00p\r\n"
      "BELLS        <DIR>         12-20-26   9:58p\r\n"
      "BOOM     VOC        12,345 12-20-26  10:00p\r\n"
      "HOLD                     0 12-20-26  10:00p\r\n"
      "MYSOUN~1 VOC     1,234,567 07-03-94   9:05a\r\n"
      "        3 file(s)     1,246,912 bytes\r\n"
      "                 81,234,567,168 bytes free\r\n";
  const Listing listing = listing_of(info);
  EXPECT_TRUE(listing.found);
  EXPECT_EQ(listing.text, expected);
}

TEST(FormatEntryLine, Table) {
  struct Case {
    Entry entry;  // under its shown name
    const char* line;
  };
  // The times cover both ends of the 12-hour clock: hour 0 prints as 12 with a, hour 12 as 12 with
  // p, and 13:07 as 1:07p. Years print as two digits counted up from the century below, so -1199,
  // which is -1200 + 1, gives 01 and 12345 gives 45.
  const Case cases[] = {
      {file("A", 0, {2000, 1, 1, 0, 0}), "A                        0 01-01-00  12:00a"},
      {file("A.B", 999, {2099, 12, 31, 12, 59}), "A        B             999 12-31-99  12:59p"},
      {file("ABCDEFGH.XYZ", 1000, {1980, 2, 9, 13, 7}),
       "ABCDEFGH XYZ         1,000 02-09-80   1:07p"},
      {directory("SUB", {2026, 5, 6, 11, 30}), "SUB          <DIR>         05-06-26  11:30a"},
      {directory("VOCDIR.VOC"), "VOCDIR   VOC <DIR>         12-20-26  10:00p"},
      // A size wider than its 14 columns runs on to the right, never into the extension.
      {file("BIG.VOC", 99'999'999'999'999), "BIG      VOC99,999,999,999,999 12-20-26  10:00p"},
      // Years outside 0 to 9999 keep the date in its columns: the year of the century.
      {file("OLD", 0, {-1199, 3, 4, 23, 1}), "OLD                      0 03-04-01  11:01p"},
      {file("FAR", 0, {12345, 3, 4, 12, 0}), "FAR                      0 03-04-45  12:00p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.name);
    EXPECT_EQ(format_entry_line(c.entry.name, c.entry.kind, c.entry.facts), c.line);
  }
}

TEST(WithCommas, Table) {
  // 999 and 1000 lie on either side of the first comma; the last value is the largest a 64-bit
  // unsigned integer holds.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {18446744073709551615u, "18,446,744,073,709,551,615"}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(with_commas(value), text);
  }
}

// Awkward long names, with the name columns of their lines worked out by hand
// from the alias rules.
TEST(FormatListing, NameColumnsOfAwkwardNames) {
  struct Case {
    Entry entry;
    const char* columns_1_to_12;
  };
  // All names share one table, so their aliases must also differ from each other. HELLO.VOC,
  // already a valid short name, keeps it, and Hello.voc has to take HELLO~1. The é is two bytes in
  // UTF-8 and becomes two underscores.
  std::vector<Case> cases = {
      {file("BOOM.VOC"), "BOOM     VOC"},
      {file("quiet.voc"), "QUIET    VOC"},
      {file("readme"), "README      "},
      {file("VOC"), "VOC         "},
      {file("a very long name.voc"), "AVERYL~1 VOC"},
      {file("my file.voc"), "MYFILE~1 VOC"},
      {file("a.b.c.voc"), "ABC~1    VOC"},
      {file("a+b.voc"), "A_B~1    VOC"},
      {file("x,y.voc"), "X_Y~1    VOC"},
      {file("s;t.voc"), "S_T~1    VOC"},
      {file("e=f.voc"), "E_F~1    VOC"},
      {file("[x].voc"), "_X_~1    VOC"},
      {file("caf\xC3\xA9.voc"), "CAF__~1  VOC"},
      {file("con.voc"), "CON~1    VOC"},
      {file("prn.txt"), "PRN~1    TXT"},
      {file("HELLO.VOC"), "HELLO    VOC"},
      {file("Hello.voc"), "HELLO~1  VOC"},
      {directory("sub"), "SUB         "},
      {directory("VOCDIR.VOC"), "VOCDIR   VOC"},
  };
  // The stem gives up a letter when the number needs a second digit, so SOUNDF~9 is followed by
  // SOUND~10 and both stay at eight characters.
  const char* twelve[] = {"SOUNDF~1 VOC", "SOUNDF~2 VOC", "SOUNDF~3 VOC", "SOUNDF~4 VOC",
                          "SOUNDF~5 VOC", "SOUNDF~6 VOC", "SOUNDF~7 VOC", "SOUNDF~8 VOC",
                          "SOUNDF~9 VOC", "SOUND~10 VOC", "SOUND~11 VOC", "SOUND~12 VOC"};
  for (int i = 0; i < 12; ++i) {
    // Zero padding makes the order of adding and the order by name the same, so the expected
    // numbers fit either.
    const std::string number = (i < 9 ? "0" : "") + std::to_string(i + 1);
    cases.push_back({file("soundfile" + number + ".voc"), twelve[i]});
  }

  std::vector<Entry> entries;
  for (const Case& c : cases) {
    entries.push_back(c.entry);
  }
  // The 19 names above and the 12 sound files make 31 entries, so 37 lines are due. The loops
  // below index by that count, hence the fatal check on it.
  const std::vector<std::string> lines = lines_of(listing_of(table("C:\\", entries)).text);
  // Heading (4 lines), one line per entry, summary (2 lines); no . and .. at the root.
  ASSERT_EQ(lines.size(), 4 + cases.size() + 2);

  // Rows come in listing order, not in the order of the cases, so each expected name is searched
  // for. Exactly one hit rules out both a missing row and a repeated alias.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.name);
    int found = 0;
    for (std::size_t i = 4; i < 4 + cases.size(); ++i) {
      if (lines[i].compare(0, 12, c.columns_1_to_12) == 0) {
        ++found;
      }
    }
    EXPECT_EQ(found, 1);
  }
  for (std::size_t i = 4; i < 4 + cases.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // A full row is 43 characters: 12 for the name, 14 for the size, a space, 8 for the date, 2
    // spaces and 6 for the time. The check is fatal because the lines below index into the row.
    ASSERT_GE(lines[i].size(), 43u);
    EXPECT_EQ(lines[i][8], ' ');
    EXPECT_EQ(lines[i][12], ' ');
    for (std::size_t column = 0; column < 12; ++column) {
      EXPECT_NE(lines[i][column], '.') << "column " << column + 1;
    }
  }
}

TEST(FormatListing, OrderDirectoriesThenFilesByShownName) {
  // Sorting goes by the shown name, so b and a, given in lower case, fall among the capitals, and
  // A without an extension comes before A.VOC.
  const DirectoryTable info = table("C:\\X", {file("b"), directory("z"), file("A.VOC"), file("a"),
                                              directory("m"), file("long name")});
  std::vector<std::string> names;
  for (const std::string& line : lines_of(listing_of(info).text)) {
    // The blank heading line is shorter than 12 characters; substr then returns what there is,
    // here an empty string.
    names.push_back(line.substr(0, 12));
  }
  const std::vector<std::string> expected = {
      " Volume in d", " Volume Seri", " Directory o", "",
      ".           ", "..          ", "M           ", "Z           ",
      "A           ", "A        VOC", "B           ", "LONGNA~1    ",
      "        4 fi", "            "};
  EXPECT_EQ(names, expected);
}

TEST(FormatListing, PatternsBareAndNothingFound) {
  const DirectoryTable info =
      table("C:\\X", {file("boom.voc", 3), file("hold"), file("bells.wav"), directory("sounds.voc"),
                      not_shown("fifo.voc"), file(".hidden.voc")});

  // The upper-case pattern matches names stored in lower case. SOUNDS.VOC is listed but not
  // counted, while fifo.voc and .hidden.voc stay out although their names would match. With a
  // pattern given, the rows for . and .. are gone too.
  const Listing vocs = listing_of(info, {.pattern = "*.VOC"});
  const std::vector<std::string> lines = lines_of(vocs.text);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[4], "SOUNDS   VOC <DIR>         12-20-26  10:00p");
  EXPECT_EQ(lines[5], "BOOM     VOC             3 12-20-26  10:00p");
  EXPECT_EQ(lines[6], "        1 file(s)             3 bytes");

  // *.* also takes in HOLD, which has no extension. The bare layout writes names with their dot,
  // without heading or summary.
  EXPECT_EQ(listing_of(info, {.pattern = "*.*", .layout = DirLayout::bare}).text,
            "SOUNDS.VOC\r\nBELLS.WAV\r\nBOOM.VOC\r\nHOLD\r\n");

  // With no match the heading remains and one message replaces both rows and summary; the bare
  // layout gives the message alone.
  const Listing none = listing_of(info, {.pattern = "*.MID"});
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.text,
            " Volume in drive C has no label\r\n"
            " Volume Serial Number is 0000-0000\r\n"
            " Directory of C:\\X\r\n"
            "\r\n"
            "File not found\r\n");
  EXPECT_EQ(listing_of(info, {.pattern = "*.MID", .layout = DirLayout::bare}).text,
            "File not found\r\n");
}

}  // namespace
}  // namespace huskal::command
