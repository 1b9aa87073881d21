// Micro-benchmark of the picker's field read over a listing file, through the POSIX platform.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "picker/program.hpp"
#include "platform/posix_dos.hpp"
#include "runtime/field_read.hpp"
#include "runtime/input_file.hpp"

extern char** environ;

namespace {

// A fresh directory holding a listing of `lines` DOS lines; it becomes the
// current directory, since file number 1 is opened by a name relative to it.
class ListingDirectory {
 public:
  explicit ListingDirectory(int lines) {
    std::string pattern = (std::filesystem::temp_directory_path() / "huskal-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    path_ = pattern;
    std::filesystem::current_path(path_);
    std::FILE* out = std::fopen("LISTING", "wb");
    std::fputs(" Volume in drive C has no label\r\n Directory of C:\\SOUNDS\r\n\r\n", out);
    for (int i = 0; i < lines; ++i) {
      std::fprintf(out,
                   i % 3 == 0 ? "S%07d VOC        12,345 12-20-26  10:00p\r\n"
                              : "NOTES~%02d TXT           987 07-03-94   9:05a\r\n",
                   i % 3 == 0 ? i : i % 100);
    }
    std::fputs("    99999 file(s)    123,456,789 bytes\r\n", out);
    bytes_ = std::ftell(out);
    std::fclose(out);
  }
  ~ListingDirectory() {
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(path_);
  }
  long bytes() const { return bytes_; }

 private:
  std::filesystem::path path_;
  long bytes_ = 0;
};

void BM_field_read(benchmark::State& state) {
  ListingDirectory directory(static_cast<int>(state.range(0)));
  huskal::platform::PosixDos dos(environ);
  huskal::runtime::Runtime rt(dos);
  constexpr huskal::runtime::CodeAddress here{0x1000, 0x0001};
  for (auto _ : state) {
    huskal::runtime::open_input(rt, "LISTING", here);
    long matches = 0;
    // One text for every field, as the picker's work text is.
    huskal::runtime::Text field;
    while (!huskal::runtime::at_end_of_data(rt, here)) {
      huskal::runtime::read_field(rt, field, here);
      if (huskal::picker::is_voc_field(field)) {
        ++matches;
      }
    }
    huskal::runtime::close_input(rt, here);
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(state.iterations() * directory.bytes());
}
BENCHMARK(BM_field_read)->Arg(20'000);

}  // namespace
