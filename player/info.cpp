// The --info printer: a VOC file's header, its blocks and its totals, as a table or as JSON.
#include "player/info.hpp"

#include <cstdio>
#include <optional>
#include <variant>

#include "player/info_json.hpp"
#include "player/interrupt.hpp"
#include "player/options.hpp"
#include "player/source/file_source.hpp"
#include "player/structure_listing.hpp"
#include "player/text/display_text.hpp"
#include "player/voc/format.hpp"

namespace huskal::player {

namespace {

// The problems go to standard error, after what the table has shown so far.
void report(const std::string& shown_name, const voc::Problem& problem, StandardOutput& out) {
  out.flush();
  report_problem(shown_name, problem);
}

}  // namespace

std::string table_heading(const std::string& shown_name, const voc::Header& h) {
  char text[256];
  // The high byte of the version is the major number and the low byte the minor one: 0x010A is
  // shown as 1.10. The column widths in the second line must match those in table_row().
  std::snprintf(text, sizeof text,
                ": VOC version %u.%02u, check word %s, signature %s, blocks from offset %u\n"
                "%10s  %-16s %8s %10s %2s  %-13s %9s  %s\n",
                h.version >> 8u, h.version & 0xFFu, h.check_word_valid ? "valid" : "invalid",
                h.signature_valid ? "valid" : "damaged", h.header_size, "offset", "type", "length",
                "rate Hz", "ch", "codec", "duration", "marker/text");
  // The name is joined outside the fixed buffer, so a long one is not cut.
  return printable(shown_name) + text;
}

std::string table_row(const voc::BlockInfo& b) {
  char type[32];
  std::snprintf(type, sizeof type, "%u %s", b.type, voc::block_type_name(b.type));
  std::string rate, channels, codec, duration, extra;
  // Without sound or a rate the four sound columns stay blank; the rate test also keeps the
  // division for the duration from dividing by zero.
  if (b.has_sound && b.rate_hz > 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", b.rate_hz);
    rate = text;
    channels = std::to_string(b.channels);
    codec = voc::block_codec_name(b.type, b.codec);
    duration = seconds_text(static_cast<double>(b.frames) / b.rate_hz);
  }
  const auto kind = voc::BlockType{b.type};
  if (kind == voc::BlockType::marker) {
    extra = std::to_string(b.marker);
  } else if (kind == voc::BlockType::text) {
    extra = "\"" + printable(b.text) + "\"";
  } else if (kind == voc::BlockType::repeat_start) {
    // The stored count is the number of repeats after the first pass, so 2 is shown as "3 times".
    // The endless mark is tested first, since it is not a count.
    extra = b.repeat_count == voc::endless_count ? "endless"
                                                 : std::to_string(b.repeat_count + 1) + " times";
  }
  char text[160];
  std::snprintf(text, sizeof text, "%10llu  %-16s %8u %10s %2s  %-13s %9s  ",
                static_cast<unsigned long long>(b.offset), type, b.length, rate.c_str(),
                channels.c_str(), codec.c_str(), duration.c_str());
  // The marker or text is added outside the buffer because a text can be longer than it.
  return text + extra + "\n";
}

std::string table_total(const Summary& summary) {
  return "total " + seconds_text(summary.seconds) + " (" + clock_text(summary.seconds) + ")" +
         (summary.endless ? ", an endless repeat counted once" : "") + "\n";
}

// Lists the blocks in a first pass, then has summarize() work out the totals from the same source.
// An interrupt in either pass ends the run without totals.
Outcome show_info(Input& input, InfoFormat format, StandardOutput& out) {
  const auto write_out = [&out](const std::string& text) { out.write(text); };
  voc::ByteSource& source = input.bytes();
  const std::string& shown_name = input.shown_name;
  const bool json = format == InfoFormat::json;
  // A sound file of another format is described as libsndfile reads it.
  if (const SoundFileSource* other = input.sound_file()) {
    // The listing is given a path, and "-" would only name a file called "-", so standard input is
    // passed as its device path.
    const std::string path = input.path == standard_stream_name ? "/dev/stdin" : input.path;
    if (json) {
      write_out(sound_file_json(shown_name, input.path, other->info()));
    } else if (const auto listing = sound_file_listing(path, shown_name)) {
      write_out(*listing);
    }
    out.flush();
    return Outcome::played;
  }
  InfoJson document(shown_name, input.path);
  voc::Reader reader(source, {voc::Samples::count, voc::Repeats::list_once, 1});
  std::optional<voc::Problem> error;
  for (bool done = false; !done;) {
    if (interrupt_signal() != 0) {
      return Outcome::interrupted;
    }
    const voc::Event& event = reader.next();
    if (const auto* header = std::get_if<voc::Header>(&event)) {
      json ? document.header(*header) : write_out(table_heading(shown_name, *header));
    } else if (const auto* block = std::get_if<voc::BlockInfo>(&event)) {
      json ? document.block(*block) : write_out(table_row(*block));
    } else if (const auto* warning = std::get_if<voc::Warning>(&event)) {
      // The document gets the warning in table mode too, but is printed only for JSON; standard
      // error gets it in both modes.
      document.warning(warning->problem);
      report(shown_name, warning->problem, out);
    } else if (const auto* failure = std::get_if<voc::Error>(&event)) {
      // Another sound file, such as one vplay wrote, is listed as libsndfile reads it.
      if (failure->problem.kind == voc::ProblemKind::not_voc && !json &&
          input.path != standard_stream_name) {
        if (const auto listing = sound_file_listing(input.path, shown_name)) {
          write_out(*listing);
          std::fflush(stdout);
          return Outcome::played;
        }
      }
      // The error is only kept here and reported after the loop, in the same place as one found by
      // summarize().
      error = failure->problem;
      done = true;
    } else if (std::holds_alternative<voc::End>(event)) {
      done = true;
    }
    if (json) {
      // Taken after each event, so the output appears as the blocks are read.
      write_out(document.take());
    }
  }
  std::optional<Summary> summary;
  // The totals are worked out only when the listing met no error.
  if (!error) {
    summary = summarize(source, 1);
    if (summary->interrupted) {
      return Outcome::interrupted;
    }
    // An error found while adding up counts like one in the listing: it is reported below and the
    // outcome is failed.
    error = summary->error;
  }
  if (error) {
    report(shown_name, *error, out);
    document.fail(*error);
  } else {
    // `summary` is set whenever this branch runs, since no error means that summarize() was
    // called.
    json ? document.finish(*summary) : write_out(table_total(*summary));
  }
  if (json) {
    write_out(document.take());
  }
  out.flush();
  return error ? Outcome::failed : Outcome::played;
}

}  // namespace huskal::player
