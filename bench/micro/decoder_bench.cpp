// Micro-benchmarks of the VOC decoders: each codec's inner loop, and the reader over whole files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <variant>
#include <vector>

#include "player/voc/byte_source.hpp"
#include "player/voc/codecs.hpp"
#include "player/voc/reader.hpp"

namespace {

using huskal::voc::Codec;

// Times the sample decoders on bulk input made in memory, so no disk access enters the figures.
// The codec benchmarks call the decoding functions directly on pseudo-random bytes, while the
// reader benchmarks first assemble a complete file image and then pull events from a Reader until
// it ends. Input is built before the timed loop, and decoder states, sources and readers are made
// anew inside it, so each pass repeats the same work. Throughput is counted in encoded input
// bytes, not in samples produced.
constexpr std::size_t data_bytes = 1 << 20;

// A 32-bit xorshift generator with a fixed seed, so each run decodes the same bytes and timings
// can be compared. The seed must not be zero: shifts and XORs of zero give zero, and every byte
// would then be 0. Only the low 8 bits of each state are kept.
std::vector<std::uint8_t> pseudo_random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

void BM_creative_adpcm(benchmark::State& state, Codec codec) {
  const std::vector<std::uint8_t> data = pseudo_random_bytes(data_bytes);
  // Room for four samples per input byte, as 2-bit codes give. A codec that yields fewer leaves
  // the end of the buffer unused.
  std::vector<std::int16_t> out(data.size() * 4);
  for (auto _ : state) {
    // The predictor state carries over from byte to byte, so it is made anew here; otherwise a
    // pass would start from where the last one stopped.
    huskal::voc::CreativeAdpcmState adpcm;
    std::int16_t* at = out.data();
    for (std::uint8_t byte : data) {
      // The return value is the number of samples written, which moves the output position on by
      // the right amount for whichever codec is timed.
      at += huskal::voc::decode_creative_byte(codec, adpcm, byte, at);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK_CAPTURE(BM_creative_adpcm, adpcm4, Codec::adpcm4);
BENCHMARK_CAPTURE(BM_creative_adpcm, adpcm2_6, Codec::adpcm2_6);
BENCHMARK_CAPTURE(BM_creative_adpcm, adpcm2, Codec::adpcm2);

// Decodes as interleaved stereo, with one state per channel. The high nibble goes to the left and
// the low nibble to the right: byte 0x3A at index 5 gives code 3 to out[10] and code 10 to
// out[11].
void BM_adpcm16(benchmark::State& state) {
  const std::vector<std::uint8_t> data = pseudo_random_bytes(data_bytes);
  std::vector<std::int16_t> out(data.size() * 2);
  for (auto _ : state) {
    huskal::voc::Adpcm16State left;
    huskal::voc::Adpcm16State right;
    for (std::size_t i = 0; i < data.size(); ++i) {
      out[2 * i] = huskal::voc::decode_adpcm16_nibble(left, data[i] >> 4);
      out[2 * i + 1] = huskal::voc::decode_adpcm16_nibble(right, data[i] & 0x0Fu);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_adpcm16);

// Both laws map one byte to one sample and keep no state, so the output is as long as the input.
void BM_g711(benchmark::State& state, bool alaw) {
  const std::vector<std::uint8_t> data = pseudo_random_bytes(data_bytes);
  std::vector<std::int16_t> out(data.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < data.size(); ++i) {
      out[i] = alaw ? huskal::voc::alaw_to_linear(data[i]) : huskal::voc::mulaw_to_linear(data[i]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK_CAPTURE(BM_g711, alaw, true);
BENCHMARK_CAPTURE(BM_g711, mulaw, false);

// Low byte first: 0x0114 is appended as 0x14, 0x01. Bits above the 16th are dropped by the casts.
void put_u16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Block lengths are three bytes, low byte first: 0x400002 becomes 02 00 40. A value of 2^24 or
// more would lose its upper bits.
void put_u24(std::vector<std::uint8_t>& out, std::size_t value) {
  put_u16(out, static_cast<unsigned>(value & 0xFFFF));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
}

// The kinds of file the reader is timed on.
enum class ReaderFile { pcm8_mono, pcm16_stereo, adpcm4, alaw, small_blocks };

// A version 1.20 file: 8-bit mono PCM in a type 1 block, 16-bit stereo PCM in a
// type 9 block, 4-bit ADPCM in a type 1 block, A-law in a type 9 block, or
// 8-bit PCM cut into type 2 blocks of 16 bytes. The signature is left blank:
// the reader accepts a file whose check word fits its version.
std::vector<std::uint8_t> voc_file(ReaderFile kind) {
  std::vector<std::uint8_t> file(19, ' ');
  file.push_back(0x1A);
  // Offset of the first block, which is the header's own size: 19 signature bytes, the 0x1A, and
  // three 16-bit words make 26.
  put_u16(file, 26);
  put_u16(file, 0x0114);
  // The check word is the complement of the version plus 0x1234, in 16 bits: 0xFEEB + 0x1234 =
  // 0x1111F, cut to 0x111F. Change it together with the version.
  put_u16(file, 0x111F);
  const std::vector<std::uint8_t> data = pseudo_random_bytes(4 * data_bytes);
  const auto type1 = [&](std::size_t length, std::uint8_t pack) {
    file.push_back(1);
    // The length counts the rate byte and the packing byte as well as the samples.
    put_u24(file, length + 2);
    // The rate is stored as a time constant. 1,000,000 / 22,050 is 45 in integers, so the byte is
    // 211, which stands for about 22,222 Hz.
    file.push_back(256 - 1'000'000 / 22'050);
    file.push_back(pack);
  };
  const auto type9 = [&](unsigned bits, unsigned channels, unsigned format) {
    file.push_back(9);
    // Twelve bytes of fields come before the samples: rate 4, bits 1, channels 1, format 2,
    // reserved 4.
    put_u24(file, data.size() + 12);
    put_u16(file, 44100);
    put_u16(file, 0);
    file.push_back(static_cast<std::uint8_t>(bits));
    file.push_back(static_cast<std::uint8_t>(channels));
    put_u16(file, format);
    put_u16(file, 0);
    put_u16(file, 0);
  };
  switch (kind) {
    case ReaderFile::pcm8_mono: type1(data.size(), 0); break;
    case ReaderFile::pcm16_stereo: type9(16, 2, 4); break;
    case ReaderFile::adpcm4: type1(data.size(), 1); break;
    case ReaderFile::alaw: type9(8, 1, 6); break;
    case ReaderFile::small_blocks:
      // This header covers just the first 16 bytes; the loop gives each later slice a type 2
      // header, which continues the sound with the same settings. The 4 MiB of data thus become
      // 262,144 blocks, and as that size is a multiple of 16 the last slice ends exactly at the
      // data's end.
      type1(16, 0);
      for (std::size_t at = 0; at < data.size(); at += 16) {
        if (at > 0) {
          file.push_back(2);
          put_u24(file, 16);
        }
        file.insert(file.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(at + 16));
      }
      file.push_back(0);
      // The samples are already in place between the headers, so the shared append below must be
      // skipped.
      return file;
  }
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(0);
  return file;
}

void BM_reader(benchmark::State& state, ReaderFile kind) {
  const std::vector<std::uint8_t> file = voc_file(kind);
  for (auto _ : state) {
    huskal::voc::MemorySource source(file);
    huskal::voc::Reader reader(source);
    std::uint64_t frames = 0;
    for (;;) {
      const huskal::voc::Event& event = reader.next();
      if (const auto* sound = std::get_if<huskal::voc::Sound>(&event)) {
        // Adding up the frames gives the loop a result to keep, without touching the samples.
        frames += sound->frames;
      } else if (std::holds_alternative<huskal::voc::End>(event) ||
                 std::holds_alternative<huskal::voc::Error>(event)) {
        break;
      }
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK_CAPTURE(BM_reader, pcm8_mono, ReaderFile::pcm8_mono)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_reader, pcm16_stereo, ReaderFile::pcm16_stereo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_reader, adpcm4, ReaderFile::adpcm4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_reader, alaw, ReaderFile::alaw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_reader, small_blocks, ReaderFile::small_blocks)->Unit(benchmark::kMillisecond);

// Counting a file of a tiny block in `depth` nested repeats of 65,535 passes,
// as vplay does before it plays or describes one: the passes are multiplied
// out, so this stays far below the 0.1 s in which playing must start.
void BM_count_nested_repeats(benchmark::State& state) {
  const auto depth = static_cast<int>(state.range(0));
  std::vector<std::uint8_t> file(19, ' ');
  file.push_back(0x1A);
  put_u16(file, 26);
  put_u16(file, 0x0114);
  put_u16(file, 0x111F);
  for (int i = 0; i < depth; ++i) {
    // A repeat block of length 2 whose count, 0xFFFE, is the number of extra passes: 65,534
    // repeats after the first make 65,535.
    file.insert(file.end(), {6, 2, 0, 0, 0xFE, 0xFF});
  }
  // A type 1 block of length 4: time constant 156, which is 1,000,000 / 100 = 10,000 Hz, packing
  // 0, and two samples. At depth 2 they stand for 2 * 65,535^2 = 8,589,672,450 samples.
  file.insert(file.end(), {1, 4, 0, 0, 156, 0, 0x81, 0x82});
  for (int i = 0; i < depth; ++i) {
    file.insert(file.end(), {7, 0, 0, 0});
  }
  file.push_back(0);
  for (auto _ : state) {
    huskal::voc::MemorySource source(file);
    huskal::voc::Reader reader(source,
                               {huskal::voc::Samples::count, huskal::voc::Repeats::follow, 1});
    while (!std::holds_alternative<huskal::voc::End>(reader.next())) {
    }
    benchmark::DoNotOptimize(reader);
  }
}
BENCHMARK(BM_count_nested_repeats)->Arg(2)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
