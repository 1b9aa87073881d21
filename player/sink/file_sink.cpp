// The sound-file sink: encodes the stream through libsndfile into the file an export names.
#include "player/sink/file_sink.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/system.hpp"
#include "player/sink/eight_bit.hpp"
#include "player/sink/riff_chunks.hpp"
#include "player/sink/virtual_file.hpp"
#include "player/text/error_text.hpp"

namespace huskal::player {

namespace {

// What a format whose sizes are 32-bit numbers can hold, its header included.
constexpr std::uint64_t bytes_in_32_bits = 0xFFFF'FFFFu;
// A WAV file expected to hold less than this is sure to stay within 4 GiB.
constexpr std::uint64_t surely_fits_wav_bytes = std::uint64_t{1} << 31;

// A stream is encoded in pieces of at most this many frames, each copied onto
// the target before the next, so that the pump's pipe never fills.
constexpr sf_count_t stream_piece_frames = 4096;

// The rates tried, nearest first, for a format of a few rates when none was asked for.
constexpr std::array<int, 9> common_rates_hz{8000,  11025, 12000, 16000, 22050,
                                             24000, 32000, 44100, 48000};

}  // namespace

FileSink::FileSink(const PlayOptions& options, ExportTarget target, FileFormat file_format,
                   std::optional<StreamPump> pump)
    : name_(output_name(*options.output_path)),
      bits_(options.bits),
      rate_chosen_(options.rate_hz.has_value()),
      target_(std::move(target)),
      file_format_(std::move(file_format)),
      file_(std::make_unique<VirtualFile>()),
      pump_(std::move(pump)),
      structure_(std::make_unique<StructureTracker>(StructureTracker::Holds{
          holds_cue_points(file_format_.major, target_.seekable()),
          holds_loops(file_format_.major, target_.seekable()), loops_held(file_format_.major)})) {
  if (pump_) {
    broken_pipe_.emplace(SIGPIPE, sys::Disposition::default_action);
  }
}

FileSink::~FileSink() {
  abandon();
}

std::expected<std::unique_ptr<FileSink>, std::string> FileSink::prepare(
    const PlayOptions& options, const std::optional<FileIdentity>& input) {
  const std::string& path = *options.output_path;
  const std::string name = output_name(path);
  // The target first: that it is a folder or a terminal says more than its extension.
  auto target = ExportTarget::open(path, input);
  if (!target) {
    return std::unexpected(name + ": " + target.error());
  }
  const std::optional<FileFormat> format =
      options.output_type ? file_format_named(*options.output_type) : file_format_of_path(path);
  if (!format) {
    return std::unexpected(name + ": no sound file format for this extension; name one with -t, " +
                           "such as -t wav" + target->fate());
  }
  if (options.keep_loops && !holds_loops(format->major, target->seekable())) {
    return std::unexpected(name + ": " +
                           (target->seekable() ? format->name + " files hold no loops"
                                               : std::string("a stream holds no loops")) +
                           " (--keep-loops writes them into WAV and AIFF files)" + target->fate());
  }
  if (needs_second_file(format->major)) {
    return std::unexpected(name + ": SD2 files need a second file for their facts, which vplay " +
                           "does not write; choose another format" + target->fate());
  }
  std::optional<StreamPump> pump;
  if (!target->seekable()) {
    auto opened = StreamPump::open(target->fd());
    if (!opened) {
      return std::unexpected(name + ": " + plain_reason(opened.error()));
    }
    pump.emplace(std::move(*opened));
  }
  return std::unique_ptr<FileSink>(
      new FileSink(options, std::move(*target), *format, std::move(pump)));
}

std::string FileSink::failure(std::string_view reason) const {
  return name_ + ": " + std::string(reason) + target_.fate();
}

std::string FileSink::stopped_text(std::string_view reason) const {
  return failure(reason);
}

std::string FileSink::cannot_hold(int rate_hz, int channels) const {
  return file_format_.name + " files cannot hold this sound (" + std::to_string(rate_hz) + " Hz, " +
         std::to_string(channels) + (channels == 1 ? " channel)" : " channels)");
}

bool FileSink::forward() {
  if (auto forwarded = pump_->forward(); !forwarded) {
    file_->error_number = forwarded.error();
    return false;
  }
  return true;
}

std::string FileSink::write_failure() const {
  if (file_->over_limit) {
    return failure(file_format_.name +
                   " files hold at most 4 GiB; write .wav, .w64, .caf or .flac");
  }
  if (file_->error_number != 0) {
    return failure(plain_reason(file_->error_number));
  }
  return failure("the sound could not be encoded as " + file_format_.name + " at " +
                 std::to_string(rate_hz_) + " Hz");
}

std::expected<void, std::string> FileSink::open_encoder(int rate_hz, int channels, int subtype) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = channels;
  if (pump_) {
    // libsndfile refuses to stream WAV: its header is written here, its
    // samples as raw little-endian data.
    const bool wav = file_format_.major == SF_FORMAT_WAV;
    info.format = wav ? SF_FORMAT_RAW | SF_ENDIAN_LITTLE | subtype : file_format_.major | subtype;
    // The encoder gets a descriptor of its own, which it closes: libsndfile
    // closes the one it is given when it refuses a format, whatever it is told.
    const auto encoder_fd = sys::fcntl(pump_->encoder_fd(), F_DUPFD_CLOEXEC, 0);
    if (!encoder_fd) {
      file_->error_number = encoder_fd.error().number;
      return std::unexpected(write_failure());
    }
    encoder_ = sf_open_fd(*encoder_fd, SFM_WRITE, &info, SF_TRUE);
    if (encoder_ == nullptr) {
      pump_->drop();
      if (!encodes(info)) {
        return std::unexpected(failure(cannot_hold(rate_hz, channels)));
      }
      if (target_.appending()) {
        return std::unexpected(
            failure(file_format_.name +
                    " cannot be appended, as it cannot be written as a stream; write it "
                    "to a file of its own, or append WAV (-t wav)"));
      }
      return std::unexpected(failure(file_format_.name +
                                     " cannot be written as a stream; write it to a file, "
                                     "or stream WAV (-t wav)"));
    }
    if (wav) {
      // A length known before the first sample is declared, so that a reader
      // of the pipe finds the sizes right; exactly that many frames follow.
      const auto frame_bytes = static_cast<std::uint64_t>(channels * bytes_per_sample(subtype));
      std::optional<std::uint32_t> data_bytes;
      if (declared_frames_ && *declared_frames_ * frame_bytes < bytes_in_32_bits - 64) {
        data_bytes = static_cast<std::uint32_t>(*declared_frames_ * frame_bytes);
      } else {
        declared_frames_.reset();
      }
      const auto header =
          wav_stream_header(rate_hz, channels, 8 * bytes_per_sample(subtype), data_bytes);
      if (auto sent = pump_->send(std::as_bytes(std::span(header))); !sent) {
        file_->error_number = sent.error();
        return std::unexpected(write_failure());
      }
    } else {
      declared_frames_.reset();
    }
    if (!forward()) {
      return std::unexpected(write_failure());
    }
    return {};
  }
  // A WAV file that may outgrow the format's 4 GiB is written as RF64, which
  // libsndfile turns back into WAV (with an extensible header) when it closes
  // a file that WAV can hold; one that surely fits is plain WAV from the start.
  const bool wav = file_format_.major == SF_FORMAT_WAV &&
                   (!expected_bytes_ || *expected_bytes_ >= surely_fits_wav_bytes);
  info.format = (wav ? SF_FORMAT_RF64 : file_format_.major) | subtype;
  *file_ = VirtualFile{};
  file_->fd = target_.fd();
  file_->start_offset = target_.start_offset();
  file_->buffer.reserve(write_block_bytes);
  if (has_32_bit_sizes(file_format_.major)) {
    file_->limit_bytes = bytes_in_32_bits;
  }
  encoder_ = sf_open_virtual(&virtual_file_io, SFM_WRITE, &info, file_.get());
  if (encoder_ == nullptr) {
    if (file_->error_number != 0) {
      return std::unexpected(failure(plain_reason(file_->error_number)));
    }
    return std::unexpected(failure(cannot_hold(rate_hz, channels)));
  }
  if (wav) {
    sf_command(encoder_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  }
  // Formats without a comment refuse it, and are written without one.
  if (!structure_->comment().empty()) {
    (void)sf_set_string(encoder_, SF_STR_COMMENT, structure_->comment().c_str());
  }
  return {};
}

std::expected<StreamFormat, std::string> FileSink::open(StreamFormat wanted) {
  channels_ = wanted.channels;
  const int bits = bits_.value_or(wanted.bits);
  const std::string channel_text =
      std::to_string(channels_) + (channels_ == 1 ? " channel" : " channels");
  // The encodings to try, best first: PCM of --bits; the one the type name
  // asks for (Opus for .opus); PCM of the sound's own width, or the next
  // wider the format has; else every encoding the format has.
  std::vector<int> subtypes;
  if (bits_) {
    if (const int subtype = pcm_encoding(file_format_.major, bits, wanted.rate_hz, channels_)) {
      subtypes.push_back(subtype);
    } else {
      return std::unexpected(failure(file_format_.name + " files cannot hold " +
                                     std::to_string(bits) + "-bit samples"));
    }
  } else if (file_format_.preferred_subtype != 0) {
    subtypes.push_back(file_format_.preferred_subtype);
  } else {
    for (const int width : {8, 16, 24, 32}) {
      const int subtype =
          width >= bits ? pcm_encoding(file_format_.major, width, wanted.rate_hz, channels_) : 0;
      if (subtype != 0 && subtypes.empty()) {
        subtypes.push_back(subtype);
      }
    }
    if (subtypes.empty()) {
      subtypes = encodings_of(file_format_.major, wanted.rate_hz, channels_);
    }
  }
  if (subtypes.empty()) {
    return std::unexpected(
        failure(file_format_.name + " files cannot hold this sound (" + channel_text + ")"));
  }
  const int sample_bytes = bytes_per_sample(subtypes.front());
  expected_bytes_ = wanted.frames
                        ? std::optional(*wanted.frames * static_cast<std::uint64_t>(channels_) *
                                        static_cast<std::uint64_t>(std::max(sample_bytes, 1)))
                        : std::nullopt;
  if (has_32_bit_sizes(file_format_.major) && sample_bytes > 0 && expected_bytes_ &&
      *expected_bytes_ > bytes_in_32_bits - 4096) {
    return std::unexpected(
        failure("the sound is too long for " + file_format_.name +
                " files, which hold at most 4 GiB; write .wav, .w64, .caf or .flac"));
  }

  // The wanted rate first; for a format of a few rates, when no rate was
  // asked for, the nearest of the common rates above it, then below it.
  std::vector<int> rates{wanted.rate_hz};
  if (const std::optional<int> only = only_rate_hz(file_format_.major)) {
    if (rate_chosen_ && wanted.rate_hz != *only) {
      return std::unexpected(
          failure(file_format_.name + " files hold " + std::to_string(*only) + " Hz only"));
    }
    rates = {*only};
  } else if (!rate_chosen_) {
    for (const int rate : common_rates_hz) {
      if (rate > wanted.rate_hz) {
        rates.push_back(rate);
      }
    }
    for (auto it = common_rates_hz.rbegin(); it != common_rates_hz.rend(); ++it) {
      if (*it < wanted.rate_hz) {
        rates.push_back(*it);
      }
    }
  }
  std::optional<std::string> first_error;
  for (const int subtype : subtypes) {
    for (const int rate : rates) {
      const std::span<const int> held = held_rates_hz(file_format_.major, subtype);
      if (!held.empty() && std::find(held.begin(), held.end(), rate) == held.end()) {
        first_error = first_error.value_or(failure(cannot_hold(rate, channels_)));
        continue;
      }
      if (first_error && !pump_) {
        // What a refused open may have written goes.
        (void)sys::ftruncate(target_.fd(), target_.start_offset());
      }
      declared_frames_ =
          pump_ && wanted.frames_exact && rate == wanted.rate_hz ? wanted.frames : std::nullopt;
      auto opened = open_encoder(rate, channels_, subtype);
      if (opened) {
        rate_hz_ = rate;
        subtype_ = subtype;
        byte_offset_ = eight_bit_offset(file_format_.major, subtype);
        return StreamFormat{rate, channels_, 8 * bytes_per_sample(subtype), wanted.frames};
      }
      if (!first_error) {
        first_error = opened.error();
      }
      if (file_->error_number != 0) {
        return std::unexpected(opened.error());
      }
    }
  }
  return std::unexpected(*first_error);
}

std::expected<void, std::string> FileSink::write(std::span<const std::int16_t> samples) {
  auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels_));
  if (declared_frames_) {
    frames = std::min(frames, static_cast<sf_count_t>(*declared_frames_ - frames_written_));
  }
  if (byte_offset_ && !pump_) {
    // The top byte of each sample, as libsndfile would make it, but in a
    // loop the compiler vectorises: libsndfile's own takes most of the time
    // of an 8-bit export.
    bytes_.resize(samples.size());
    top_bytes(samples, *byte_offset_, bytes_);
    const auto count = static_cast<sf_count_t>(bytes_.size());
    if (sf_write_raw(encoder_, bytes_.data(), count) != count) {
      return std::unexpected(write_failure());
    }
    frames_written_ += static_cast<std::uint64_t>(frames);
    return {};
  }
  const sf_count_t piece_frames = pump_ ? stream_piece_frames : std::max<sf_count_t>(frames, 1);
  for (sf_count_t done = 0; done < frames; done += piece_frames) {
    const sf_count_t count = std::min(piece_frames, frames - done);
    if (sf_writef_short(encoder_, samples.data() + done * channels_, count) != count ||
        (pump_ && !forward())) {
      return std::unexpected(write_failure());
    }
    frames_written_ += static_cast<std::uint64_t>(count);
  }
  return {};
}

std::expected<void, std::string> FileSink::finish() {
  if (encoder_ == nullptr) {
    return std::unexpected(failure("nothing was opened to write"));
  }
  // A stream whose header told its length gets the frames it was promised:
  // the sound falls short of them by a rounding at most.
  if (declared_frames_ && frames_written_ < *declared_frames_) {
    const std::vector<std::int16_t> silence(
        static_cast<std::size_t>(*declared_frames_ - frames_written_) *
        static_cast<std::size_t>(channels_));
    if (auto padded = write(silence); !padded) {
      return padded;
    }
  }
  SNDFILE* encoder = std::exchange(encoder_, nullptr);
  const bool closed = sf_close(encoder) == 0;
  bool written = pump_ ? forward() : flush(*file_);
  if (written && declared_frames_ &&
      (*declared_frames_ * static_cast<std::uint64_t>(channels_)) % 2 == 1 &&
      bytes_per_sample(subtype_) == 1) {
    // An odd data chunk is followed by a pad byte.
    const std::array<std::byte, 1> pad{};
    if (auto sent = pump_->send(pad); !sent) {
      file_->error_number = sent.error();
      written = false;
    }
  }
  if (!closed || !written || file_->error_number != 0) {
    const std::string text = write_failure();
    target_.discard();
    return std::unexpected(text);
  }
  // libsndfile writes cue points and loops only before the first sample,
  // caps their number, leaves them out of RF64 and AIFF and writes no
  // labels: the chunks that hold them follow the sound, where the places
  // are known.
  if (structure_->holds().cues) {
    const SoundStructure structure = structure_->take(frames_written_);
    const int fd = target_.fd();
    const off_t start = target_.start_offset();
    const auto appended = file_format_.major == SF_FORMAT_AIFF
                              ? append_aiff_chunks(fd, start, file_->size, file_->head,
                                                   aiff_structure_chunks(structure))
                              : append_chunks(fd, start, file_->size, file_->head,
                                              structure_chunks(structure, rate_hz_));
    if (!appended) {
      const std::string text =
          failure(appended.error() == EFBIG ? "the sound and its cue points pass the 4 GiB "
                                              "the file holds"
                                            : plain_reason(appended.error()));
      target_.discard();
      return std::unexpected(text);
    }
  }

  if (auto committed = target_.commit(); !committed) {
    const std::string text = failure(committed.error());
    target_.discard();
    return std::unexpected(text);
  }
  // The file was written at its positions, past the descriptor's offset. A
  // standard output that others write to after vplay (a shell's
  // "{ ...; } > file") shares that offset: it is left at the end of what was
  // written, as if every byte had gone through it.
  if (target_.seekable()) {
    (void)sys::lseek(target_.fd(), target_.start_offset() + static_cast<off_t>(file_->size),
                     SEEK_SET);
  }
  return {};
}

void FileSink::abandon() {
  if (SNDFILE* encoder = std::exchange(encoder_, nullptr)) {
    sf_close(encoder);
  }
  target_.discard();
}

}  // namespace huskal::player
