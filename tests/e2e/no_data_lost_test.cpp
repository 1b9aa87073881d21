// No data lost: whatever a directory holds, a run of huskal changes nothing but a regular "HOLD".
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "support/files.hpp"
#include "support/run.hpp"

namespace huskal::testing {
namespace {

namespace fs = std::filesystem;

// What a directory tree holds, entry by entry, without following links.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& root) {
  Snapshot entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) {
      continue;
    }
    std::string what = std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode)) {
      what += read_file(it->path());
    }
    if (S_ISLNK(st.st_mode)) {
      what += fs::read_symlink(it->path()).string();
    }
    entries[fs::relative(it->path(), root).string()] = what;
  }
  return entries;
}

enum class Hold {
  none,
  regular,
  read_only,
  link_to_outside,
  hard_link_to_outside,
  link_to_device,
  foreign,  // another user's, mode 0644: the run is not its owner's
  fifo,
  directory,
  dangling_link
};

// The run as another user, as root only can start it, and only where that
// user can reach the built program.
constexpr const char* nobody = "65534";

std::vector<std::string> as_nobody(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/usr/bin/setpriv", std::string("--reuid=") + nobody,
                             std::string("--regid=") + nobody, "--clear-groups"});
  return argv;
}

bool can_run_as_nobody() {
  return geteuid() == 0 &&
         run({.argv = as_nobody({"/usr/bin/test", "-x", HUSKAL_BIN}), .cwd = "/"}).exit_code == 0;
}

TEST(NoDataLost, OnlyARegularHoldIsEverChanged) {
  std::mt19937 random(20261220);
  const char* bases[] = {"boom",   "Bells", "a long name", "x",        "notes",    "VOC",    "con",
                         "tune.1", "été",   "semi;colon",  "HOLD.VOC", "hold.txt", ".hidden"};
  const char* exts[] = {".voc", ".VOC", ".txt", "", ".wav", ".vo"};
  int runs = 0;
  const bool foreign_runs = can_run_as_nobody();
  for (Hold hold : {Hold::none, Hold::regular, Hold::read_only, Hold::link_to_outside,
                    Hold::hard_link_to_outside, Hold::link_to_device, Hold::foreign, Hold::fifo,
                    Hold::directory, Hold::dangling_link}) {
    if (hold == Hold::foreign && !foreign_runs) {
      std::cout << "no run as another user: not root, or the build is out of its reach\n";
      continue;
    }
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(::testing::Message() << "hold kind " << int(hold) << " round " << round);
      TempDir outside;
      TempDir dir;
      TempDir tools;
      write_file(tools / "vplay", "#!/bin/sh\nexit 0\n", 0755);
      write_file(outside / "precious", "keep me\r\nBOOM     VOC\r\n");

      const int files = 1 + static_cast<int>(random() % 20);
      for (int i = 0; i < files; ++i) {
        const std::string name = std::string(bases[random() % std::size(bases)]) +
                                 std::to_string(i) + exts[random() % std::size(exts)];
        write_file(dir / name, std::string(random() % 300, static_cast<char>('a' + i % 26)),
                   random() % 4 == 0 ? 0444 : 0644);
      }
      fs::create_directory(dir / "SUB.VOC");
      write_file(dir / "SUB.VOC/inner.voc", "inner");
      switch (hold) {
        case Hold::none: break;
        case Hold::regular: write_file(dir / "HOLD", "old listing"); break;
        case Hold::read_only: write_file(dir / "HOLD", "old listing", 0444); break;
        case Hold::link_to_outside: fs::create_symlink(outside / "precious", dir / "HOLD"); break;
        case Hold::hard_link_to_outside:
          fs::create_hard_link(outside / "precious", dir / "HOLD");
          break;
        case Hold::link_to_device: fs::create_symlink("/dev/zero", dir / "HOLD"); break;
        case Hold::foreign:
          write_file(dir / "HOLD", "old listing", 0644);
          fs::permissions(dir.path(), fs::perms::all);
          fs::permissions(tools.path(), fs::perms(0755));
          break;
        case Hold::fifo: ASSERT_EQ(mkfifo((dir / "HOLD").c_str(), 0644), 0); break;
        case Hold::directory: fs::create_directory(dir / "HOLD"); break;
        case Hold::dangling_link: fs::create_symlink(outside / "missing", dir / "HOLD"); break;
      }

      const Snapshot before = snapshot(dir.path());
      const Snapshot outside_before = snapshot(outside.path());
      const RunResult result =
          run({.argv = hold == Hold::foreign ? as_nobody({HUSKAL_BIN})
                                             : std::vector<std::string>{HUSKAL_BIN},
               .env = {"PATH=" + tools.path() + ":/usr/bin:/bin", "TZ=UTC"},
               .cwd = dir.path()});
      ++runs;
      EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 255) << result.exit_code;
      EXPECT_EQ(result.signal, 0);

      Snapshot after = snapshot(dir.path());
      Snapshot expected = before;
      // A regular, writable HOLD is the listing's own: it may be replaced
      // and deleted. Anything else under that name must stay as it was.
      if (hold == Hold::none || hold == Hold::regular) {
        expected.erase("HOLD");
        after.erase("HOLD");
      }
      // A second name of another file is never written through; the run may
      // remove the name once it has read the file.
      if (hold == Hold::hard_link_to_outside && !after.contains("HOLD")) {
        expected.erase("HOLD");
      }
      EXPECT_EQ(after, expected);
      EXPECT_EQ(snapshot(outside.path()), outside_before);
    }
  }
  std::cout << "no data lost: " << runs << " runs\n";
}

}  // namespace
}  // namespace huskal::testing
