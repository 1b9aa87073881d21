// Runs of the built vplay that keep a VOC file's markers, texts and repeats
// in the written file: cue points and their labels, comments, sampler loops,
// read back by an independent chunk reader, by libsndfile, sox and ffprobe.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/player/harness.hpp"
#include "tests/player/marked_sound.hpp"
#include "tests/player/wav_chunks.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Codec;
using vocwrite::VocWriter;

// VPLAY_PATH is a macro set outside this code. The path goes in as the first word of each run,
// directly or through run_shell.
const std::string vplay = VPLAY_PATH;

// Takes the arguments by value, so putting the program in front of them leaves the caller's list
// untouched. The tests write their inputs into the directory and name them without a path, so the
// run has to take place there.
RunResult vplay_run(const std::string& directory, std::vector<std::string> args) {
  args.insert(args.begin(), vplay);
  return run_program(args, directory);
}

// Answers with the marker text "(not read)" when libsndfile cannot open the file, so that a broken
// file is told apart from one that merely has no comment, which gives an empty string.
std::string comment_of(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return "(not read)";
  }
  const char* comment = sf_get_string(file, SF_STR_COMMENT);
  // The string belongs to the open file, so it is copied before sf_close; a null pointer means no
  // comment is stored.
  std::string text = comment != nullptr ? comment : "";
  sf_close(file);
  return text;
}

// The defaulted comparison lets whole lists be compared in one EXPECT_EQ, place and label
// together.
struct Cue {
  std::uint32_t frame;
  std::string label;
  bool operator==(const Cue&) const = default;
};

// Joins each cue point with its label by id, and checks on the way what the plain list no longer
// shows: ids count up from 1 in file order, each cue refers to the data chunk, and its two
// position fields agree. A cue without a label gets an empty one, which then fails the comparison
// with the expected name.
std::vector<Cue> cues_of(const WavChunks& chunks) {
  std::vector<Cue> cues;
  for (std::size_t i = 0; i < chunks.cues.size(); ++i) {
    const WavCue& cue = chunks.cues[i];
    EXPECT_EQ(cue.id, i + 1);
    EXPECT_EQ(cue.chunk, "data");
    EXPECT_EQ(cue.position, cue.sample_offset);
    cues.push_back(
        {cue.sample_offset, chunks.labels.count(cue.id) ? chunks.labels.at(cue.id) : ""});
  }
  return cues;
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Cue.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Cue& cue, std::ostream* out) {
  *out << cue.frame << " \"" << cue.label << "\"";
}

// Exports two files with the same options, one with markers and texts and one without, so that the
// cue points can be checked exactly and the sound can be checked as unaffected by them.
TEST(VplayStructure, MarkersAndTextsAreCuePointsWhereHeard) {
  TempDir dir;
  write_file(dir.path() + "/marked.voc", marked(true));
  write_file(dir.path() + "/plain.voc", marked(false));
  const std::string intro = "Intro ^[\xC3\xA9\\xFF";  // ESC in caret notation, no UTF-8 as \xNN
  struct Case {
    std::vector<std::string> args;
    std::vector<Cue> cues;
    std::uint32_t sample_bytes = 1;  // 8-bit stays 8-bit unless resampled
  };
  // The sound runs at 10 000 Hz, so each list follows from the first one. At 7000 Hz, frame 1500
  // becomes 1500 * 0.7 = 1050. With --start 0.12, 1200 frames are skipped and 1500 becomes 300.
  // With --length 0.22 the export stops at frame 2200, before the cues at 2500 and 2800. Marker 6
  // appears three times because a cue is written for each time it is heard.
  const std::vector<Case> cases = {
      {{},
       {{0, intro},
        {1000, "marker 5"},
        {1500, "marker 6"},
        {2000, "marker 6"},
        {2500, "marker 6"},
        {2800, "end"}}},
      // Resampled: the places scale with the rate.
      {{"--rate", "20000"},
       {{0, intro},
        {2000, "marker 5"},
        {3000, "marker 6"},
        {4000, "marker 6"},
        {5000, "marker 6"},
        {5600, "end"}},
       2},
      {{"--rate", "7000"},
       {{0, intro},
        {700, "marker 5"},
        {1050, "marker 6"},
        {1400, "marker 6"},
        {1750, "marker 6"},
        {1960, "end"}},
       2},
      // What lies before --start is left out; places count from it.
      {{"--start", "0.12"},
       {{300, "marker 6"}, {800, "marker 6"}, {1300, "marker 6"}, {1600, "end"}}},
      // What lies after the end of --length is never reached.
      {{"--length", "0.22"},
       {{0, intro}, {1000, "marker 5"}, {1500, "marker 6"}, {2000, "marker 6"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-q", "-o", "marked.wav", "marked.voc"});
    ASSERT_EQ(vplay_run(dir.path(), args).exit_code, 0);
    // The output name is second to last and the input name last, as appended above; both
    // replacements depend on that order.
    args[args.size() - 2] = "plain.wav";
    args.back() = "plain.voc";
    ASSERT_EQ(vplay_run(dir.path(), args).exit_code, 0);

    const WavChunks chunks = read_wav_chunks(read_bytes(dir.path() + "/marked.wav"));
    EXPECT_TRUE(chunks.riff);
    EXPECT_TRUE(chunks.sizes_agree);
    EXPECT_EQ(cues_of(chunks), c.cues);
    // Without --keep-loops a repeat is written out in full, so the file must not claim a loop as
    // well.
    EXPECT_TRUE(chunks.loops.empty());
    // The comment is the file's first text, wherever the stretch starts.
    EXPECT_EQ(chunks.comment, intro);
    // The samples are those of the file without the blocks.
    const SoundFile got = read_sound_file(dir.path() + "/marked.wav");
    const SoundFile want = read_sound_file(dir.path() + "/plain.wav");
    EXPECT_EQ(got.rate_hz, want.rate_hz);
    EXPECT_EQ(got.samples, want.samples);
    // Catches a change of sample width that equal sample values could hide: 2800 samples kept at 8
    // bits take 2800 bytes, while resampled sound takes two bytes a sample.
    EXPECT_EQ(chunks.data_bytes, want.samples.size() * c.sample_bytes);
  }
}

TEST(VplayStructure, TheFirstTextIsTheCommentWhereAFormatHoldsOne) {
  TempDir dir;
  write_file(dir.path() + "/marked.voc", marked(true));
  // No -t is given, so the suffix of the output name is all that tells the format.
  for (const std::string type : {"wav", "aiff", "caf", "flac", "ogg"}) {
    SCOPED_TRACE(type);
    const std::string name = "out." + type;
    ASSERT_EQ(vplay_run(dir.path(), {"-q", "-o", name, "marked.voc"}).exit_code, 0);
    EXPECT_EQ(comment_of(dir.path() + "/" + name), "Intro ^[\xC3\xA9\\xFF");
  }
  // A format without comments is written all the same.
  ASSERT_EQ(vplay_run(dir.path(), {"-q", "-o", "out.w64", "marked.voc"}).exit_code, 0);
  EXPECT_EQ(read_sound_file(dir.path() + "/out.w64").samples.size(), 2800u);
  // Standard output that is a file, open for writing only, gets the chunks
  // after the sound; a pipe gets the samples only, since nothing can follow
  // them in a WAV stream.
  const RunResult written = run_shell(
      "V -q -o - -t wav marked.voc > file.wav && V -q -o - -t wav marked.voc | cat > piped.wav",
      vplay, dir.path());
  ASSERT_EQ(written.exit_code, 0) << written.err;
  const WavChunks file = read_wav_chunks(read_bytes(dir.path() + "/file.wav"));
  EXPECT_TRUE(file.sizes_agree);
  // The six are the text, marker 5, marker 6 three times and the end text.
  EXPECT_EQ(file.cues.size(), 6u);
  const WavChunks piped = read_wav_chunks(read_bytes(dir.path() + "/piped.wav"));
  // The order lists the chunks found, so this also proves that no cue or text chunk was written
  // into the pipe.
  EXPECT_EQ(piped.order, (std::vector<std::string>{"fmt ", "data"}));
}

// The cue points of a file as libsndfile reads them: their places and names.
std::vector<Cue> library_cues(const std::string& path) {
  // A file that cannot be opened and one without cue points both give an empty list; the callers
  // expect at least one cue, so either case fails there.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<Cue> cues;
  if (file == nullptr) {
    return cues;
  }
  SF_CUES read{};
  if (sf_command(file, SFC_GET_CUE, &read, sizeof read) == SF_TRUE) {
    for (std::uint32_t i = 0; i < read.cue_count; ++i) {
      // The name is a character array inside the local struct; storing it in a Cue copies it, so
      // the list outlives the struct.
      cues.push_back({read.cue_points[i].sample_offset, read.cue_points[i].name});
    }
  }
  sf_close(file);
  return cues;
}

// The same six places and names as in the WAV export, here read back through libsndfile.
TEST(VplayStructure, AiffHoldsTheCuePointsAsNamedMarkers) {
  TempDir dir;
  write_file(dir.path() + "/marked.voc", marked(true));
  ASSERT_EQ(vplay_run(dir.path(), {"-q", "-o", "out.aiff", "marked.voc"}).exit_code, 0);
  EXPECT_EQ(library_cues(dir.path() + "/out.aiff"), (std::vector<Cue>{{0, "Intro ^[\xC3\xA9\\xFF"},
                                                                      {1000, "marker 5"},
                                                                      {1500, "marker 6"},
                                                                      {2000, "marker 6"},
                                                                      {2500, "marker 6"},
                                                                      {2800, "end"}}));
  EXPECT_EQ(read_sound_file(dir.path() + "/out.aiff").samples.size(), 2800u);
  // A name longer than the 255 bytes a marker holds is cut where a character ends.
  std::string long_text(254, 'a');
  // The text is now 254 + 2 = 256 bytes. A plain cut at 255 would keep the first byte of the
  // two-byte character and leave invalid UTF-8, so the whole character has to go and 254 bytes
  // remain.
  long_text += "\xC3\xA9";
  write_file(dir.path() + "/long.voc", VocWriter()
                                           .text(long_text)
                                           .sound_data(156, Codec::pcm_u8, ramp8(100, 3))
                                           .terminator()
                                           .bytes());
  ASSERT_EQ(vplay_run(dir.path(), {"-q", "-o", "long.aiff", "long.voc"}).exit_code, 0);
  const std::vector<Cue> cut = library_cues(dir.path() + "/long.aiff");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].label, std::string(254, 'a'));
}

// 1000 frames, a run of 500 played three times, 300 frames, an endless
// repeat of 200 frames, 100 frames; or, `unrolled`, the same sound as the
// export with each repeat played once.
Bytes looped(bool unrolled) {
  // Unrolled, the parts start at frames 0, 1000, 1500, 1800 and 2000 and end at 2100; the loop
  // tests rely on these places. Each part has a ramp of its own step, so a part that is missing or
  // out of place shows in the samples.
  VocWriter voc;
  voc.sound_data(156, Codec::pcm_u8, ramp8(1000, 3));
  if (!unrolled) {
    // The block counts the repeats after the first pass, so 2 means three plays.
    voc.repeat_start(2);
  }
  voc.sound_data(156, Codec::pcm_u8, ramp8(500, 5));
  if (!unrolled) {
    voc.repeat_end();
  }
  voc.sound_data(156, Codec::pcm_u8, ramp8(300, 7));
  if (!unrolled) {
    // 0xFFFF is the VOC format's count for a repeat without end.
    voc.repeat_start(0xFFFF);
  }
  voc.sound_data(156, Codec::pcm_u8, ramp8(200, 9));
  if (!unrolled) {
    voc.repeat_end();
  }
  voc.sound_data(156, Codec::pcm_u8, ramp8(100, 11));
  return std::move(voc.terminator()).bytes();
}

// The expected sound comes from a file that never had repeats, so the check does not depend on how
// vplay unrolls them.
TEST(VplayKeepLoops, ARepeatedRunOfSoundIsWrittenOnceWithALoop) {
  TempDir dir;
  write_file(dir.path() + "/looped.voc", looped(false));
  write_file(dir.path() + "/once.voc", looped(true));
  ASSERT_EQ(vplay_run(dir.path(), {"-q", "-o", "once.wav", "once.voc"}).exit_code, 0);
  struct Case {
    std::vector<std::string> args;
    // The play count expected of the endless repeat only. In a WAV sampler loop 0 means without
    // end; --loops 4 turns that into 4, while the counted repeat keeps its 3 plays in both cases.
    std::uint32_t endless_plays;
  };
  for (const Case& c : {Case{{}, 0}, Case{{"--loops", "4"}, 4}}) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--keep-loops", "-o", "looped.wav", "looped.voc"});
    const RunResult run = vplay_run(dir.path(), args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // These runs go without -q and may print other messages, so only the notice of an unrolled
    // repeat is ruled out.
    EXPECT_EQ(run.err.find("unrolled"), std::string::npos) << run.err;
    args[args.size() - 2] = "looped.rf64";
    ASSERT_EQ(vplay_run(dir.path(), args).exit_code, 0);
    // RF64, WAV's 64-bit form, holds them alike.
    const WavChunks rf64 = read_wav_chunks(read_bytes(dir.path() + "/looped.rf64"));
    EXPECT_TRUE(rf64.sizes_agree);
    EXPECT_EQ(rf64.loops.size(), 2u);
    const WavChunks chunks = read_wav_chunks(read_bytes(dir.path() + "/looped.wav"));
    EXPECT_TRUE(chunks.sizes_agree);
    ASSERT_EQ(chunks.loops.size(), 2u);
    EXPECT_EQ(chunks.loops[0].type, 0u);  // forward
    EXPECT_EQ(chunks.loops[0].start, 1000u);
    // The last frame of a WAV loop is part of it: 500 frames from 1000 end at 1499, and 200 frames
    // from 1800 end at 1999.
    EXPECT_EQ(chunks.loops[0].end, 1499u);
    EXPECT_EQ(chunks.loops[0].play_count, 3u);
    EXPECT_EQ(chunks.loops[1].start, 1800u);
    EXPECT_EQ(chunks.loops[1].end, 1999u);
    EXPECT_EQ(chunks.loops[1].play_count, c.endless_plays);
    // One second of 1 000 000 000 ns divided by 10 000 Hz.
    EXPECT_EQ(chunks.sample_period_ns, 100'000u);
    // Each loop's body is in the file once, as its first pass sounds.
    EXPECT_EQ(read_sound_file(dir.path() + "/looped.wav").samples,
              read_sound_file(dir.path() + "/once.wav").samples);
  }
}

// The markers and the instrument's loops of an AIFF file, read from its
// chunks as the AIFF description lays them out (numbers big-endian).
struct AiffLoops {
  bool sizes_agree = false;  // the FORM size is the file's, and each chunk lies inside it
  std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> markers;  // by id
  bool instrument = false;
  // The begin and end fields hold marker ids, not frames; the frames are found by looking the ids
  // up in the markers.
  std::uint32_t sustain_mode = 0, sustain_begin = 0, sustain_end = 0, release_mode = 0;
};

// Walks the chunks after the 12-byte FORM header and picks out MARK and INST, stepping over
// others. Data that does not begin with FORM gives the default result, with sizes_agree false and
// no markers.
AiffLoops read_aiff_loops(const std::vector<std::uint8_t>& bytes) {
  // Puts a big-endian number together one byte at a time: 05 DC gives 5 * 256 + 220 = 1500. It
  // does no range check, so the bytes asked for must lie inside the buffer.
  const auto be = [&](std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
  };
  AiffLoops out;
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "FORM") {
    return out;
  }
  // The FORM size leaves out its own id and size field, 8 bytes together.
  out.sizes_agree = be(4, 4) + 8 == bytes.size();
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const std::size_t size = be(at + 4, 4);
    const std::size_t body = at + 8;
    // A chunk reaching past the end of the file makes the sizes disagree and ends the walk before
    // its body is read.
    if (body + size > bytes.size()) {
      out.sizes_agree = false;
      break;
    }
    if (id == "MARK") {
      // The body opens with a two-byte count of markers. Each marker then has a two-byte id, a
      // four-byte frame and a one-byte name length, 7 bytes in front of the name.
      std::size_t p = body + 2;
      for (std::uint32_t i = 0; i < be(body, 2) && p + 7 <= body + size; ++i) {
        const std::size_t length = bytes[p + 6];
        out.markers[be(p, 2)] = {
            be(p + 2, 4), std::string(bytes.begin() + static_cast<std::ptrdiff_t>(p + 7),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(p + 7 + length))};
        // The length byte and the name together fill an even number of bytes. "loop start" has 10
        // characters, so 1 + 10 is odd and a pad byte follows: the step is 7 + 10 + 1 = 18. A name
        // of odd length needs no pad.
        p += 7 + length + (length % 2 == 0 ? 1 : 0);
      }
    } else if (id == "INST" && size == 20) {
      // The sustain loop's mode, begin and end follow the first 8 bytes of the body, two bytes
      // each, and the release loop begins at byte 14.
      out.instrument = true;
      out.sustain_mode = be(body + 8, 2);
      out.sustain_begin = be(body + 10, 2);
      out.sustain_end = be(body + 12, 2);
      out.release_mode = be(body + 14, 2);
    }
    // A chunk of odd size is followed by a pad byte that its size does not count; without this
    // step the next id would be read one byte too early.
    at = body + size + size % 2;
  }
  return out;
}

// An AIFF instrument has one sustain loop, so only the first of the two repeats can be kept. The
// file is read twice, by the chunk reader above and by libsndfile, so an error in one reader does
// not hide one in the writer.
TEST(VplayKeepLoops, AiffHoldsTheFirstLoopAsItsSustainLoopAndUnrollsTheRest) {
  TempDir dir;
  write_file(dir.path() + "/looped.voc", looped(false));
  write_file(dir.path() + "/once.voc", looped(true));
  ASSERT_EQ(vplay_run(dir.path(), {"-q", "-o", "once.wav", "once.voc"}).exit_code, 0);
  const RunResult run =
      vplay_run(dir.path(), {"-q", "--keep-loops", "-o", "looped.aiff", "looped.voc"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The second repeat finds no loop left, and is said once and unrolled.
  EXPECT_EQ(run.err.find("vplay: looped.voc: offset "), 0u) << run.err;
  EXPECT_NE(run.err.find(": repeat written unrolled: the file holds one loop only\n"),
            std::string::npos)
      << run.err;
  // With -q the notice is the only line on standard error, so a single newline proves it is said
  // once.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  const AiffLoops aiff = read_aiff_loops(read_bytes(dir.path() + "/looped.aiff"));
  EXPECT_TRUE(aiff.sizes_agree);
  using Marker = std::pair<std::uint32_t, std::string>;
  // The end marker stands after the last looped frame, 1000 + 500 = 1500, where the WAV loop names
  // 1499.
  EXPECT_EQ(aiff.markers,
            (std::map<std::uint32_t, Marker>{{1, {1000, "loop start"}}, {2, {1500, "loop end"}}}));
  ASSERT_TRUE(aiff.instrument);
  EXPECT_EQ(aiff.sustain_mode, 1u);  // forward; AIFF keeps no play count
  // Begin and end are the ids of the two markers checked above.
  EXPECT_EQ(aiff.sustain_begin, 1u);
  EXPECT_EQ(aiff.sustain_end, 2u);
  EXPECT_EQ(aiff.release_mode, 0u);
  // libsndfile finds the same loop.
  SF_INFO info{};
  SNDFILE* file = sf_open((dir.path() + "/looped.aiff").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  SF_INSTRUMENT instrument{};
  EXPECT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
  sf_close(file);
  ASSERT_EQ(instrument.loop_count, 1);
  EXPECT_EQ(instrument.loops[0].mode, SF_LOOP_FORWARD);
  EXPECT_EQ(instrument.loops[0].start, 1000u);
  EXPECT_EQ(instrument.loops[0].end, 1500u);
  // The loop's body once, the endless repeat unrolled once: the sound of once.voc.
  EXPECT_EQ(read_sound_file(dir.path() + "/looped.aiff").samples,
            read_sound_file(dir.path() + "/once.wav").samples);
}

// Each case has something in a repeat that one loop cannot express; the export must still succeed,
// with one notice for it and the sound written out.
TEST(VplayKeepLoops, WhatCannotBeOneLoopIsSaidOnceAndUnrolled) {
  TempDir dir;
  const Bytes a = ramp8(300, 3);
  const Bytes b = ramp8(200, 5);
  struct Case {
    const char* what;
    Bytes voc;
    std::size_t loops;  // those that can be kept
  };
  // In the nested case the inner repeat is not kept either, since the outer one around it is
  // written out, and only the outer one is reported. In the silence case the second repeat holds
  // sound alone and stays a loop, which gives the count of 1.
  const std::vector<Case> cases = {
      {"holds another repeat",
       VocWriter()
           .repeat_start(1)
           .sound_data(156, Codec::pcm_u8, a)
           .repeat_start(2)
           .sound_data(156, Codec::pcm_u8, b)
           .repeat_end()
           .repeat_end()
           .terminator()
           .bytes(),
       0},
      {"holds silence",
       VocWriter()
           .repeat_start(1)
           .sound_data(156, Codec::pcm_u8, a)
           .silence(99, 156)
           .repeat_end()
           .repeat_start(1)
           .sound_data(156, Codec::pcm_u8, b)
           .repeat_end()
           .terminator()
           .bytes(),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir.path() + "/in.voc", c.voc);
    const RunResult kept =
        vplay_run(dir.path(), {"-q", "--keep-loops", "-o", "kept.wav", "in.voc"});
    ASSERT_EQ(kept.exit_code, 0) << kept.err;
    // A VOC header is 26 bytes long and both files open with the repeat, so its block starts at
    // offset 26.
    EXPECT_EQ(kept.err, "vplay: in.voc: offset 26: repeat written unrolled: it " +
                            std::string(c.what) +
                            (c.loops == 0 ? "" : ", which is no sound a loop can hold") + "\n");
    EXPECT_EQ(read_wav_chunks(read_bytes(dir.path() + "/kept.wav")).loops.size(), c.loops);
    // Only where no loop is kept do both exports hold the same samples; a kept loop has its body
    // in the file once, while the plain export plays it out.
    if (c.loops == 0) {
      ASSERT_EQ(vplay_run(dir.path(), {"-q", "-o", "unrolled.wav", "in.voc"}).exit_code, 0);
      EXPECT_EQ(read_sound_file(dir.path() + "/kept.wav").samples,
                read_sound_file(dir.path() + "/unrolled.wav").samples);
    }
  }
  // A format or a stream that holds no loops is refused before anything is written.
  write_file(dir.path() + "/looped.voc", looped(false));
  const RunResult flac = vplay_run(dir.path(), {"--keep-loops", "-o", "x.flac", "looped.voc"});
  EXPECT_EQ(flac.exit_code, 1);
  EXPECT_EQ(
      flac.err,
      "vplay: x.flac: FLAC files hold no loops (--keep-loops writes them into WAV and AIFF files); "
      "no file was written\n");
  const RunResult stream =
      run_shell("V --keep-loops -o - -t wav looped.voc | cat > /dev/null", vplay, dir.path());
  // The shell by default reports the status of the last command in a pipe, here cat, so the
  // refusal is recognised by its message.
  EXPECT_NE(stream.err.find("a stream holds no loops"), std::string::npos) << stream.err;
}

TEST(VplayStructure, PeerToolsReadTheWrittenFilesWithoutWarnings) {
  TempDir dir;
  VocWriter voc;
  voc.text("a sound").sound_data(156, Codec::pcm_u8, ramp8(1000, 3)).marker(1);
  // The 501 frames make the stored sound 1000 + 501 = 1501 bytes at 8 bits. An odd data chunk
  // needs a pad byte, which strict readers would miss.
  voc.repeat_start(3).sound_data(156, Codec::pcm_u8, ramp8(501, 5)).repeat_end();
  write_file(dir.path() + "/in.voc", std::move(voc.terminator()).bytes());
  for (const std::string name : {"out.wav", "out.rf64", "out.aiff", "out.flac", "out.ogg"}) {
    SCOPED_TRACE(name);
    // Formats without loops would refuse --keep-loops, so they get a volume of 1 in its place,
    // which keeps the argument list the same length.
    const std::string keep = name == "out.wav" || name == "out.rf64" || name == "out.aiff"
                                 ? "--keep-loops"
                                 : "--volume=1";
    ASSERT_EQ(vplay_run(dir.path(), {"-q", keep, "-o", name, "in.voc"}).exit_code, 0);
    // sox decodes the whole file into nothing, soxi reads its header, and ffprobe reports warnings
    // and worse. These tools can warn and still exit with 0, so standard error has to be empty
    // too.
    for (const std::vector<std::string>& peer :
         {std::vector<std::string>{"sox", name, "-n"},
          {"soxi", name},
          {"ffprobe", "-v", "warning", "-hide_banner", name}}) {
      const RunResult read = run_program(peer, dir.path());
      EXPECT_EQ(read.exit_code, 0) << peer[0];
      EXPECT_EQ(read.err, "") << peer[0];
    }
  }
}

}  // namespace
