// A reader of a WAV file's chunks, written from the RIFF WAVE description, to check what vplay
// writes.
#include "tests/player/wav_chunks.hpp"

#include <cstring>

namespace huskal::testing {

namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::string id(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// A ZSTR: text up to its NUL byte, inside `size` bytes.
std::string zstr(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t size) {
  const auto* text = reinterpret_cast<const char*>(b.data() + at);
  return std::string(text, strnlen(text, size));
}

// The subchunks of a LIST chunk whose body runs from `at` for `size` bytes.
void read_list(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t size,
               WavChunks& chunks) {
  const std::string type = id(b, at);
  const std::size_t end = at + size;
  for (std::size_t sub = at + 4; sub + 8 <= end;) {
    const std::size_t sub_size = u32(b, sub + 4);
    if (sub + 8 + sub_size > end) {
      chunks.sizes_agree = false;
      return;
    }
    if (type == "adtl" && id(b, sub) == "labl") {
      chunks.labels[u32(b, sub + 8)] = zstr(b, sub + 12, sub_size - 4);
    } else if (type == "INFO" && id(b, sub) == "ICMT") {
      chunks.comment = zstr(b, sub + 8, sub_size);
    }
    sub += 8 + sub_size + sub_size % 2;
  }
}

}  // namespace

WavChunks read_wav_chunks(const std::vector<std::uint8_t>& b) {
  WavChunks chunks;
  const bool rf64 = b.size() >= 36 && id(b, 0) == "RF64" && id(b, 12) == "ds64";
  if (b.size() < 12 || (id(b, 0) != "RIFF" && !rf64) || id(b, 8) != "WAVE") {
    return chunks;
  }
  chunks.riff = true;
  // RF64 keeps the sizes of the file and of its data chunk, 64 bits each, in "ds64".
  const std::uint64_t riff_size =
      rf64 ? u32(b, 20) | std::uint64_t{u32(b, 24)} << 32 : std::uint64_t{u32(b, 4)};
  chunks.sizes_agree = riff_size == b.size() - 8;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string chunk = id(b, at);
    std::size_t size = u32(b, at + 4);
    if (rf64 && chunk == "data" && size == 0xFFFFFFFF) {
      size = u32(b, 28);
    }
    const std::size_t body = at + 8;
    chunks.order.push_back(chunk);
    if (body + size > b.size()) {
      chunks.sizes_agree = false;
      break;
    }
    if (chunk == "data") {
      chunks.data_bytes = static_cast<std::uint32_t>(size);
    } else if (chunk == "cue ") {
      // dwCuePoints, then 24 bytes a point: dwName, dwPosition, fccChunk,
      // dwChunkStart, dwBlockStart, dwSampleOffset.
      const std::uint32_t count = u32(b, body);
      for (std::uint32_t i = 0; i < count && 4 + 24 * (i + 1) <= size; ++i) {
        const std::size_t p = body + 4 + 24 * i;
        chunks.cues.push_back({u32(b, p), u32(b, p + 4), id(b, p + 8), u32(b, p + 20)});
      }
    } else if (chunk == "LIST" && size >= 4) {
      read_list(b, body, size, chunks);
    } else if (chunk == "smpl" && size >= 36) {
      // Nine fields (manufacturer, product, sample period, unity note, pitch
      // fraction, SMPTE format and offset, loop count, sampler data), then
      // 24 bytes a loop: id, type, start, end, fraction, play count.
      chunks.sample_period_ns = u32(b, body + 8);
      const std::uint32_t count = u32(b, body + 28);
      for (std::uint32_t i = 0; i < count && 36 + 24 * (i + 1) <= size; ++i) {
        const std::size_t p = body + 36 + 24 * i;
        chunks.loops.push_back({u32(b, p + 4), u32(b, p + 8), u32(b, p + 12), u32(b, p + 20)});
      }
    }
    at = body + size + size % 2;
  }
  return chunks;
}

}  // namespace huskal::testing
