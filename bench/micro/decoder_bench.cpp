// Micro-benchmarks of the VOC decoders: each codec's inner loop, and the reader over whole files in
// memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "player/voc/byte_source.hpp"
#include "player/voc/codecs.hpp"
#include "player/voc/reader.hpp"

namespace {

using huskal::voc::Codec;

constexpr std::size_t data_bytes = 1 << 20;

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
  std::vector<std::int16_t> out(data.size() * 4);
  for (auto _ : state) {
    huskal::voc::CreativeAdpcmState adpcm;
    std::int16_t* at = out.data();
    for (std::uint8_t byte : data) {
      at += huskal::voc::decode_creative_byte(codec, adpcm, byte, at);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK_CAPTURE(BM_creative_adpcm, adpcm4, Codec::adpcm4);
BENCHMARK_CAPTURE(BM_creative_adpcm, adpcm2_6, Codec::adpcm2_6);
BENCHMARK_CAPTURE(BM_creative_adpcm, adpcm2, Codec::adpcm2);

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

void put_u16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u24(std::vector<std::uint8_t>& out, std::size_t value) {
  put_u16(out, static_cast<unsigned>(value & 0xFFFF));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
}

// A version 1.20 file of one block: 8-bit mono PCM in a type 1 block, or
// 16-bit stereo PCM in a type 9 block. The signature is left blank: the
// reader accepts a file whose check word fits its version.
std::vector<std::uint8_t> voc_file(bool sixteen_bit_stereo) {
  std::vector<std::uint8_t> file(19, ' ');
  file.push_back(0x1A);
  put_u16(file, 26);
  put_u16(file, 0x0114);
  put_u16(file, 0x111F);
  const std::vector<std::uint8_t> data = pseudo_random_bytes(4 * data_bytes);
  if (sixteen_bit_stereo) {
    file.push_back(9);
    put_u24(file, data.size() + 12);
    put_u16(file, 44100);
    put_u16(file, 0);
    file.push_back(16);
    file.push_back(2);
    put_u16(file, 4);
    put_u16(file, 0);
    put_u16(file, 0);
  } else {
    file.push_back(1);
    put_u24(file, data.size() + 2);
    file.push_back(256 - 1'000'000 / 22'050);
    file.push_back(0);
  }
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(0);
  return file;
}

void BM_reader(benchmark::State& state, bool sixteen_bit_stereo) {
  const std::vector<std::uint8_t> file = voc_file(sixteen_bit_stereo);
  for (auto _ : state) {
    huskal::voc::MemorySource source(file);
    huskal::voc::Reader reader(source);
    std::uint64_t frames = 0;
    for (;;) {
      const huskal::voc::Event& event = reader.next();
      if (event.kind == huskal::voc::EventKind::sound) {
        frames += event.frames;
      }
      if (event.kind == huskal::voc::EventKind::end ||
          event.kind == huskal::voc::EventKind::error) {
        break;
      }
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK_CAPTURE(BM_reader, pcm8_mono, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_reader, pcm16_stereo, true)->Unit(benchmark::kMillisecond);

}  // namespace
