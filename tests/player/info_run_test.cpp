// Runs of the built vplay --info: durations that agree with what plays, and
// the JSON document as Python's own parser reads it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/player/harness.hpp"
#include "tests/player/marked_sound.hpp"
#include "tests/player/nested_repeats.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Codec;
using vocwrite::VocWriter;

// Three seconds at 10 000 Hz in thirty blocks of 0.1 s, whose durations add
// up to a hair below 3 in floating point.
Bytes three_seconds() {
  VocWriter file;
  // Rate byte 156 stands for 1,000,000 / (256 - 156) = 10,000 Hz, so 1000 one-byte samples last
  // 0.1 s. This is the first of the thirty blocks, which is why the loop starts at 1; the
  // continuations take their rate from it.
  file.sound_data(156, Codec::pcm_u8, Bytes(1000, 0x90));
  for (int i = 1; i < 30; ++i) {
    file.continuation(Bytes(1000, 0x90));
  }
  return file.terminator().bytes();
}

// Reads vplay's JSON with Python's json module and prints `expression` of it.
RunResult python_reads(const TempDir& dir, const std::string& json_file,
                       const std::string& script) {
  // The script is appended to the same Python program, so it can use `d` straight away and must
  // start at the left margin. With -c, argv[1] is the first argument after the program text, and a
  // relative `json_file` is found because Python runs in the test's directory.
  return run_program(
      {"python3", "-c", "import json, sys\nd = json.load(open(sys.argv[1]))\n" + script, json_file},
      dir.path());
}

TEST(VplayInfo, AThreeSecondFileIsThreeSecondsEverywhere) {
  TempDir dir;
  write_file(dir / "three.voc", three_seconds());

  const RunResult table = run_program({VPLAY_PATH, "--info", "three"}, dir.path());
  EXPECT_EQ(table.exit_code, 0) << table.err;
  // Both figures have to be rounded. Cutting off the digits of a sum just under 3 would show
  // 0:02.9 on the clock beside 3.000 s.
  EXPECT_TRUE(table.out.ends_with("\ntotal 3.000 s (0:03.0)\n")) << table.out;

  const RunResult json = run_program({VPLAY_PATH, "--info", "--json", "three"}, dir.path());
  EXPECT_EQ(json.exit_code, 0) << json.err;
  write_file(dir / "three.json", std::vector<std::uint8_t>(json.out.begin(), json.out.end()));
  // Python prints the shortest digits that read back as the same number, so "3.0" appears only if
  // the document's figure is exactly 3. A raw 2.9999999999999996 would be printed in full.
  const RunResult read = python_reads(dir, "three.json",
                                      "t = d['totals']\n"
                                      "print(t['seconds'], t['clock'])");
  EXPECT_EQ(read.out, "3.0 0:03.0\n") << read.err;

  // The line vplay leaves when the sound is written out ends the same.
  const RunResult exported = run_program({VPLAY_PATH, "-o", "out.wav", "three"}, dir.path());
  EXPECT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_NE(exported.err.find("0:03.0"), std::string::npos) << exported.err;
}

TEST(VplayInfo, TheJsonDocumentGivesTheTablesFacts) {
  TempDir dir;
  // The offsets expected below follow from these blocks: a 26-byte file header, then 4 bytes of
  // block header before each body. The text is 5 letters and a NUL, so the marker is at 26 + 4 + 6
  // = 36, the repeat start at 42, the sound at 48, the repeat end at 48 + 4 + 1002 = 1054, the
  // silence at 1058 and the unknown block at 1065.
  write_file(dir / "in.voc", VocWriter()
                                 .text("hello")
                                 .marker(42)
                                 .repeat_start(2)
                                 .sound_data(156, Codec::pcm_u8, Bytes(1000, 0x90))
                                 .repeat_end()
                                 .silence(9999, 156)
                                 .block(0xA8, {1, 2, 3})
                                 .terminator()
                                 .bytes());
  const RunResult run = run_program({VPLAY_PATH, "--info", "--json", "in"}, dir.path());
  // An unknown block is worth a warning on standard error but is no failure, so the exit status
  // stays 0.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "vplay: in: offset 1065: block type 168 unknown; skipped\n");
  write_file(dir / "in.json", std::vector<std::uint8_t>(run.out.begin(), run.out.end()));
  // b.get() prints None for a key the block does not have, so each row also shows which facts do
  // not apply to its type.
  const RunResult read =
      python_reads(dir, "in.json",
                   "h = d['header']\n"
                   "print(d['name'], h['version'], h['check_word_valid'], d['error'])\n"
                   "for b in d['blocks']:\n"
                   "  print(b['offset'], b['type'], b['type_name'], b['length'],\n"
                   "        b.get('codec_name'), b.get('frames'), b.get('seconds'),\n"
                   "        b.get('marker'), b.get('text'), b.get('passes'),\n"
                   "        [w['kind'] for w in b['warnings']], sep='|')\n"
                   "t = d['totals']\n"
                   "print(t['frames'], t['seconds'], t['clock'], t['rate_hz'], t['channels'],\n"
                   "      t['endless'], d['warnings'])");
  // The file stores both counts one low: repeat count 2 means 3 passes, and silence 9999 means
  // 10000 frames. The totals take in the passes: 3 * 1000 + 10000 = 13000 frames, or 1.3 s. The
  // warning is held by the block at 1065, so the document's own list, the last one printed, is
  // empty.
  EXPECT_EQ(read.out,
            "in 1.10 True None\n"
            "26|5|text|6|None|None|None|None|hello|None|[]\n"
            "36|4|marker|2|None|None|None|42|None|None|[]\n"
            "42|6|repeat start|2|None|None|None|None|None|3|[]\n"
            "48|1|sound|1002|8-bit PCM|1000|0.1|None|None|None|[]\n"
            "1054|7|repeat end|0|None|None|None|None|None|None|[]\n"
            "1058|3|silence|3|silence|10000|1.0|None|None|None|[]\n"
            "1065|168|unknown|3|None|None|None|None|None|None|['unknown_block']\n"
            "13000 1.3 0:01.3 10000 1 False []\n")
      << read.err << run.out;

  // The table numbers the unknown type as the warning and the document do.
  const RunResult table = run_program({VPLAY_PATH, "--info", "in"}, dir.path());
  EXPECT_NE(table.out.find("      1065  168 unknown"), std::string::npos) << table.out;
}

TEST(VplayInfo, ListsTheHeaderAndEveryBlock) {
  TempDir dir;
  write_file(dir / "in.voc", VocWriter()
                                 .text("hello")
                                 .marker(42)
                                 .repeat_start(2)
                                 .sound_data(156, Codec::pcm_u8, Bytes(1000, 0x90))
                                 .repeat_end()
                                 .silence(9999, 156)
                                 .terminator()
                                 .bytes());
  const RunResult run = run_program({VPLAY_PATH, "--info", "in"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string& out = run.out;
  // rfind with position 0 can match only at the very start, so this demands that the output begins
  // with the header line.
  EXPECT_EQ(out.rfind("in: VOC version 1.10, check word valid", 0), 0u) << out;
  // These are looked for one by one, wherever they stand, so the widths of the columns can change
  // without breaking the test. The total is three passes of 0.1 s and 1 s of silence.
  for (const char* part :
       {"5 text", "\"hello\"", "4 marker", "42", "6 repeat start", "3 times", "1 sound", "10000.0",
        "8-bit PCM", "0.100 s", "7 repeat end", "3 silence", "1.000 s", "total 1.300 s"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  }
  EXPECT_EQ(out.back(), '\n');
}

// JSON Lines: one object a line for each file named, in order, those that
// could not be opened included, so a script keeps count.
TEST(VplayInfo, JsonLinesHoldEveryFileNamedInOrder) {
  TempDir dir;
  write_file(dir / "one.voc", three_seconds());
  write_file(dir / "two.voc", three_seconds());
  write_file(dir / "locked.voc", three_seconds());
  ASSERT_EQ(::chmod((dir / "locked.voc").c_str(), 0), 0);
  // Mode 0 does not keep root from reading the file, so the row expected for locked.voc depends on
  // who runs the test.
  const bool root = ::geteuid() == 0;
  const RunResult run = run_program(
      {VPLAY_PATH, "--info", "--json", "one", "gone.voc", "locked.voc", "two"}, dir.path());
  // One file that fails makes the status 1, yet the files after it are still described.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("vplay: gone.voc: no such sound file\n"), std::string::npos) << run.err;
  write_file(dir / "all.json", std::vector<std::uint8_t>(run.out.begin(), run.out.end()));
  // Each line is parsed by itself, so an object spread over two lines would fail here. `e and
  // (...)` and the same form for the totals print None where the document has null, instead of
  // raising an error on it.
  const RunResult read =
      run_program({"python3", "-c",
                   "import json, sys\n"
                   "for line in open(sys.argv[1]):\n"
                   "  d = json.loads(line)\n"
                   "  e = d['error']\n"
                   "  print(d['name'], d['path'], e and (e['offset'], e['kind'], e['text']),\n"
                   "        d['totals'] and d['totals']['clock'], d['blocks'] == [], sep='|')",
                   "all.json"},
                  dir.path());
  // A file that was not found has no path, while one that was found but could not be read keeps
  // its path. Both have null totals and an empty block list, which is the True at the end of the
  // row.
  EXPECT_EQ(read.out, std::string("one|./one.voc|None|0:03.0|False\n"
                                  "gone.voc|None|(None, 'not_found', 'no such sound file')|None|"
                                  "True\n") +
                          (root ? "locked.voc|locked.voc|None|0:03.0|False\n"
                                : "locked.voc|locked.voc|(None, 'unreadable', "
                                  "'permission denied')|None|True\n") +
                          "two|./two.voc|None|0:03.0|False\n")
      << read.err << run.out;
}

TEST(VplayInfo, NestedLongRepeatsAreDescribedAtOnce) {
  for (const int depth : {2, 16}) {
    SCOPED_TRACE(std::to_string(depth) + " nested repeats");
    TempDir dir;
    write_file(dir / "deep.voc", nested_repeats(depth));
    const RunResult run = run_program(bounded({VPLAY_PATH, "--info", "deep"}), dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The newline in front ties the match to the start of a line. The nesting is deep but finite,
    // so the total must not be called endless.
    EXPECT_NE(run.out.find("\ntotal "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("endless"), std::string::npos) << run.out;
  }
}

TEST(VplayInfo, ListsTheCuePointsLoopsAndCommentOfAWrittenFile) {
  TempDir dir;
  write_file(dir.path() + "/marked.voc", marked(true));
  // These two exports have to succeed before --info has anything to read, hence ASSERT. The WAV
  // file is written with --keep-loops and the FLAC file without it, and that makes the difference
  // in length below.
  ASSERT_EQ(
      run_program({VPLAY_PATH, "-q", "--keep-loops", "-o", "out.wav", "marked.voc"}, dir.path())
          .exit_code,
      0);
  ASSERT_EQ(run_program({VPLAY_PATH, "-q", "-o", "out.flac", "marked.voc"}, dir.path()).exit_code,
            0);
  const RunResult info = run_program({VPLAY_PATH, "--info", "out.wav", "out.flac"}, dir.path());
  EXPECT_EQ(info.exit_code, 0) << info.err;
  // The WAV file holds the looped stretch once and lists it as a loop: 1800 frames. The FLAC file
  // has it played out: frames 1000 to 1500 twice more, 1800 + 2 * 500 = 2800. Labels and comments
  // are shown with the escape byte as ^[ and bytes outside ASCII as \x and two hex digits, so no
  // raw control byte reaches the terminal.
  EXPECT_EQ(info.out,
            "out.wav: WAV (Microsoft), Unsigned 8 bit PCM, 10000 Hz, mono, 1800 frames (0.180 s)\n"
            "cue points: 4\n"
            "       frame     seconds  label\n"
            "           0       0.000  \"Intro ^[\\xC3\\xA9\\xFF\"\n"
            "        1000       0.100  \"marker 5\"\n"
            "        1500       0.150  \"marker 6\"\n"
            "        1800       0.180  \"end\"\n"
            "loops: 1\n"
            "  from frame     seconds      to frame     seconds  played\n"
            "        1000       0.100          1500       0.150  3 times\n"
            "comment: \"Intro ^[\\xC3\\xA9\\xFF\"\n"
            "out.flac: FLAC (Free Lossless Audio Codec), Signed 8 bit PCM, 10000 Hz, mono, 2800 "
            "frames (0.280 s)\n"
            "comment: \"Intro ^[\\xC3\\xA9\\xFF\"\n");
  EXPECT_EQ(info.err, "");
}

}  // namespace
