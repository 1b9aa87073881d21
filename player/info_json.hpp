// The --info --json document: the same facts as the --info table, for scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sndfile.h>

#include "player/summary.hpp"
#include "player/voc/reader.hpp"

namespace huskal::player {

// A text as a JSON string, quotes included. Valid UTF-8 is kept as it is; a
// byte that is not part of a UTF-8 character is taken as the character of the
// same number (U+0080 to U+00FF), so any text a file holds gives valid JSON.
[[nodiscard]] std::string json_string(std::string_view text);

// The document of a file that could not be opened: no header, blocks or
// totals, and an error of kind "not_found" (no such file) or "unreadable"
// (found, but not opened, for `reason`), with no offset. `path` is the file
// found, if any (null in the document otherwise).
[[nodiscard]] std::string unopened_json(std::string_view name,
                                        const std::optional<std::string>& path,
                                        std::string_view reason);

// The document of a sound file of another format than VOC: its own facts
// under "sound_file" ("format" and "encoding" as libsndfile names them,
// "rate_hz", "channels", "frames", "seconds"), no header or blocks, and the
// totals as a VOC file's give them.
[[nodiscard]] std::string sound_file_json(std::string_view name, std::string_view path,
                                          const SF_INFO& info);

// Builds the document of one file from the reader's events, in their order,
// a block at a time: a file of millions of blocks needs no more memory than
// one. The document is one line:
//
//   {"name":..., "path":..., "header":{...} or null, "blocks":[{...}, ...],
//    "warnings":[...], "totals":{...} or null, "error":{...} or null}
//
// A block has "offset", "type" (the number, as the table and the warnings
// show it), "type_name" and "length"; a sound block "rate_hz", "channels",
// "codec" (the number, or null for silence), "codec_name", "frames" and
// "seconds"; a marker "marker", a text "text", a repeat start "passes" (null
// when endless) and "endless". Each block lists the warnings given at its
// offset; "warnings" holds the others (the header's, the end's). The totals
// count an endless repeat once, and say "endless".
class InfoJson {
 public:
  InfoJson(std::string_view name, std::string_view path);

  void header(const voc::Header& header);
  void block(const voc::BlockInfo& block);
  void warning(const voc::Problem& problem);
  // Ends the document with the file's totals.
  void finish(const Summary& summary);
  // Ends the document with the problem that stopped the reading.
  void fail(const voc::Problem& problem);

  // The text made so far, taken out of the writer.
  [[nodiscard]] std::string take();

 private:
  void open_blocks();
  void close_block();
  void close(const std::string& totals, const std::string& error);

  std::string out_;
  bool blocks_open_ = false;
  bool block_open_ = false;
  bool any_block_ = false;
  std::uint64_t block_offset_ = 0;
  std::string block_warnings_;
  std::vector<voc::Problem> pending_;  // given before the block they belong to
  std::string loose_;                  // warnings that belong to no block
};

}  // namespace huskal::player
