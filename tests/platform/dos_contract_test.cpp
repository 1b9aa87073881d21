// One suite of file services run against the POSIX implementation and the fake alike.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fake_dos.hpp"
#include "platform/posix_dos.hpp"
#include "support/files.hpp"
#include "temp_directory.hpp"

extern char** environ;

namespace huskal::testing {
namespace {

using platform::DosCode;
using platform::Failure;
using platform::Refusal;
namespace attribute = platform::attribute;

// The real system, in a fresh directory of its own. A hidden file is one
// whose name begins with a dot; the attribute asked for must agree.
class PosixWorld {
 public:
  static constexpr std::size_t longest_read = SIZE_MAX;
  platform::Dos& dos() { return dos_; }
  void make_file(const std::string& name, const std::string& bytes, std::uint8_t attributes) {
    ASSERT_EQ((attributes & attribute::hidden) != 0, name.starts_with('.')) << name;
    write_file(name, bytes, (attributes & attribute::read_only) != 0 ? 0444 : 0644);
  }

 private:
  TempDirectory directory_;
  platform::PosixDos dos_{environ};
};

// The fake, given the same files; the one that gives short reads gives no
// read more than three bytes, as a pipe or a slow device may.
template <std::size_t max_read_bytes>
class FakeWorldOf {
 public:
  static constexpr std::size_t longest_read = max_read_bytes;
  FakeWorldOf() { dos_.max_read_bytes = max_read_bytes; }
  platform::Dos& dos() { return dos_; }
  void make_file(const std::string& name, const std::string& bytes, std::uint8_t attributes) {
    dos_.files[name] = FakeDos::File{.bytes = bytes, .attributes = attributes};
  }

 private:
  FakeDos dos_;
};
using FakeWorld = FakeWorldOf<SIZE_MAX>;
using ShortReadingFakeWorld = FakeWorldOf<3>;

template <class World>
class DosContract : public ::testing::Test {
 protected:
  platform::Dos& dos() { return world_.dos(); }
  void make_file(const std::string& name, const std::string& bytes, std::uint8_t attributes = 0) {
    world_.make_file(name, bytes, attributes);
  }

  static constexpr std::size_t longest_read = World::longest_read;

  // The whole content of a file, read through the services.
  std::optional<std::string> content_of(const std::string& name) {
    auto handle = dos().open_read(name);
    if (!handle) {
      return std::nullopt;
    }
    std::string content;
    std::byte chunk[7];
    while (true) {
      auto n = dos().read(*handle, chunk);
      if (!n || *n == 0) {
        break;
      }
      content.append(reinterpret_cast<const char*>(chunk), *n);
    }
    EXPECT_TRUE(dos().close(*handle));
    return content;
  }

 private:
  World world_;
};

}  // namespace
}  // namespace huskal::testing

// The worlds under the names the list of tests shows them by: a test runner
// names each case after its type's full name, so these stand at the top
// level with short names.
struct Posix : huskal::testing::PosixWorld {};
struct Fake : huskal::testing::FakeWorld {};
struct FakeShortReads : huskal::testing::ShortReadingFakeWorld {};

namespace huskal::testing {
namespace {

using Worlds = ::testing::Types<Posix, Fake, FakeShortReads>;
TYPED_TEST_SUITE(DosContract, Worlds);

Failure refusal(DosCode code) {
  return Refusal{code};
}

TYPED_TEST(DosContract, MissingFileOpenIsFileNotFound) {
  auto handle = this->dos().open_read("ABSENT.TXT");
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error(), refusal(DosCode::file_not_found));
}

TYPED_TEST(DosContract, ShortLastReadThenZero) {
  this->make_file("TEN.TXT", "0123456789");
  auto handle = this->dos().open_read("TEN.TXT");
  ASSERT_TRUE(handle);

  // Reads of four: 4, 4, 2 and then 0 for ever from a file; never more than
  // its longest read from a DOS that gives short reads.
  const std::string content = "0123456789";
  std::size_t at = 0;
  for (int read = 0; read < 8; ++read) {
    SCOPED_TRACE(read);
    std::byte into[4]{};
    auto n = this->dos().read(*handle, into);
    ASSERT_TRUE(n);
    ASSERT_EQ(*n, std::min({sizeof into, this->longest_read, content.size() - at}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(into), *n), content.substr(at, *n));
    at += *n;
  }
  EXPECT_EQ(at, content.size());
  EXPECT_TRUE(this->dos().close(*handle));
}

TYPED_TEST(DosContract, ReadsOfAnySizeGiveTheFileInOrder) {
  // Longer than any read-ahead, so that reads cross its end too.
  std::string content;
  for (int i = 0; i < 200'000; ++i) {
    content += static_cast<char>('a' + i % 23 + i / 70'000);
  }
  this->make_file("LONG.TXT", content);
  auto handle = this->dos().open_read("LONG.TXT");
  ASSERT_TRUE(handle);
  std::string got;
  // Sizes that move across every block boundary: one, 512, and a read
  // larger than a read-ahead's buffer among them.
  const std::size_t sizes[] = {1, 511, 512, 2, 1000, 7, 70'000, 512, 513, 64};
  for (std::size_t i = 0; got.size() < content.size() && i < content.size(); ++i) {
    std::vector<std::byte> into(sizes[i % std::size(sizes)]);
    auto n = this->dos().read(*handle, into);
    ASSERT_TRUE(n);
    ASSERT_EQ(*n, std::min({into.size(), this->longest_read, content.size() - got.size()}));
    got.append(reinterpret_cast<const char*>(into.data()), *n);
  }
  EXPECT_TRUE(got == content);
  std::byte more[1];
  EXPECT_EQ(this->dos().read(*handle, more), 0u);
  EXPECT_TRUE(this->dos().close(*handle));
}

TYPED_TEST(DosContract, AnEmptyFileEndsAtOnceAndForEver) {
  this->make_file("EMPTY.TXT", "");
  auto handle = this->dos().open_read("EMPTY.TXT");
  ASSERT_TRUE(handle);
  for (int read = 0; read < 3; ++read) {
    std::byte into[512];
    EXPECT_EQ(this->dos().read(*handle, into), 0u);
  }
  EXPECT_TRUE(this->dos().close(*handle));
}

TYPED_TEST(DosContract, AClosedHandleIsInvalid) {
  this->make_file("ONE.TXT", "1");
  auto handle = this->dos().open_read("ONE.TXT");
  ASSERT_TRUE(handle);
  ASSERT_TRUE(this->dos().close(*handle));

  std::byte into[1];
  auto n = this->dos().read(*handle, into);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), refusal(DosCode::invalid_handle));
  auto closed = this->dos().close(*handle);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), refusal(DosCode::invalid_handle));
}

TYPED_TEST(DosContract, FindTakesOnlyAttributesAskedFor) {
  this->make_file("NORMAL.TXT", "n");
  this->make_file("READONLY.TXT", "r", attribute::read_only);
  this->make_file(".HIDDEN", "h", attribute::hidden);
  this->make_file(".HIDDENRO", "h", attribute::hidden | attribute::read_only);

  struct Case {
    const char* name;
    std::uint8_t attributes;
    std::optional<DosCode> refused;  // empty: found under its own name
  };
  constexpr std::uint8_t everything = attribute::hidden | attribute::system | attribute::directory;
  const Case cases[] = {
      {"NORMAL.TXT", 0, {}},
      {"READONLY.TXT", 0, {}},
      {"NORMAL.TXT", everything, {}},
      {"READONLY.TXT", attribute::read_only, {}},
      {".HIDDEN", 0, DosCode::no_more_files},
      {".HIDDEN", attribute::read_only | attribute::system, DosCode::no_more_files},
      {".HIDDEN", attribute::hidden, {}},
      {".HIDDENRO", attribute::hidden, {}},
      {".HIDDENRO", 0, DosCode::no_more_files},
      {"ABSENT.TXT", 0, DosCode::no_more_files},
      {"ABSENT.TXT", everything, DosCode::no_more_files},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " attributes " + std::to_string(c.attributes));
    auto found = this->dos().find_files(c.name, c.attributes);
    if (c.refused) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), refusal(*c.refused));
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, std::vector<std::string>{c.name});
    }
  }
}

TYPED_TEST(DosContract, WildcardsAreNotSearchedFor) {
  this->make_file("A.TXT", "a");
  for (const char* name : {"*.TXT", "?.TXT", "A.*"}) {
    SCOPED_TRACE(name);
    auto found = this->dos().find_files(name, 0);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), refusal(DosCode::file_not_found));
  }
}

TYPED_TEST(DosContract, ReadOnlyFileIsRefusedAndKept) {
  this->make_file("KEEP.TXT", "kept", attribute::read_only);
  auto removed = this->dos().remove("KEEP.TXT");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), refusal(DosCode::access_denied));
  EXPECT_EQ(this->content_of("KEEP.TXT"), "kept");
  EXPECT_TRUE(this->dos().find_files("KEEP.TXT", 0));
}

TYPED_TEST(DosContract, RemovingANormalFileTakesItAway) {
  this->make_file("GONE.TXT", "gone");
  this->make_file("STAYS.TXT", "stays");
  ASSERT_TRUE(this->dos().remove("GONE.TXT"));

  auto handle = this->dos().open_read("GONE.TXT");
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error(), refusal(DosCode::file_not_found));
  auto found = this->dos().find_files("GONE.TXT", 0);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), refusal(DosCode::no_more_files));
  EXPECT_EQ(this->content_of("STAYS.TXT"), "stays");
}

TYPED_TEST(DosContract, MissingFileRemoveIsFileNotFound) {
  auto removed = this->dos().remove("ABSENT.TXT");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), refusal(DosCode::file_not_found));
}

}  // namespace
}  // namespace huskal::testing
