// huskal-mkdemo DIR: writes the demo sounds into DIR, creating it when it is missing.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <voc_writer.hpp>

#include "demo_sounds.hpp"

// Runs as one pass that builds the demo sounds in memory and then writes them out one by one,
// stopping at the first file that fails, so files written before it stay; a wrong argument count
// exits with 2, a file system error with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: huskal-mkdemo DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "huskal-mkdemo: %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  for (const auto& sound : mkdemo::all_demo_sounds()) {
    const auto path = dir / sound.file_name;
    if (auto written = vocwrite::write_file(path, sound.bytes); !written) {
      std::fprintf(stderr, "huskal-mkdemo: %s: %s\n", path.c_str(),
                   written.error().message().c_str());
      return 1;
    }
  }
  return 0;
}
