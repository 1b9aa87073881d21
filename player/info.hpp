// The --info printer: a VOC file's header, its blocks and its totals, as a table or as JSON.
#pragma once

#include <string>

#include "player/outcome.hpp"
#include "player/source/file_source.hpp"
#include "player/summary.hpp"
#include "player/text/messages.hpp"
#include "player/voc/reader.hpp"

namespace huskal::player {

enum class InfoFormat { table, json };

// Describes the sound of `input`: the table (the header, one line per
// block, the total) or the JSON document on standard output, `out`, the
// file's problems on standard error.
[[nodiscard]] Outcome show_info(Input& input, InfoFormat format, StandardOutput& out);

// The table's lines, each made from the reader's facts alone.
[[nodiscard]] std::string table_heading(const std::string& shown_name, const voc::Header& header);
[[nodiscard]] std::string table_row(const voc::BlockInfo& block);
[[nodiscard]] std::string table_total(const Summary& summary);

}  // namespace huskal::player
