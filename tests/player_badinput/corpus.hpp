// The bad-input corpus of the player: damaged variants of a few small valid VOC files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace huskal::testing {

using Bytes = std::vector<std::uint8_t>;

struct Case {
  std::string name;  // what was done to which file, for failure messages
  Bytes bytes;
};

// The valid files the corpus starts from.
std::vector<Case> valid_files();

// Every truncation of each valid file, every single-byte change in its
// header and first block headers, block lengths past the end, rates of 0
// and 255, broken repeats and unknown block types and codecs.
std::vector<Case> bad_input_corpus();

}  // namespace huskal::testing
