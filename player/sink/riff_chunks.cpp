// The chunks of a WAV (RIFF or RF64) file that hold a sound's structure:
// "cue ", "LIST" "adtl" with a "labl" for each cue point, "smpl", and the
// comment in "LIST" "INFO"; written after the sound, and read back.
#include "player/sink/riff_chunks.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "player/text/error_text.hpp"

namespace huskal::player {

namespace {

constexpr std::uint64_t most_u32 = 0xFFFF'FFFFu;
// A chunk of structure larger than this is not read: no file vplay writes
// comes near it, and it keeps a damaged size from taking the memory.
constexpr std::uint64_t most_chunk_bytes = 64u << 20;

class ChunkBytes {
 public:
  void text(const char (&four)[5]) { bytes_.insert(bytes_.end(), four, four + 4); }
  void u32(std::uint64_t value) {
    for (int i = 0; i < 4; ++i) {
      bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
  // Starts a chunk; end() fills in its size and pads it to an even length.
  std::size_t begin(const char (&four)[5]) {
    text(four);
    u32(0);
    return bytes_.size();
  }
  void end(std::size_t body) {
    const std::uint64_t size = bytes_.size() - body;
    for (int i = 0; i < 4; ++i) {
      bytes_[body - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    if (size % 2 != 0) {
      bytes_.push_back(0);
    }
  }
  void string(const std::string& value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    bytes_.push_back(0);
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::uint32_t u32_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t u64_at(const std::uint8_t* p) {
  return u32_at(p) | std::uint64_t{u32_at(p + 4)} << 32;
}

bool is_id(const std::uint8_t* p, const char* four) {
  return std::memcmp(p, four, 4) == 0;
}

std::expected<void, int> read_exactly(int fd, std::uint8_t* into, std::size_t count, off_t at) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, into + done, count - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::unexpected(errno);
    }
    if (got == 0) {
      return std::unexpected(EINVAL);
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

std::expected<void, int> write_exactly(int fd, const std::uint8_t* from, std::size_t count,
                                       off_t at) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t wrote = ::pwrite(fd, from + done, count - done, at + static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return std::unexpected(wrote < 0 ? errno : EIO);
    }
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

void put_u32(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// The text of a chunk that ends with a NUL byte, or at the chunk's end.
std::string string_at(const std::uint8_t* p, std::size_t count) {
  const auto* text = reinterpret_cast<const char*>(p);
  return std::string(text, strnlen(text, count));
}

void read_cues(const std::vector<std::uint8_t>& body, std::map<std::uint32_t, CuePoint>& cues) {
  if (body.size() < 4) {
    return;
  }
  const std::uint64_t count = std::min<std::uint64_t>(u32_at(body.data()), (body.size() - 4) / 24);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* point = body.data() + 4 + 24 * i;
    cues[u32_at(point)].frame = u32_at(point + 20);
  }
}

void read_list(const std::vector<std::uint8_t>& body, std::map<std::uint32_t, std::string>& labels,
               std::string& comment) {
  if (body.size() < 4) {
    return;
  }
  const bool label_list = is_id(body.data(), "adtl");
  const bool info = is_id(body.data(), "INFO");
  for (std::size_t at = 4; at + 8 <= body.size();) {
    const std::uint8_t* chunk = body.data() + at;
    const std::size_t size = std::min<std::size_t>(u32_at(chunk + 4), body.size() - at - 8);
    if (label_list && is_id(chunk, "labl") && size >= 4) {
      labels[u32_at(chunk + 8)] = string_at(chunk + 12, size - 4);
    } else if (info && is_id(chunk, "ICMT")) {
      comment = string_at(chunk + 8, size);
    }
    at += 8 + size + size % 2;
  }
}

void read_loops(const std::vector<std::uint8_t>& body, std::vector<SamplerLoop>& loops) {
  if (body.size() < 36) {
    return;
  }
  const std::uint64_t count =
      std::min<std::uint64_t>(u32_at(body.data() + 28), (body.size() - 36) / 24);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* loop = body.data() + 36 + 24 * i;
    loops.push_back({u32_at(loop + 8), std::uint64_t{u32_at(loop + 12)} + 1, u32_at(loop + 20)});
  }
}

}  // namespace

std::vector<std::uint8_t> aiff_structure_chunks(const SoundStructure& structure) {
  constexpr std::size_t most_markers = 32767;
  constexpr std::size_t most_name_bytes = 255;
  // The first loop the markers can hold is the sustain loop, its ends two markers.
  const auto loop = std::find_if(
      structure.loops.begin(), structure.loops.end(), [](const SamplerLoop& candidate) {
        return candidate.end_frame > candidate.start_frame && candidate.end_frame <= most_u32;
      });
  const bool has_loop = loop != structure.loops.end();
  std::vector<std::uint8_t> chunk{'M', 'A', 'R', 'K', 0, 0, 0, 0, 0, 0};
  const auto big_endian = [&](std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
      chunk.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  };
  std::size_t count = 0;
  const auto add_marker = [&](std::uint64_t frame, const std::string& name) {
    ++count;
    big_endian(count, 2);  // its id
    big_endian(frame, 4);
    std::size_t length = std::min(name.size(), most_name_bytes);
    // A name cut short ends where a UTF-8 character ends.
    while (length < name.size() && length > 0 &&
           (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
      --length;
    }
    chunk.push_back(static_cast<std::uint8_t>(length));
    chunk.insert(chunk.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
    // A Pascal string takes an even number of bytes, its count byte included.
    if (length % 2 == 0) {
      chunk.push_back(0);
    }
  };
  const std::size_t most_cues = most_markers - (has_loop ? 2 : 0);
  for (const CuePoint& cue : structure.cues) {
    if (cue.frame <= most_u32 && count < most_cues) {
      add_marker(cue.frame, cue.label);
    }
  }
  if (has_loop) {
    // A marker sits between frames: the end one after the loop's last frame.
    add_marker(loop->start_frame, "loop start");
    add_marker(loop->end_frame, "loop end");
  }
  if (count == 0) {
    return {};
  }
  const std::uint64_t size = chunk.size() - 8;
  for (int i = 0; i < 4; ++i) {
    chunk[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * (3 - i)));
  }
  chunk[8] = static_cast<std::uint8_t>(count >> 8);
  chunk[9] = static_cast<std::uint8_t>(count);
  if (has_loop) {
    // The sound at its own pitch (middle C) over every note and velocity,
    // at its own gain; the sustain loop played forward, and no release loop.
    // AIFF keeps no play count: the loop plays for as long as the note is held.
    chunk.insert(chunk.end(), {'I', 'N', 'S', 'T', 0, 0, 0, 20});
    chunk.insert(chunk.end(), {60, 0, 0, 127, 1, 127});  // notes and velocities
    big_endian(0, 2);                                    // gain, in dB
    big_endian(1, 2);                                    // sustain loop: forward
    big_endian(count - 1, 2);                            // its start marker
    big_endian(count, 2);                                // its end marker
    big_endian(0, 6);                                    // release loop: none
  }
  return chunk;
}

std::expected<void, int> append_aiff_chunks(int fd, off_t start, std::uint64_t size,
                                            std::span<const std::uint8_t, wav_head_bytes> head,
                                            std::span<const std::uint8_t> chunks) {
  if (chunks.empty()) {
    return {};
  }
  if (size < head.size() || !is_id(head.data(), "FORM") ||
      (!is_id(head.data() + 8, "AIFF") && !is_id(head.data() + 8, "AIFC"))) {
    return std::unexpected(EINVAL);
  }
  const std::uint64_t padded = size + size % 2;
  const std::uint64_t new_size = padded + chunks.size();
  if (new_size - 8 > most_u32) {
    return std::unexpected(EFBIG);
  }
  if (size % 2 != 0) {
    const std::uint8_t pad = 0;
    if (auto wrote = write_exactly(fd, &pad, 1, start + static_cast<off_t>(size)); !wrote) {
      return wrote;
    }
  }
  if (auto wrote =
          write_exactly(fd, chunks.data(), chunks.size(), start + static_cast<off_t>(padded));
      !wrote) {
    return wrote;
  }
  std::uint8_t field[4];
  for (int i = 0; i < 4; ++i) {
    field[i] = static_cast<std::uint8_t>((new_size - 8) >> (8 * (3 - i)));
  }
  return write_exactly(fd, field, 4, start + 4);
}

std::vector<std::uint8_t> structure_chunks(const SoundStructure& structure, int rate_hz) {
  std::vector<const CuePoint*> cues;
  for (const CuePoint& cue : structure.cues) {
    if (cue.frame <= most_u32) {
      cues.push_back(&cue);
    }
  }
  std::vector<const SamplerLoop*> loops;
  for (const SamplerLoop& loop : structure.loops) {
    if (loop.end_frame > loop.start_frame && loop.end_frame - 1 <= most_u32) {
      loops.push_back(&loop);
    }
  }
  ChunkBytes out;
  if (!cues.empty()) {
    const std::size_t cue_body = out.begin("cue ");
    out.u32(cues.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
      out.u32(i + 1);  // its name, the number its label refers to
      out.u32(cues[i]->frame);
      out.text("data");
      out.u32(0);  // chunk start and block start: the sound is one data chunk
      out.u32(0);
      out.u32(cues[i]->frame);
    }
    out.end(cue_body);
    const std::size_t list_body = out.begin("LIST");
    out.text("adtl");
    for (std::size_t i = 0; i < cues.size(); ++i) {
      const std::size_t label_body = out.begin("labl");
      out.u32(i + 1);
      out.string(cues[i]->label);
      out.end(label_body);
    }
    out.end(list_body);
  }
  if (!loops.empty()) {
    const std::size_t sampler_body = out.begin("smpl");
    out.u32(0);  // manufacturer and product: none
    out.u32(0);
    out.u32(static_cast<std::uint64_t>(1e9 / rate_hz + 0.5));  // the sample period in ns
    out.u32(60);  // the note the sound is played at its own pitch: middle C
    out.u32(0);   // its pitch fraction, SMPTE format and offset
    out.u32(0);
    out.u32(0);
    out.u32(loops.size());
    out.u32(0);  // no sampler-specific data
    for (std::size_t i = 0; i < loops.size(); ++i) {
      out.u32(i);
      out.u32(0);  // played forward
      out.u32(loops[i]->start_frame);
      out.u32(loops[i]->end_frame - 1);  // the loop's last frame
      out.u32(0);
      out.u32(loops[i]->play_count);
    }
    out.end(sampler_body);
  }
  return out.take();
}

std::expected<void, int> append_chunks(int fd, off_t start, std::uint64_t size,
                                       std::span<const std::uint8_t, wav_head_bytes> head_bytes,
                                       std::span<const std::uint8_t> chunks) {
  if (chunks.empty()) {
    return {};
  }
  const std::uint8_t* head = head_bytes.data();
  if (size < head_bytes.size()) {
    return std::unexpected(EINVAL);
  }
  const bool rf64 = is_id(head, "RF64") && is_id(head + 12, "ds64");
  if ((!is_id(head, "RIFF") && !rf64) || !is_id(head + 8, "WAVE")) {
    return std::unexpected(EINVAL);
  }
  const std::uint64_t padded = size + size % 2;
  const std::uint64_t new_size = padded + chunks.size();
  if (!rf64 && new_size - 8 > most_u32) {
    return std::unexpected(EFBIG);
  }
  if (size % 2 != 0) {
    const std::uint8_t pad = 0;
    if (auto wrote = write_exactly(fd, &pad, 1, start + static_cast<off_t>(size)); !wrote) {
      return wrote;
    }
  }
  if (auto wrote =
          write_exactly(fd, chunks.data(), chunks.size(), start + static_cast<off_t>(padded));
      !wrote) {
    return wrote;
  }
  std::uint8_t field[8];
  put_u32(field, new_size - 8);
  put_u32(field + 4, (new_size - 8) >> 32);
  // RIFF's size is four bytes after the id; RF64's sits in "ds64", eight bytes long.
  return rf64 ? write_exactly(fd, field, 8, start + 20) : write_exactly(fd, field, 4, start + 4);
}

std::expected<SoundStructure, std::string> read_wav_structure(int fd) {
  std::uint8_t head[36];
  if (auto read = read_exactly(fd, head, sizeof head, 0); !read) {
    return std::unexpected(read.error() == EINVAL ? "not a WAV file" : plain_reason(read.error()));
  }
  const bool rf64 = is_id(head, "RF64") && is_id(head + 12, "ds64");
  if ((!is_id(head, "RIFF") && !rf64) || !is_id(head + 8, "WAVE")) {
    return std::unexpected("not a WAV file");
  }
  // RF64 keeps the true size of its data chunk in "ds64".
  const std::uint64_t rf64_data_size = rf64 ? u64_at(head + 28) : 0;
  std::map<std::uint32_t, CuePoint> cues;
  std::map<std::uint32_t, std::string> labels;
  SoundStructure structure;
  for (std::uint64_t at = 12;;) {
    std::uint8_t chunk[8];
    if (!read_exactly(fd, chunk, sizeof chunk, static_cast<off_t>(at))) {
      break;  // the end of the file, or of what can be read of it
    }
    std::uint64_t size = u32_at(chunk + 4);
    if (is_id(chunk, "data") && rf64 && size == most_u32) {
      size = rf64_data_size;
    }
    const bool wanted = is_id(chunk, "cue ") || is_id(chunk, "LIST") || is_id(chunk, "smpl");
    if (wanted && size <= most_chunk_bytes) {
      std::vector<std::uint8_t> body(size);
      if (!read_exactly(fd, body.data(), body.size(), static_cast<off_t>(at + 8))) {
        break;
      }
      if (is_id(chunk, "cue ")) {
        read_cues(body, cues);
      } else if (is_id(chunk, "LIST")) {
        read_list(body, labels, structure.comment);
      } else {
        read_loops(body, structure.loops);
      }
    }
    at += 8 + size + size % 2;
  }
  for (auto& [id, cue] : cues) {
    if (const auto label = labels.find(id); label != labels.end()) {
      cue.label = label->second;
    }
    structure.cues.push_back(std::move(cue));
  }
  std::stable_sort(structure.cues.begin(), structure.cues.end(),
                   [](const CuePoint& a, const CuePoint& b) { return a.frame < b.frame; });
  return structure;
}

}  // namespace huskal::player
