// Where an export goes: a file put in place when complete, or a device, FIFO or stdout written to.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "player/file_identity.hpp"

namespace huskal::player {

class ExportTarget {
 public:
  // Checks the target at `path` ("-" for standard output) and opens what is
  // written. A regular file, or one that is not there yet, is written under a
  // temporary name in its folder and renamed into place by commit(); through
  // a symbolic link that is the link's target, and the link stays. A device
  // or FIFO is written directly. The file `input` is never written. The error
  // is a plain reason.
  [[nodiscard]] static std::expected<ExportTarget, std::string> open(
      const std::string& path, const std::optional<FileIdentity>& input);
  ExportTarget(ExportTarget&& other) noexcept;
  ExportTarget& operator=(ExportTarget&&) = delete;
  // Removes the temporary file unless it was committed.
  ~ExportTarget();

  [[nodiscard]] int fd() const { return fd_; }
  // Whether what is written can be gone back over (a file, /dev/null), or
  // must be written as a stream (a pipe, a FIFO, a file opened to append).
  [[nodiscard]] bool seekable() const { return seekable_; }
  // Whether it is a file opened to append, and so written as a stream.
  [[nodiscard]] bool appending() const { return appending_; }
  // Where the written bytes start in fd(): 0 but for a standard output that
  // was written to before.
  [[nodiscard]] off_t start_offset() const { return start_offset_; }

  // Puts the complete file into place; the error is a plain reason.
  [[nodiscard]] std::expected<void, std::string> commit();
  // Removes the temporary file, so that the target stays as it was.
  void discard();
  [[nodiscard]] bool committed() const { return committed_; }
  // What a failure leaves behind, to end its message: "; no file was
  // written", "; the file is left as it was", or nothing for a stream.
  [[nodiscard]] std::string fate() const;

 private:
  ExportTarget() = default;
  // The three kinds of target that open() tells apart. Standard output,
  // written directly:
  static std::expected<ExportTarget, std::string> open_standard_output(
      const std::optional<FileIdentity>& input);
  // a device or a FIFO, written directly:
  static std::expected<ExportTarget, std::string> open_device(const std::string& path);
  // a regular file or none yet, written under a temporary name.
  static std::expected<ExportTarget, std::string> open_replacement(
      const std::string& path, const std::optional<FileIdentity>& input);

  int fd_ = -1;
  bool owned_ = false;
  bool seekable_ = false;
  bool appending_ = false;
  off_t start_offset_ = 0;
  std::string final_path_;      // the file replaced by commit(); empty when written directly
  std::string temporary_path_;  // the file written until then
  bool existed_ = false;
  bool committed_ = false;
};

// How messages name the target at `path`: "standard output" for "-".
[[nodiscard]] std::string output_name(const std::string& path);

}  // namespace huskal::player
