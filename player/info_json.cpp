// The --info --json document: the same facts as the --info table, for scripts.
#include "player/info_json.hpp"

#include <cstdio>
#include <utility>

#include "player/text/display_text.hpp"
#include "player/text/file_text.hpp"
#include "player/voc/format.hpp"

namespace huskal::player {

namespace {

// Seventeen significant digits let a double read back as the same value: 0.1 prints as
// 0.10000000000000001, 8000 as plain 8000. The value must be finite, since printf writes an
// infinity or NaN as a word, which is no JSON number.
std::string number(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// These words go into the document for scripts to match, so changing one changes the output
// format. The switch has no default, which lets a compiler warn about an enumerator left out.
const char* kind_name(voc::ProblemKind kind) {
  switch (kind) {
    case voc::ProblemKind::not_voc: return "not_voc";
    case voc::ProblemKind::read_failed: return "read_failed";
    case voc::ProblemKind::truncated: return "truncated";
    case voc::ProblemKind::bad_value: return "bad_value";
    case voc::ProblemKind::unknown_block: return "unknown_block";
    case voc::ProblemKind::unknown_codec: return "unknown_codec";
    case voc::ProblemKind::check_word: return "check_word";
    case voc::ProblemKind::repeat: return "repeat";
  }
  return "unknown";
}

// The kind needs no escaping because kind_name() gives plain words; the text may quote the file,
// so it goes through json_string().
std::string problem_object(const voc::Problem& problem) {
  return "{\"offset\":" + std::to_string(problem.offset) + ",\"kind\":\"" +
         kind_name(problem.kind) + "\",\"text\":" + json_string(problem.text) + "}";
}

// An empty list marks the first item, which takes no comma. Items must therefore never be empty
// themselves; problem_object() gives at least its braces.
void append_listed(std::string& list, const std::string& item) {
  if (!list.empty()) {
    list += ',';
  }
  list += item;
}

const char* boolean(bool value) {
  return value ? "true" : "false";
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    // Where char is signed, a byte from 0x80 up would be negative and miss the range tests below.
    const auto byte = static_cast<unsigned char>(text[0]);
    std::size_t taken = 1;
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else if (const std::size_t length = byte >= 0x80 ? utf8_length(text) : 0; length > 0) {
      // A whole UTF-8 character is copied and skipped in one step, so its later bytes are never
      // examined alone.
      out.append(text.substr(0, length));
      taken = length;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    }
    text.remove_prefix(taken);
  }
  return out + "\"";
}

std::string unopened_json(std::string_view name, const std::optional<std::string>& path,
                          std::string_view reason) {
  // The top-level keys are those InfoJson writes, in the same order, so a script can read either
  // document alike. The error kind follows from `path` alone.
  return "{\"name\":" + json_string(name) +
         ",\"path\":" + (path ? json_string(*path) : std::string("null")) +
         ",\"header\":null,\"blocks\":[],\"warnings\":[],\"totals\":null,"
         "\"error\":{\"offset\":null,\"kind\":\"" +
         (path ? "unreadable" : "not_found") + "\",\"text\":" + json_string(reason) + "}}\n";
}

std::string sound_file_json(std::string_view name, std::string_view path, const SF_INFO& info) {
  // The lookup asks the library, not an open file, hence the null handle. It serves both halves of
  // the format: for 16-bit WAV, the type mask leaves SF_FORMAT_WAV and the subtype mask
  // SF_FORMAT_PCM_16.
  const auto format_name = [](int format) {
    SF_FORMAT_INFO about{};
    about.format = format;
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &about, sizeof about) == 0 &&
                   about.name != nullptr
               ? std::string(about.name)
               : std::string("unknown");
  };
  // The cast keeps the fraction, so 4000 frames at 8000 Hz give 0.5 rather than 0. A rate of zero
  // gives 0 seconds instead of a division by zero.
  const double seconds =
      info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
  const std::string frames = std::to_string(info.frames);
  const std::string rate = std::to_string(info.samplerate);
  const std::string channels = std::to_string(info.channels);
  return "{\"name\":" + json_string(name) + ",\"path\":" + json_string(path) +
         ",\"sound_file\":{\"format\":" +
         json_string(format_name(info.format & SF_FORMAT_TYPEMASK)) +
         ",\"encoding\":" + json_string(format_name(info.format & SF_FORMAT_SUBMASK)) +
         ",\"rate_hz\":" + rate + ",\"channels\":" + channels + ",\"frames\":" + frames +
         ",\"seconds\":" + seconds_number(seconds) +
         "},\"header\":null,\"blocks\":[],\"warnings\":[],\"totals\":{\"frames\":" + frames +
         ",\"seconds\":" + seconds_number(seconds) + ",\"clock\":\"" + clock_text(seconds) +
         "\",\"rate_hz\":" + rate + ",\"channels\":" + channels +
         ",\"endless\":false},\"error\":null}\n";
}

// The outer brace stays open until close() writes its partner, so the text is valid JSON only
// after finish() or fail().
InfoJson::InfoJson(std::string_view name, std::string_view path)
    : out_("{\"name\":" + json_string(name) + ",\"path\":" + json_string(path)) {}

void InfoJson::header(const voc::Header& header) {
  char version[16];
  // The high byte is the major version and the low byte the minor, padded to two digits: 0x010A
  // gives 1.10 and 0x0114 gives 1.20.
  std::snprintf(version, sizeof version, "%u.%02u", header.version >> 8u, header.version & 0xFFu);
  out_ += ",\"header\":{\"version\":\"" + std::string(version) +
          "\",\"header_size\":" + std::to_string(header.header_size) +
          ",\"check_word_valid\":" + boolean(header.check_word_valid) +
          ",\"signature_valid\":" + boolean(header.signature_valid) + "},\"blocks\":[";
  // Keeps open_blocks() from writing a null header and a second array.
  blocks_open_ = true;
}

// The block's object is left open at the end, because warnings at its offset may still follow. The
// next block, or close(), completes it.
void InfoJson::block(const voc::BlockInfo& block) {
  open_blocks();
  close_block();
  // The comma depends on any_block_, as close_block() has just reset block_open_.
  out_ += any_block_ ? ",{" : "{";
  any_block_ = true;
  out_ += "\"offset\":" + std::to_string(block.offset) + ",\"type\":" + std::to_string(block.type) +
          ",\"type_name\":\"" + voc::block_type_name(block.type) +
          "\",\"length\":" + std::to_string(block.length);
  // The rate is tested before it divides; a sound block with a rate of zero gets none of the sound
  // fields.
  if (block.has_sound && block.rate_hz > 0) {
    const double seconds = static_cast<double>(block.frames) / block.rate_hz;
    out_ += ",\"rate_hz\":" + number(block.rate_hz) +
            ",\"channels\":" + std::to_string(block.channels) + ",\"codec\":" +
            (block.codec ? std::to_string(static_cast<unsigned>(*block.codec)) : "null") +
            ",\"codec_name\":" + json_string(voc::block_codec_name(block.type, block.codec)) +
            ",\"frames\":" + std::to_string(block.frames) +
            ",\"seconds\":" + seconds_number(seconds);
  }
  const auto kind = voc::BlockType{block.type};
  if (kind == voc::BlockType::marker) {
    out_ += ",\"marker\":" + std::to_string(block.marker);
  } else if (kind == voc::BlockType::text) {
    out_ += ",\"text\":" + json_string(block.text);
  } else if (kind == voc::BlockType::repeat_start) {
    // The count holds the passes after the first, so 2 gives 3 passes. The endless value is a
    // marker, not a number to add one to.
    const bool endless = block.repeat_count == voc::endless_count;
    out_ += ",\"passes\":" + (endless ? "null" : std::to_string(block.repeat_count + 1)) +
            ",\"endless\":" + boolean(endless);
  }
  block_open_ = true;
  block_offset_ = block.offset;
  // Warnings held back are settled now: those at this block's offset go into its own list, the
  // rest into the document's.
  for (const voc::Problem& problem : pending_) {
    append_listed(problem.offset == block.offset ? block_warnings_ : loose_,
                  problem_object(problem));
  }
  pending_.clear();
}

// A warning at another offset may belong to the block about to come, so it waits until block() or
// close() can tell.
void InfoJson::warning(const voc::Problem& problem) {
  if (block_open_ && problem.offset == block_offset_) {
    append_listed(block_warnings_, problem_object(problem));
  } else {
    pending_.push_back(problem);
  }
}

void InfoJson::finish(const Summary& summary) {
  close("{\"frames\":" + std::to_string(summary.frames) +
            ",\"seconds\":" + seconds_number(summary.seconds) + ",\"clock\":\"" +
            clock_text(summary.seconds) + "\",\"rate_hz\":" + number(summary.max_rate_hz) +
            ",\"channels\":" + std::to_string(summary.max_channels) +
            ",\"endless\":" + boolean(summary.endless) + "}",
        "null");
}

// Blocks and warnings gathered before the failure stay in the document; only the totals become
// null.
void InfoJson::fail(const voc::Problem& problem) {
  close("null", problem_object(problem));
}

std::string InfoJson::take() {
  // Only the text is emptied, not the state of open blocks, so it can be taken between events. The
  // pieces joined in order make the document.
  return std::exchange(out_, std::string());
}

void InfoJson::open_blocks() {
  if (!blocks_open_) {
    out_ += ",\"header\":null,\"blocks\":[";
    blocks_open_ = true;
  }
}

void InfoJson::close_block() {
  // Does nothing before the first block, which has no predecessor to end.
  if (block_open_) {
    out_ += ",\"warnings\":[" + block_warnings_ + "]}";
    block_warnings_.clear();
    block_open_ = false;
  }
}

// To be reached once, by finish() or fail(). With no events before it, the document still gets a
// null header and empty lists. Warnings still pending can no longer meet a block, so they join the
// loose ones.
void InfoJson::close(const std::string& totals, const std::string& error) {
  open_blocks();
  close_block();
  for (const voc::Problem& problem : pending_) {
    append_listed(loose_, problem_object(problem));
  }
  pending_.clear();
  out_ += "],\"warnings\":[" + loose_ + "],\"totals\":" + totals + ",\"error\":" + error + "}\n";
}

}  // namespace huskal::player
