// The keys as a terminal sends them, escape sequences in pieces included,
// and what the volume keys make of the volume.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/keys.hpp"

namespace {

using namespace huskal::player;

// Checks how key bytes become Key values and how a KeyState changes the volume. Bytes go to
// KeyDecoder::feed, which returns the keys completed so far and holds an unfinished escape
// sequence for the next call, so one decoder must see all the pieces of a sequence in order. The
// volume test needs no decoder: it hands a KeyState straight to volume_text and gain_factor.
TEST(KeyDecoder, TurnsWhatATerminalSendsIntoKeys) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // as they arrive, one read each
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"letters and their capitals",
       {" pPmMnNqQ"},
       {Key::pause, Key::pause, Key::pause, Key::mute, Key::mute, Key::next, Key::next, Key::quit,
        Key::quit}},
      {"volume", {"90-+"}, {Key::softer, Key::louder, Key::softer, Key::louder}},
      {"Enter as a line end or a carriage return", {"\n\r"}, {Key::next, Key::next}},
      {"arrows",
       {"\x1b[C\x1b[D\x1b[A\x1b[B"},
       {Key::forward, Key::back, Key::far_forward, Key::far_back}},
      {"arrows in application mode", {"\x1bOC\x1bOD"}, {Key::forward, Key::back}},
      {"an arrow with Ctrl", {"\x1b[1;5C"}, {Key::forward}},
      {"an arrow in pieces", {"\x1b", "[", "C"}, {Key::forward}},
      {"a sequence cut after its parameters", {"\x1b[1;", "5D"}, {Key::back}},
      {"function keys and Alt keys pass", {"\x1b[15~\x1bOP\x1bq"}, {}},
      {"other bytes pass", {"xyz\x01\x7f"}, {}},
      {"a control byte ends a sequence", {"\x1b[1\x03q"}, {Key::quit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (const std::string& piece : c.pieces) {
      const auto got = decoder.feed(piece);
      keys.insert(keys.end(), got.begin(), got.end());
    }
    EXPECT_EQ(keys, c.keys);
    // No case may leave a sequence open, or it would swallow the next key typed.
    EXPECT_FALSE(decoder.partway());
  }
}

TEST(KeyDecoder, ALoneEscapeWaitsAndCanBeDropped) {
  KeyDecoder decoder;
  // The q is returned at once, though the escape after it is still undecided.
  EXPECT_EQ(decoder.feed("q\x1b"), std::vector<Key>{Key::quit});
  EXPECT_TRUE(decoder.partway());
  decoder.drop_partial();
  EXPECT_EQ(decoder.feed("[C"), (std::vector<Key>{}));  // no longer an arrow
}

TEST(VolumeText, ShowsTheVolumeAsHeard) {
  struct Case {
    double volume;
    KeyState state;
    const char* text;
    double factor;
  };
  // The text joins both volumes, the factor holds the keys' share alone: 0.5 is -6.02 dB, and +1
  // dB makes -5.0, while the factor is 10^(1/20) = 1.122018.
  const Case cases[] = {
      {1, {}, "volume +0.0 dB", 1},
      {1, {.gain_db = -6}, "volume -6.0 dB", 0.501187},
      {0.5, {.gain_db = 1}, "volume -5.0 dB", 1.122018},
      {1, {.gain_db = 3, .muted = true}, "muted", 0},
      {0, {.gain_db = 2}, "volume 0", 1.258925},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(volume_text(c.volume, c.state), c.text);
    EXPECT_NEAR(gain_factor(c.state), c.factor, 1e-6);
  }
}

}  // namespace
