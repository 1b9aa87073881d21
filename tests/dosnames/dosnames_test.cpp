// Tests of 8.3 validity, aliases, the lookup of a shown name and DOS wildcards.
#include "dosnames/dosnames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace huskal::dosnames {
namespace {

using Names = std::vector<std::string>;

// A valid name has a base of one to eight bytes and, if there is a dot, one extension of one to
// three. Lower case passes, so validity does not mean the name is in its shown form. A dash is
// refused only at the front: "A-.-" passes and "-Q.VOC" fails. Device names are refused with an
// extension too, but only as the whole base: "PRN.TXT" fails, "CONS" and "COM10" pass.
TEST(IsValid83, Table) {
  struct Case {
    const char* name;
    bool valid;
  };
  // clang-format off
  const Case cases[] = {
      // Valid.
      {"BOOM.VOC", true},
      {"boom.voc", true},
      {"A", true},
      {"ABCDEFGH.ABC", true},
      {"VOC", true},
      {"$%'-_@~`.!()", true},
      {"^#&", true},
      {"COM0", true},
      {"COM10", true},
      {"CONS", true},
      {"LPT", true},
      {"A-.-", true},
      // Not valid.
      {"ABCDEFGHI", false},
      {"ABCDEFGH.ABCD", false},
      {"", false},
      {".VOC", false},
      {"BOOM.", false},
      {"A.B.C", false},
      {"MY SOUND", false},
      {"A+B", false},
      {"A,B", false},
      {"A;B", false},
      {"A=B", false},
      {"A[B]", false},
      {"CAF\xC3\xA9", false},
      {"TAB\tX", false},
      {"CON", false},
      {"con.voc", false},
      {"PRN.TXT", false},
      {"AUX", false},
      {"NUL.X", false},
      {"COM1", false},
      {"LPT9.DOC", false},
      {"-Q.VOC", false},
      {"--.VOC", false},
      {"-", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_83(c.name), c.valid);
  }
}

// Expected names worked out by hand from the alias rules.
TEST(ShortNames, Table) {
  struct Case {
    const char* what;
    Names long_names;
    Names shown;
  };
  // A name that only needs upper-casing keeps its form; any other change gives it an alias, even
  // where the result would fit, as "a b" becomes "AB~1". Blanks go before the leading dash is
  // looked for, so " -x" becomes "_X~1". Real 8.3 names are reserved first: "abcdefghij.txt" gets
  // number 2 because "ABCDEF~1.TXT" exists, though that comes later in the list.
  const Case cases[] = {
      {"plain names upper-cased",
       {"boom.voc", "HOLD", "Readme.Txt"},
       {"BOOM.VOC", "HOLD", "README.TXT"}},
      {"a name that is only VOC", {"VOC", "voc.voc"}, {"VOC", "VOC.VOC"}},
      {"long base", {"mysoundfile.voc"}, {"MYSOUN~1.VOC"}},
      {"long extension", {"toolong.voce"}, {"TOOLON~1.VOC"}},
      {"blanks dropped", {"my sound.voc", "a b"}, {"MYSOUN~1.VOC", "AB~1"}},
      {"inner dots dropped", {"a.b.c.voc"}, {"ABC~1.VOC"}},
      {"leading dots dropped", {".hidden", "..x.voc"}, {"HIDDEN~1", "X~1.VOC"}},
      {"trailing dot", {"boom."}, {"BOOM~1"}},
      {"bad characters replaced", {"a+b,c;d=e[f]g.txt"}, {"A_B_C_~1.TXT"}},
      {"bytes above 127", {"caf\xC3\xA9.voc"}, {"CAF__~1.VOC"}},
      {"control bytes",
       {"a\x01"
        "b.voc"},
       {"A_B~1.VOC"}},
      {"device names",
       {"con.voc", "prn.txt", "nul", "com3.x"},
       {"CON~1.VOC", "PRN~1.TXT", "NUL~1", "COM3~1.X"}},
      {"case twins, first in byte order keeps the name",
       {"boom.voc", "BOOM.VOC", "Boom.voc"},
       {"BOOM~2.VOC", "BOOM.VOC", "BOOM~1.VOC"}},
      {"an alias never takes a real 8.3 name",
       {"abcdefghij.txt", "ABCDEF~1.TXT"},
       {"ABCDEF~2.TXT", "ABCDEF~1.TXT"}},
      {"only blanks", {" "}, {"~1"}},
      {"a leading dash, and only that one, replaced",
       {"-Q.VOC", "--.voc", "-", " -x", "a-.-b", "_Q.VOC"},
       {"_Q~1.VOC", "_-~1.VOC", "_~1", "_X~1", "A-.-B", "_Q.VOC"}},
      {"255 bytes", {std::string(255, 'a')}, {"AAAAAA~1"}},
      {"different extensions count separately",
       {"longname1.voc", "longname2.txt"},
       {"LONGNA~1.VOC", "LONGNA~1.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(short_names(c.long_names), c.shown);
  }
}

TEST(ShortNames, TwelveNamesSharingEightLetters) {
  Names long_names;
  for (int i = 12; i >= 1; --i) {
    // The names go in from 12 down to 1, yet soundfile01 gets number 1, as numbering follows byte
    // order. The leading zero makes that order match the count; without it soundfile10 would sort
    // before soundfile2. Base, tilde and number share eight characters, so "SOUNDF~9" is followed
    // by "SOUND~10" with one letter less.
    long_names.push_back("soundfile" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".voc");
  }
  const Names expected = {"SOUND~12.VOC", "SOUND~11.VOC", "SOUND~10.VOC", "SOUNDF~9.VOC",
                          "SOUNDF~8.VOC", "SOUNDF~7.VOC", "SOUNDF~6.VOC", "SOUNDF~5.VOC",
                          "SOUNDF~4.VOC", "SOUNDF~3.VOC", "SOUNDF~2.VOC", "SOUNDF~1.VOC"};
  EXPECT_EQ(short_names(long_names), expected);
}

TEST(ShortNames, ManySimilarNamesStayUnique) {
  Names long_names;
  for (int i = 0; i < 30000; ++i) {
    long_names.push_back("recording number " + std::to_string(i) + ".voc");
  }
  const Names shown = short_names(long_names);
  const std::set<std::string> distinct(shown.begin(), shown.end());
  EXPECT_EQ(distinct.size(), shown.size());
  // 30,000 names of one key use the numbers 1 to 30,000, the base shrinking
  // as the number grows.
  EXPECT_TRUE(distinct.count("RECORD~9.VOC"));
  EXPECT_TRUE(distinct.count("RECOR~10.VOC"));
  EXPECT_TRUE(distinct.count("REC~9999.VOC"));
  EXPECT_TRUE(distinct.count("RE~30000.VOC"));
  EXPECT_FALSE(distinct.count("RE~30001.VOC"));
}

// Random directories of awkward names: every shown name is a valid 8.3 name,
// unique case aside, independent of the order the names come in, leads
// back to its own long name, and is the one that name alone is given.
TEST(ShortNames, PropertyOverGeneratedNames) {
  // Few letters, each in both cases, and a doubled dot make case twins and shared stems likely.
  const std::string alphabet = "aAbBvVoOcC.. ~+,;=[]$-_0123456789\xC3\xA9\x7F";
  // The fixed seed draws the same names in every run, so a failure can be repeated.
  std::mt19937 random(20241220);
  for (int round = 0; round < 40; ++round) {
    std::set<std::string> unique_names;
    const int count = 1 + static_cast<int>(random() % 300);
    while (static_cast<int>(unique_names.size()) < count) {
      std::string name;
      const int length = 1 + static_cast<int>(random() % 14);
      for (int i = 0; i < length; ++i) {
        name += alphabet[random() % alphabet.size()];
      }
      if (name != "." && name != "..") {
        unique_names.insert(name);
      }
    }
    Names long_names(unique_names.begin(), unique_names.end());
    // The set hands the names over sorted; shuffling them keeps a dependence on sorted input from
    // going unseen.
    std::shuffle(long_names.begin(), long_names.end(), random);
    const Names shown = short_names(long_names);
    ASSERT_EQ(shown.size(), long_names.size());

    std::set<std::string> seen;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(long_names[i] + " -> " + shown[i]);
      EXPECT_TRUE(is_valid_83(shown[i]));
      // With every shown name in upper case, the exact comparison in the set below also catches
      // names that differ only in case.
      EXPECT_EQ(shown[i], to_upper(shown[i]));
      EXPECT_TRUE(seen.insert(shown[i]).second);
      EXPECT_EQ(short_name_of(long_names, i), shown[i]);
      if (i % 16 == 0) {
        EXPECT_EQ(find_long_name(long_names, shown[i]), i);
      }
    }

    Names reordered = long_names;
    std::reverse(reordered.begin(), reordered.end());
    const Names shown_reordered = short_names(reordered);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      // The name at position i is at size - 1 - i once reversed; with 3 names, 0 pairs with 2.
      EXPECT_EQ(shown_reordered[shown.size() - 1 - i], shown[i]);
    }
  }
}

// The lookup goes by shown names, so "My Sound.voc" is found by its alias. The extension counts:
// "BOOM" does not find boom.voc.
TEST(FindLongName, CaseAsideAndMissing) {
  const Names long_names = {"My Sound.voc", "boom.voc", "bells"};
  EXPECT_EQ(find_long_name(long_names, "mysoun~1.voc"), 0u);
  EXPECT_EQ(find_long_name(long_names, "BOOM.VOC"), 1u);
  EXPECT_EQ(find_long_name(long_names, "BELLS"), 2u);
  EXPECT_EQ(find_long_name(long_names, "BOOM"), std::nullopt);
  EXPECT_EQ(find_long_name(long_names, "MYSOUN~2.VOC"), std::nullopt);
}

TEST(WildcardMatch, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // Base and extension are matched apart, as fields of eight and three padded with blanks. A
  // question mark also matches a blank, so "BOOM?.VOC" finds BOOM.VOC, but in "BO?M.VOC" against
  // BOM.VOC it takes the M, and the pattern's own M then meets a blank. A star fills the rest of
  // its field and what follows it there is ignored, so "B*M.VOC" finds BELLS.VOC. Without a dot
  // the extension is blank, so "*" misses BOOM.VOC. Pattern letters past the eighth are dropped.
  const Case cases[] = {
      {"*.*", "BOOM.VOC", true},
      {"*.*", "HOLD", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*.VOC", "BOOM.VOC", true},
      {"*.voc", "BOOM.VOC", true},
      {"*.VOC", "HOLD", false},
      {"*.VOC", ".", false},
      {"*", "HOLD", true},
      {"*", "BOOM.VOC", false},
      {"B*.*", "BOOM.VOC", true},
      {"B*.*", "MYSOUN~1.VOC", false},
      {"BO?M.VOC", "BOOM.VOC", true},
      {"BO?M.VOC", "BOM.VOC", false},
      {"BOOM?.VOC", "BOOM.VOC", true},
      {"????????.???", "A.B", true},
      {"?.*", "AB.C", false},
      {"BOOM.V*", "BOOM.VOC", true},
      {"BOOM.*", "BOOM", true},
      {"BOOM.", "BOOM", true},
      {"BOOM.", "BOOM.VOC", false},
      {"B*M.VOC", "BELLS.VOC", true},
      {"BOOM.VOC", "BOOM.VOX", false},
      {"ABCDEFGHIJ", "ABCDEFGH", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match);
  }
}

}  // namespace
}  // namespace huskal::dosnames
