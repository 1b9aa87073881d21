// Runs the bad-input corpus through the VOC reader and through the built vplay.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "corpus.hpp"
#include "player/voc/byte_source.hpp"
#include "player/voc/reader.hpp"
#include "support/files.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace huskal::testing {
namespace {

namespace fs = std::filesystem;

// What the reader gives for a file: the samples, how the run ended, and
// whether it kept within its bounds.
struct Decoded {
  std::vector<std::int16_t> samples;
  std::uint64_t frames = 0;
  bool error = false;
  std::string broken;  // the first bound it broke, empty when none
};

// The harness's own limit, far above what any file of the corpus asks for.
constexpr std::uint64_t max_frames = 4'000'000;
// Counting reads a repeat's blocks at most a few times for each state a pass
// can start in, never once a pass: a bound linear in the file's size.
constexpr std::uint64_t counting_events_per_byte = 64;

Decoded decode(const Bytes& bytes, std::size_t max_read_bytes, voc::Samples samples) {
  voc::MemorySource source(bytes, max_read_bytes);
  voc::Reader reader(source, {samples, voc::Repeats::follow, 2});
  Decoded out;
  std::uint64_t events = 0;
  for (;;) {
    const voc::Event& event = reader.next();
    // Decoding gives an event for each block and at least one frame for each
    // sound event; counting gives an event for each block it reads.
    const std::uint64_t bound = samples == voc::Samples::decode
                                    ? (out.frames + 1) * (bytes.size() + 16)
                                    : counting_events_per_byte * (bytes.size() + 16);
    if (++events > bound) {
      out.broken = "more events than its frames and size allow";
      return out;
    }
    if (const auto* end = std::get_if<voc::End>(&event)) {
      if (samples == voc::Samples::count) {
        out.frames = end->totals.length.frames;
      }
      if (out.frames > max_frames) {
        out.broken = "more than " + std::to_string(max_frames) + " frames";
      }
      return out;
    }
    if (std::holds_alternative<voc::Error>(event)) {
      out.error = true;
      return out;
    }
    const auto* sound = std::get_if<voc::Sound>(&event);
    if (sound == nullptr) {
      continue;
    }
    if (sound->channels < 1 || sound->channels > 2 ||
        !(sound->rate_hz > 0 && sound->rate_hz <= 1'000'000.0)) {
      out.broken = "a sound event of " + std::to_string(sound->channels) + " channels at " +
                   std::to_string(sound->rate_hz) + " Hz";
      return out;
    }
    if (sound->samples.size() != sound->frames * static_cast<std::uint64_t>(sound->channels)) {
      out.broken = "a sound event whose samples are not whole frames";
      return out;
    }
    out.samples.insert(out.samples.end(), sound->samples.begin(), sound->samples.end());
    out.frames += sound->frames;
    if (out.frames > max_frames) {
      out.broken = "more than " + std::to_string(max_frames) + " frames";
      return out;
    }
  }
}

TEST(BadInputCorpus, TheReaderKeepsItsBoundsAtEveryReadSize) {
  const std::vector<Case> corpus = bad_input_corpus();
  for (const Case& c : corpus) {
    SCOPED_TRACE(c.name);
    const Decoded whole = decode(c.bytes, SIZE_MAX, voc::Samples::decode);
    ASSERT_EQ(whole.broken, "");
    const Decoded bytewise = decode(c.bytes, 1, voc::Samples::decode);
    ASSERT_EQ(bytewise.broken, "");
    EXPECT_EQ(whole.error, bytewise.error);
    EXPECT_EQ(whole.samples, bytewise.samples);
    const Decoded counted = decode(c.bytes, SIZE_MAX, voc::Samples::count);
    ASSERT_EQ(counted.broken, "");
    EXPECT_EQ(counted.error, whole.error);
    EXPECT_EQ(counted.frames, whole.frames) << "counting and decoding disagree";
  }
  std::printf("bad-input corpus: %zu cases through the VOC reader\n", corpus.size());
}

TEST(BadInputCorpus, TheValidFilesPlay) {
  for (const Case& c : valid_files()) {
    SCOPED_TRACE(c.name);
    const Decoded whole = decode(c.bytes, SIZE_MAX, voc::Samples::decode);
    EXPECT_FALSE(whole.error);
    EXPECT_GT(whole.frames, 0u);
  }
}

using huskal::testing::inherited_environment;
using huskal::testing::RunResult;
using huskal::testing::TempDir;
using huskal::testing::write_file;

// How long a run may take before it counts as hanging.
constexpr int run_bound_ms = 10'000;

// Runs vplay on one case in a directory of its own; the result is empty
// when the run behaved, else what went wrong.
std::string run_vplay(const Case& c) {
  TempDir dir;
  const std::string input = dir / "bad.voc";
  write_file(input, c.bytes);
  const std::string output = dir / "out.wav";

  // Playing must not reach a sound device; should it try, it finds none.
  std::vector<std::string> env{"SDL_AUDIODRIVER=dummy", "SDL_DISKAUDIOFILE=" + (dir / "sdl.raw"),
                               "LC_ALL=C", "PATH=/usr/bin:/bin"};
  for (const std::string& entry : inherited_environment()) {
    if (entry.starts_with("ASAN_OPTIONS=") || entry.starts_with("UBSAN_OPTIONS=") ||
        entry.starts_with("LSAN_OPTIONS=")) {
      env.push_back(entry);
    }
  }
  const RunResult run =
      huskal::testing::run({.argv = {VPLAY_PATH, "-o", output, "--loops", "2", input},
                            .env = env,
                            .cwd = dir.path(),
                            .capture = RunOptions::Capture::files,
                            .stdout_file = "/dev/null",
                            .signals = {{run_bound_ms, SIGKILL}}});
  if (run.signal == SIGKILL) {
    return "vplay still ran after 10 s";
  }
  if (run.exit_code == 127) {
    return "vplay could not be started";
  }

  const std::string& errors = run.err;
  for (const char* report :
       {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"}) {
    if (errors.find(report) != std::string::npos) {
      return "a sanitizer report:\n" + errors;
    }
  }
  if (!run.exited()) {
    return "vplay ended by signal " + std::to_string(run.signal) + "\n" + errors;
  }
  const int code = run.exit_code;
  if (code == 0) {
    std::error_code ec;
    if (fs::file_size(output, ec) < 44 || ec) {
      return "exit code 0 without out.wav";
    }
    return {};
  }
  if (code != 1) {
    return "exit code " + std::to_string(code) + "\n" + errors;
  }
  const bool one_line = !errors.empty() && errors.find('\n') == errors.size() - 1;
  if (!one_line || errors.find("bad.voc") == std::string::npos) {
    return "exit code 1 without a one-line message naming the file:\n" + errors;
  }
  return {};
}

TEST(BadInputCorpus, VplayPlaysOrNamesTheFileAndTheProblem) {
  std::vector<Case> corpus = valid_files();
  for (Case& c : bad_input_corpus()) {
    corpus.push_back(std::move(c));
  }

  std::atomic<std::size_t> next{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  const unsigned threads = std::max(2u, std::min(16u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < corpus.size(); i = next++) {
        std::string problem = run_vplay(corpus[i]);
        if (!problem.empty()) {
          const std::lock_guard lock(failures_mutex);
          failures.push_back(corpus[i].name + ": " + problem);
        }
      }
    });
  }
  for (std::thread& w : workers) {
    w.join();
  }

  std::printf("bad-input corpus: %zu cases run through vplay, %zu misbehaved\n", corpus.size(),
              failures.size());
  for (std::size_t i = 0; i < failures.size() && i < 20; ++i) {
    ADD_FAILURE() << failures[i];
  }
}

}  // namespace
}  // namespace huskal::testing
