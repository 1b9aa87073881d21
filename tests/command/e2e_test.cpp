// Runs of the built huskal-command in fresh temporary directories: listings, redirection, external
// commands.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dosnames/dosnames.hpp"
#include "support/files.hpp"
#include "support/run.hpp"

namespace fs = std::filesystem;

namespace {

using huskal::testing::read_file;
using huskal::testing::RunOptions;
using huskal::testing::RunResult;
using huskal::testing::write_file;

const char* const interpreter = HUSKAL_COMMAND_PATH;

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      end = text.size();
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

int count_lines(const std::string& text) {
  int lines = 0;
  for (char c : text) {
    lines += c == '\n';
  }
  if (!text.empty() && text.back() != '\n') {
    ++lines;
  }
  return lines;
}

// A fresh directory for each test: work/ is the current directory of the
// runs, bin/ the only directory on PATH, out/ holds what the runs record.
class Interpreter : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(work());
    fs::create_directory(bin());
    fs::create_directory(root_ / "out");
    // The player stand-in records its arguments, one a line, and says so on
    // standard output.
    stand_in("vplay",
             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD\"\n"
             "echo played\n"
             "exit ${VPLAY_STATUS:-0}\n");
  }

  fs::path work() const { return root_ / "work"; }
  fs::path bin() const { return root_ / "bin"; }
  fs::path record() const { return root_ / "out" / "record"; }

  void stand_in(const std::string& name, const std::string& body) {
    write_file(bin() / name, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body, 0755);
  }

  // Runs the interpreter in work(): `options.argv`
  // holds the arguments after its name, `options.env` what the environment
  // holds beyond PATH (bin/ only, unless given), RECORD, TZ and LC_ALL.
  RunResult run(RunOptions options) {
    options.argv.insert(options.argv.begin(), interpreter);
    std::vector<std::string> env = {"PATH=" + bin().string(), "RECORD=" + record().string(),
                                    "TZ=UTC", "LC_ALL=C"};
    env.insert(env.end(), options.env.begin(), options.env.end());
    options.env = std::move(env);
    options.cwd = work();
    options.capture = RunOptions::Capture::files;
    // No deadline of its own: a loaded machine may take long over a big
    // listing, and a real hang is ended by the test runner's timeout.
    return huskal::testing::run(options);
  }

  RunResult run_line(const std::string& line, std::vector<std::string> extra_env = {}) {
    return run({.argv = {"/C", line}, .env = std::move(extra_env)});
  }

  huskal::testing::TempDir directory_;
  fs::path root_ = directory_.path();
};

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string trim_right(std::string text) {
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// The heading's directory line for `directory`. The names of the directories
// above it are aliases among their siblings, which other programs create and
// remove meanwhile (the temporary directory), so those parts are checked by
// their form only: as many as the path has, each a valid 8.3 name.
void expect_directory_line(const std::string& line, const fs::path& directory,
                           const std::string& last83) {
  const std::string prefix = " Directory of C:\\";
  ASSERT_TRUE(line.starts_with(prefix)) << line;
  std::vector<std::string> parts;
  std::size_t start = prefix.size();
  while (start <= line.size()) {
    std::size_t end = line.find('\\', start);
    if (end == std::string::npos) {
      end = line.size();
    }
    parts.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  const fs::path real = fs::canonical(directory);
  const auto depth = static_cast<std::size_t>(std::distance(std::next(real.begin()), real.end()));
  ASSERT_EQ(parts.size(), depth) << line;
  for (const std::string& part : parts) {
    EXPECT_TRUE(huskal::dosnames::is_valid_83(part)) << line;
  }
  EXPECT_EQ(parts.back(), last83) << line;
}

// The listing's entry lines, between the heading's blank line and the summary.
std::vector<std::string> entry_lines(const std::string& listing) {
  const std::vector<std::string> lines = crlf_lines(listing);
  std::vector<std::string> entries;
  for (std::size_t i = 4; i + 2 < lines.size(); ++i) {
    entries.push_back(lines[i]);
  }
  return entries;
}

TEST_F(Interpreter, DirIntoHoldListsHoldEmptyWithCrLfAndNoCtrlZ) {
  write_file(work() / "boom.voc", "12345");
  write_file(work() / "HOLD", "an old listing that is replaced");
  const RunResult first = run_line("DIR > HOLD");
  ASSERT_TRUE(first.exited());
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err, "");

  const std::string listing = read_file(work() / "HOLD");
  EXPECT_EQ(listing.find('\x1A'), std::string::npos);
  ASSERT_TRUE(listing.ends_with("\r\n"));
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (listing[i] == '\n') {
      EXPECT_TRUE(i > 0 && listing[i - 1] == '\r') << "bare LF at " << i;
    }
    if (listing[i] == '\r') {
      EXPECT_TRUE(i + 1 < listing.size() && listing[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  const std::vector<std::string> lines = crlf_lines(listing);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], " Volume in drive C has no label");
  EXPECT_TRUE(lines[1].starts_with(" Volume Serial Number is ")) << lines[1];
  expect_directory_line(lines[2], work(), "WORK");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4].substr(0, 18), ".            <DIR>");
  EXPECT_EQ(lines[5].substr(0, 18), "..           <DIR>");
  EXPECT_EQ(lines[6].substr(0, 27), "BOOM     VOC             5 ");
  EXPECT_EQ(lines[7].substr(0, 27), "HOLD                     0 ");
  EXPECT_EQ(lines[8], "        2 file(s)             5 bytes");
  EXPECT_TRUE(lines[9].ends_with(" bytes free"));

  // A second run over the same directory gives the same bytes, times aside
  // (HOLD is written again), free space aside (the disk is shared) and the
  // aliases of the directories above aside (checked by their form).
  const RunResult second = run_line("DIR > HOLD");
  EXPECT_EQ(second.exit_code, 0);
  std::vector<std::string> again = crlf_lines(read_file(work() / "HOLD"));
  ASSERT_EQ(again.size(), lines.size());
  expect_directory_line(again[2], work(), "WORK");
  std::vector<std::string> before = lines;
  for (auto* listing_lines : {&before, &again}) {
    (*listing_lines)[2] = "";
    for (std::size_t i = 4; i <= 7; ++i) {
      (*listing_lines)[i] = (*listing_lines)[i].substr(0, 27);
    }
    listing_lines->back() = "";
  }
  EXPECT_EQ(again, before);
}

TEST_F(Interpreter, EveryShownNameLeadsBackToItsEntry) {
  const std::vector<std::string> files = {"BOOM.VOC",
                                          "quiet.voc",
                                          "readme",
                                          "VOC",
                                          "a very long name.voc",
                                          "my file.voc",
                                          "a.b.c.voc",
                                          "a+b.voc",
                                          "x,y.voc",
                                          "s;t.voc",
                                          "e=f.voc",
                                          "[x].voc",
                                          "caf\xC3\xA9.voc",
                                          "con.voc",
                                          "prn.txt",
                                          "HELLO.VOC",
                                          "Hello.voc",
                                          std::string(251, 'a') + ".voc"};
  std::vector<std::string> all = files;
  for (int i = 1; i <= 12; ++i) {
    all.push_back("soundfile" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".voc");
  }
  for (const std::string& name : all) {
    write_file(work() / name, name);
  }
  fs::create_directory(work() / "sub");
  fs::create_directory(work() / "VOCDIR.VOC");

  const RunResult listing_run = run_line("DIR > HOLD");
  ASSERT_EQ(listing_run.exit_code, 0) << listing_run.err;
  const std::vector<std::string> lines = entry_lines(read_file(work() / "HOLD"));
  const std::vector<std::string> names = names_in(work());
  // All files, HOLD, the two directories, . and ..
  ASSERT_EQ(lines.size(), all.size() + 1 + 2 + 2);

  std::set<std::string> shown;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    ASSERT_GE(line.size(), 43u);
    EXPECT_EQ(line[8], ' ');
    const std::string base = trim_right(line.substr(0, 8));
    const std::string ext = trim_right(line.substr(9, 3));
    if (base == "." || base == "..") {
      continue;
    }
    const std::string name83 = ext.empty() ? base : base + "." + ext;
    EXPECT_TRUE(huskal::dosnames::is_valid_83(name83));
    EXPECT_TRUE(shown.insert(name83).second);
    const auto index = huskal::dosnames::find_long_name(names, name83);
    ASSERT_TRUE(index.has_value());
    const fs::path entry = work() / names[*index];
    if (line.substr(13, 5) == "<DIR>") {
      EXPECT_TRUE(fs::is_directory(entry));
    } else {
      ASSERT_TRUE(fs::is_regular_file(entry));
      std::string size = line.substr(12, 14);
      std::erase(size, ' ');
      std::erase(size, ',');
      // HOLD was emptied before the listing and holds the listing since.
      EXPECT_EQ(size, name83 == "HOLD" ? "0" : std::to_string(fs::file_size(entry)));
    }
  }
  EXPECT_TRUE(shown.count("AAAAAA~1.VOC"));
  EXPECT_TRUE(shown.count("SOUND~12.VOC"));
  EXPECT_TRUE(shown.count("CON~1.VOC"));
}

TEST_F(Interpreter, ShowsFilesAndDirectoriesThroughLinksOnly) {
  write_file(work() / "real.voc", "abc");
  fs::create_directory(work() / "dir");
  fs::create_symlink("real.voc", work() / "link.voc");
  fs::create_directory_symlink("dir", work() / "dirlink");
  fs::create_symlink("missing", work() / "dangling.voc");
  ASSERT_EQ(mkfifo((work() / "pipe.voc").c_str(), 0644), 0);
  write_file(work() / ".hidden.voc", "");

  const RunResult r = run_line("DIR /B");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "DIR\r\nDIRLINK\r\nLINK.VOC\r\nREAL.VOC\r\n");
}

TEST_F(Interpreter, PatternsAndPaths) {
  fs::create_directory(work() / "sounds");
  write_file(work() / "sounds" / "bells.voc", "1");
  write_file(work() / "sounds" / "bells.wav", "22");
  write_file(work() / "top.voc", "333");
  const std::pair<const char*, const char*> cases[] = {
      {"DIR *.VOC /B", "TOP.VOC\r\n"},
      {"dir sounds /b", "BELLS.VOC\r\nBELLS.WAV\r\n"},
      {"DIR SOUNDS\\*.WAV /B", "BELLS.WAV\r\n"},
      {"DIR C:SOUNDS\\BELLS /B", "BELLS.VOC\r\nBELLS.WAV\r\n"},
      {"DIR SOUNDS\\..\\T* /B", "TOP.VOC\r\n"},
      {"DIR *.MID /B", "File not found\r\n"},
  };
  for (const auto& [line, out] : cases) {
    SCOPED_TRACE(line);
    const RunResult r = run_line(line);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.exit_code, std::string(out) == "File not found\r\n" ? 1 : 0);
  }
  const RunResult heading = run_line("DIR SOUNDS");
  EXPECT_NE(heading.out.find("\\WORK\\SOUNDS\r\n"), std::string::npos) << heading.out;
  const RunResult missing = run_line("DIR NOWHERE\\*.*");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Path not found\n");
}

// Every entry of a directory tree as lstat and the bytes show it: kind and
// permissions, link count, contents or link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st{};
    if (lstat(entry.path().c_str(), &st) != 0) {
      continue;
    }
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_nlink) + " ";
    if (S_ISREG(st.st_mode)) {
      what += read_file(entry.path());
    } else if (S_ISLNK(st.st_mode)) {
      what += fs::read_symlink(entry.path()).string();
    }
    entries[fs::relative(entry.path(), root).string()] = what;
  }
  return entries;
}

TEST_F(Interpreter, RefusedRedirectionsRunNothingAndChangeNoName) {
  const fs::path outside = root_ / "outside";
  fs::create_directory(outside);
  write_file(outside / "precious", "keep");
  write_file(outside / "single", "keep");
  write_file(work() / "elsewhere", "keep");
  fs::create_symlink("elsewhere", work() / "link");
  fs::create_hard_link(outside / "precious", work() / "twin");
  fs::create_hard_link(work() / "elsewhere", work() / "sibling");
  ASSERT_EQ(mkfifo((work() / "fifo").c_str(), 0644), 0);
  fs::create_directory(work() / "folder");
  write_file(work() / "locked", "keep", 0444);
  // A folder that is a link, here and further down: nothing is written
  // through it, whatever the last part of the name.
  fs::create_directory_symlink(outside, work() / "lnkdir");
  fs::create_directory_symlink("../../outside", work() / "folder" / "down");
  std::string absolute = "C:" + (work() / "lnkdir" / "v").string();
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  const auto work_before = snapshot(work());
  const auto outside_before = snapshot(outside);
  for (const std::string target :
       {"link", "twin", "sibling", "fifo", "folder", "locked", "PRN", "LPT1.TXT", "lnkdir\\v",
        "lnkdir\\single", "folder\\down\\v", "folder\\..\\lnkdir\\v", absolute.c_str()}) {
    for (const char* redirection : {" > ", " >> "}) {
      SCOPED_TRACE(std::string(redirection) + target);
      const RunResult r = run_line(std::string("VPLAY X") + redirection + target);
      ASSERT_TRUE(r.exited());
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, std::string("Access denied - ") + target + "\n");
      EXPECT_FALSE(fs::exists(record()));
      EXPECT_EQ(snapshot(work()), work_before);
      EXPECT_EQ(snapshot(outside), outside_before);
    }
  }
}

// Another user's file that this user may not write is read-only, though its
// owner may write it: refused as such, before anything is written.
TEST_F(Interpreter, AnotherUsersFileIsReadOnly) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can run the interpreter as another user";
  }
  constexpr uid_t nobody = 65534;
  fs::permissions(root_, fs::perms(0755));
  fs::permissions(work(), fs::perms(0777));
  if (run({.argv = {"/C"}, .as_user = nobody}).exit_code == 127) {
    GTEST_SKIP() << "the built interpreter is out of that user's reach";
  }
  write_file(work() / "HOLD", "root's own", 0644);
  for (const char* line : {"DIR > HOLD", "DIR >> HOLD"}) {
    SCOPED_TRACE(line);
    const RunResult r = run({.argv = {"/C", line}, .as_user = nobody});
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Access denied - HOLD\n");
    EXPECT_EQ(read_file(work() / "HOLD"), "root's own");
  }
  // A new file in the same directory is this user's own to write.
  EXPECT_EQ(run({.argv = {"/C", "DIR /B > MINE"}, .as_user = nobody}).exit_code, 0);
  EXPECT_EQ(read_file(work() / "MINE"), "HOLD\r\nMINE\r\n");
}

TEST_F(Interpreter, RedirectionOfOutputAndInput) {
  write_file(work() / "out", "a much longer earlier content\n");
  EXPECT_EQ(run_line("VPLAY X > out").exit_code, 0);
  EXPECT_EQ(read_file(work() / "out"), "played\n");

  write_file(work() / "log", "earlier\n");
  EXPECT_EQ(run_line("VPLAY X>>log").exit_code, 0);
  EXPECT_EQ(read_file(work() / "log"), "earlier\nplayed\n");

  // The program gets the file as a plain blocking descriptor, appending for
  // >>; it writes the flags of that descriptor into the file itself.
  stand_in("flags", "exec sed -n 's/^flags:[[:space:]]*//p' /proc/self/fdinfo/1\n");
  for (const auto& [line, append] :
       {std::pair{"FLAGS > new", false}, std::pair{"FLAGS >> log", true}}) {
    SCOPED_TRACE(line);
    ASSERT_EQ(run_line(line).exit_code, 0);
    const std::string text = read_file(work() / (append ? "log" : "new"));
    const unsigned long flags =
        std::stoul(text.substr(text.rfind('\n', text.size() - 2) + 1), nullptr, 8);
    EXPECT_EQ(flags & O_NONBLOCK, 0u);
    EXPECT_EQ((flags & O_APPEND) != 0, append);
  }

  const RunResult discarded = run_line("VPLAY X > NUL");
  EXPECT_EQ(discarded.exit_code, 0);
  EXPECT_EQ(discarded.out, "");
  EXPECT_FALSE(fs::exists(work() / "NUL"));
  EXPECT_EQ(run_line("VPLAY X > con").out, "played\n");

  stand_in("show", "exec /bin/cat\n");
  write_file(work() / "in", "from a file\n");
  EXPECT_EQ(run_line("SHOW < in").out, "from a file\n");
  EXPECT_EQ(run_line("SHOW < NUL").out, "");
  const RunResult no_input = run_line("SHOW < absent > made");
  EXPECT_EQ(no_input.exit_code, 1);
  EXPECT_EQ(count_lines(no_input.err), 1);
  EXPECT_FALSE(fs::exists(work() / "made"));

  // A folder on the way that is a real one is gone through.
  fs::create_directory(work() / "sub");
  EXPECT_EQ(run_line("VPLAY X > sub\\..\\sub\\out").exit_code, 0);
  EXPECT_EQ(read_file(work() / "sub" / "out"), "played\n");

  EXPECT_EQ(run_line("> empty").exit_code, 0);
  EXPECT_TRUE(fs::is_regular_file(work() / "empty"));
}

TEST_F(Interpreter, ExternalCommandFoundOnPathWithItsArguments) {
  const RunResult r = run_line("VPLAY BOOM    ");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(record()), "BOOM\n");

  EXPECT_EQ(run_line("VPLAY BOOM", {"VPLAY_STATUS=7"}).exit_code, 7);

  // Words as given on the command line, never seen by a shell.
  EXPECT_EQ(run_line("vplay $(touch made1) `touch made2` ;touch made3 &x").exit_code, 0);
  EXPECT_EQ(read_file(record()), "$(touch\nmade1)\n`touch\nmade2`\n;touch\nmade3\n&x\n");
  for (const char* made : {"made1", "made2", "made3"}) {
    EXPECT_FALSE(fs::exists(work() / made));
  }

  const RunResult piped = run_line("VPLAY A|B");
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_EQ(count_lines(piped.err), 1);

  fs::remove(record());
  EXPECT_EQ(run_line("VPLAY BO>OM").exit_code, 0);
  EXPECT_EQ(read_file(record()), "BO\n");
  EXPECT_EQ(read_file(work() / "OM"), "played\n");

  EXPECT_EQ(run({.argv = {"/C", "VPLAY", "ONE", "TWO"}}).exit_code, 0);
  EXPECT_EQ(read_file(record()), "ONE\nTWO\n");
}

TEST_F(Interpreter, NeverRunsAProgramFromTheCurrentDirectory) {
  fs::remove(bin() / "vplay");
  write_file(work() / "vplay", "#!/bin/sh\necho ran > \"$RECORD\"\n", 0755);
  for (const std::string& path :
       {std::string(""), std::string("."), ":" + bin().string() + ":", "./:" + bin().string()}) {
    SCOPED_TRACE("PATH=" + path);
    const RunResult r = run_line("VPLAY BOOM", {"PATH=" + path});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Bad command or file name\n");
    EXPECT_FALSE(fs::exists(record()));
  }
  const RunResult unknown = run_line("NOSUCHTHING");
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "Bad command or file name\n");
}

TEST_F(Interpreter, BreakSignalsAreTheChildsToHandle) {
  // Started the way the picker starts it, with both signals ignored.
  stand_in("sigs", "grep SigIgn /proc/$$/status > \"$RECORD\"\n");
  ASSERT_EQ(run({.argv = {"/C", "SIGS"}, .ignore_break = true}).exit_code, 0);
  const std::string ignored = read_file(record());
  ASSERT_TRUE(ignored.starts_with("SigIgn:")) << ignored;
  const unsigned long long mask = std::stoull(ignored.substr(7), nullptr, 16);
  EXPECT_EQ(mask & ((1u << (SIGINT - 1)) | (1u << (SIGQUIT - 1))), 0u);

  // Ctrl-C reaches the whole foreground group: the interpreter outlives it and reports the child's
  // end.
  stand_in("interrupt", "kill -INT $PPID\nsleep 0.1\nexit 3\n");
  const RunResult outlived = run_line("INTERRUPT");
  EXPECT_TRUE(outlived.exited());
  EXPECT_EQ(outlived.exit_code, 3);
  stand_in("stopped", "kill -INT $$\nsleep 5\n");
  EXPECT_EQ(run_line("STOPPED").exit_code, 128 + SIGINT);
}

// Under a file-size limit a listing that cannot be written is a write
// error, as on a full disk, never the end by SIGXFSZ; a program the
// interpreter starts gets SIGXFSZ back at its default.
TEST_F(Interpreter, AFileSizeLimitIsAWriteError) {
  stand_in("sigs", "grep SigIgn /proc/$$/status > /dev/stdout\n");
  struct Case {
    const char* line;
    int exit_code;
    const char* err;
  };
  const Case cases[] = {
      {"DIR > HOLD", 1, "Write error\n"},
      {"DIR >> HOLD", 1, "Write error\n"},
      {"SIGS", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove(work() / "HOLD");
    // Caught through pipes: a file of the test's would meet the limit too.
    const RunResult r = huskal::testing::run(
        {.argv = {"/bin/sh", "-c", "ulimit -f 0 && exec \"$0\" /C \"$1\"", interpreter, c.line},
         .env = {"PATH=" + bin().string(), "LC_ALL=C"},
         .cwd = work()});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    if (c.exit_code != 0) {
      EXPECT_EQ(read_file(work() / "HOLD"), "");
    } else {
      ASSERT_TRUE(r.out.starts_with("SigIgn:")) << r.out;
      const unsigned long long mask = std::stoull(r.out.substr(7), nullptr, 16);
      EXPECT_EQ(mask & (1u << (SIGXFSZ - 1)), 0u);
    }
  }
}

// SIGTERM or SIGHUP to the interpreter reaches the program it waits for; once
// that has ended, the interpreter ends as the signal says.
TEST_F(Interpreter, TerminationSignalsArePassedOnToTheProgram) {
  stand_in("linger",
           "trap 'echo TERM >> \"$RECORD\"; exit 0' TERM\n"
           "trap 'echo HUP >> \"$RECORD\"; exit 0' HUP\n"
           "echo ready >> \"$RECORD\"\n"
           "i=0; while [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n");
  for (const auto& [signal_number, name] : {std::pair{SIGTERM, "TERM"}, std::pair{SIGHUP, "HUP"}}) {
    SCOPED_TRACE(name);
    fs::remove(record());
    const RunResult r =
        run({.argv = {"/C", "LINGER"}, .while_running = [&](pid_t pid) {
               for (int i = 0; i < 1000 && !read_file(record()).starts_with("ready"); ++i) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
               }
               kill(pid, signal_number);
             }});
    EXPECT_FALSE(r.exited());
    EXPECT_EQ(r.signal, signal_number);
    EXPECT_EQ(read_file(record()), std::string("ready\n") + name + "\n");
  }
}

// A closed standard descriptor is taken by nothing the interpreter opens, so
// no message of its own ends up in a redirection's file.
TEST_F(Interpreter, ClosedStandardDescriptorsTakeNoFile) {
  const RunResult r = run({.argv = {"/C", "DIR NOWHERE\\*.* > HOLD"}, .closed = {2}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_file(work() / "HOLD"), "");
  const RunResult all_closed = run({.argv = {"/C", "DIR /B > HOLD"}, .closed = {0, 1, 2}});
  EXPECT_EQ(all_closed.exit_code, 0);
  EXPECT_EQ(read_file(work() / "HOLD"), "HOLD\r\n");
}

// Memory running out at any point of a long listing ends the interpreter with
// its one line and status 1, never an abort. The limits tried lie between the
// least the program starts with and the least the listing is made with.
TEST_F(Interpreter, OutOfMemoryIsOneLineNeverAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than any limit here leaves";
#endif
  for (int i = 0; i < 20'000; ++i) {
    const std::string name =
        (work() / (std::string(100, 'n') + std::to_string(i) + ".voc")).string();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  const auto least_limit = [&](const char* line, rlim_t low, rlim_t high) {
    while (high - low > 64 * 1024) {
      const rlim_t middle = low + (high - low) / 2;
      const RunResult r = run({.argv = {"/C", line}, .address_space_bytes = middle});
      (r.exited() && r.exit_code == 0 ? high : low) = middle;
    }
    return high;
  };
  const rlim_t starts = least_limit("", 1 << 20, rlim_t{1} << 32);
  const rlim_t lists = least_limit("DIR > HOLD", starts, rlim_t{1} << 32);
  ASSERT_LT(starts, lists);

  int ran_out = 0;
  constexpr int points = 24;
  for (int i = 0; i < points; ++i) {
    const rlim_t limit = starts + (lists - starts) * static_cast<rlim_t>(i) / points;
    SCOPED_TRACE(::testing::Message() << "limit " << limit << " bytes");
    const RunResult r = run({.argv = {"/C", "DIR > HOLD"}, .address_space_bytes = limit});
    ASSERT_TRUE(r.exited());
    if (r.exit_code == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "Insufficient memory\n");
      ++ran_out;
    }
  }
  EXPECT_GT(ran_out, 0);
}

TEST_F(Interpreter, UsageAndHelp) {
  const RunResult bare = run({.argv = {}});
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_TRUE(bare.err.starts_with("Usage: huskal-command /C")) << bare.err;
  EXPECT_EQ(run({.argv = {"DIR"}}).exit_code, 1);
  for (const char* help : {"/?", "--help"}) {
    const RunResult r = run({.argv = {help}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: huskal-command /C")) << r.out;
  }
  EXPECT_EQ(run({.argv = {"/c", "dir", "/b"}}).exit_code,
            1);  // an empty directory: File not found
  EXPECT_EQ(run({.argv = {"/C"}}).exit_code, 0);
}

// What the interpreter itself writes on standard output is checked, as a
// tool's output must be: a lost text is a write error, exit status 1, also
// when standard output was closed at the start. Output that a program it
// runs writes is that program's to check.
TEST_F(Interpreter, OutputThatCannotBeDeliveredIsAWriteError) {
  write_file(work() / "x.voc", "x");
  stand_in("quiet", "exit 0\n");
  using Output = RunOptions::Output;
  struct Case {
    std::vector<std::string> argv;
    bool closed;  // standard output closed, else /dev/full
    int exit_code;
    const char* err;
  };
  const Case cases[] = {
      {{"--help"}, false, 1, "Write error\n"},
      {{"/?"}, false, 1, "Write error\n"},
      {{"--version"}, false, 1, "Write error\n"},
      {{"/C", "DIR"}, false, 1, "Write error\n"},
      {{"/C", "DIR /B X.VOC > CON"}, false, 1, "Write error\n"},
      {{"--help"}, true, 1, "Write error\n"},
      {{"/C", "DIR /B"}, true, 1, "Write error\n"},
      {{"/C", "DIR /B > CON"}, true, 1, "Write error\n"},
      {{"/C", "DIR /B > HOLD"}, true, 0, ""},
      {{"/C", "QUIET"}, false, 0, ""},
      {{"/C", "QUIET"}, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv) + (c.closed ? ", closed" : ", full"));
    RunOptions options{.argv = c.argv};
    if (c.closed) {
      options.output = Output::closed;
    } else {
      options.stdout_file = "/dev/full";
    }
    const RunResult r = run(options);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Interpreter, BadInputGivesACodeAndAtMostOneLine) {
  std::string binary;
  for (int byte = 1; byte < 256; ++byte) {
    binary += static_cast<char>(byte);
  }
  const std::vector<std::string> lines = {
      "",
      "   ",
      std::string(10'000, 'x'),
      "DIR " + std::string(10'000, '*'),
      "DIR >",
      ">>",
      "<",
      "> >",
      "DIR < nothere",
      "DIR /Z",
      "DIR A B",
      binary,
      binary.substr(0, 120),
      "\x01\x02\x7F\xFF",
      "DIR " + std::string(300, 'a'),
      "VPLAY > " + std::string(300, 'a'),
      std::string(5000, '>'),
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 40));
    const RunResult r = run_line(line);
    ASSERT_TRUE(r.exited());
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code;
    EXPECT_LE(count_lines(r.err), 1) << r.err;
  }
}

TEST_F(Interpreter, UnreadableDirectoryGivesOneLine) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root reads every directory";
  }
  fs::create_directory(work() / "closed");
  fs::permissions(work() / "closed", fs::perms::none);
  const RunResult r = run_line("DIR CLOSED");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Access denied\n");
}

TEST_F(Interpreter, ListsAHundredThousandEntries) {
  constexpr int count = 100'000;
  for (int i = 0; i < count; ++i) {
    const std::string name = (work() / ("take number " + std::to_string(i) + ".voc")).string();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  const RunResult r = run_line("DIR > HOLD");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = entry_lines(read_file(work() / "HOLD"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count + 1 + 2));
  std::set<std::string> names;
  for (const std::string& line : lines) {
    names.insert(line.substr(0, 12));
  }
  EXPECT_EQ(names.size(), lines.size());
  EXPECT_TRUE(names.count("TA~99999 VOC"));
}

}  // namespace
