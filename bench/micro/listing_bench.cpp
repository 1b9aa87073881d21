// Micro-benchmarks of DIR: the entry line, the whole listing, and the 8.3 alias numbering.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "command/listing.hpp"
#include "dosnames/dosnames.hpp"

namespace {

using huskal::command::DirectoryTable;
using huskal::command::EntryKind;

// Takes the listing's lines and keeps only the count of their bytes.
class CountingSink final : public huskal::command::LineSink {
 public:
  void line(std::string_view text) override { bytes_ += text.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

// The names of a directory of `count` entries: a third plain 8.3 names, a
// third long names that share their first letters, a third numbered long
// names whose first six letters differ.
std::vector<std::string> mixed_names(int count) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string name = i % 3 == 0 ? "s" : i % 3 == 1 ? "drum-loop-" : "notes";
    name.append(std::to_string(i % 3 == 0 ? 1'000'000 + i : i));
    name.append(i % 3 == 2 ? ".txt" : ".voc");
    names.push_back(std::move(name));
  }
  return names;
}

void BM_entry_line(benchmark::State& state) {
  const huskal::command::EntryFacts facts{1'234'567, {1994, 7, 3, 9, 5}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        huskal::command::format_entry_line("MYSOUN~1.VOC", EntryKind::file, facts));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_entry_line);

void BM_alias_numbering(benchmark::State& state) {
  const std::vector<std::string> names = mixed_names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(huskal::dosnames::short_names(names));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_alias_numbering)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_listing(benchmark::State& state) {
  DirectoryTable directory;
  directory.dos_path = "C:\\SOUNDS";
  directory.dot = huskal::command::DosTime{};
  directory.dotdot = huskal::command::DosTime{};
  for (const std::string& name : mixed_names(static_cast<int>(state.range(0)))) {
    if (!directory.add(name, EntryKind::file, {12'345, {}})) {
      state.SkipWithError("the names do not fit");
      return;
    }
  }
  for (auto _ : state) {
    CountingSink sink;
    benchmark::DoNotOptimize(huskal::command::format_listing(directory, {}, sink));
    benchmark::DoNotOptimize(sink.bytes());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_listing)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
