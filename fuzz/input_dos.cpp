// A DOS for the field reader's fuzzer: one file "HOLD" whose bytes are the fuzzer's input.
#include "input_dos.hpp"

#include <algorithm>
#include <cstring>

namespace huskal::fuzz {

using platform::DosCode;
using platform::refused;

InputDos::InputDos(std::span<const std::uint8_t> bytes, std::size_t max_read_bytes,
                   platform::DeviceKind device)
    : bytes_(bytes), max_read_bytes_(max_read_bytes), device_(device) {}

platform::Result<platform::Handle> InputDos::open_read(std::string_view name) {
  if (name != "HOLD") {
    return refused(DosCode::file_not_found);
  }
  if (open_) {
    return refused(DosCode::too_many_open_files);
  }
  open_ = true;
  return hold_handle;
}

platform::Result<std::size_t> InputDos::read(platform::Handle handle, std::span<std::byte> into) {
  if (handle != hold_handle || !open_) {
    return refused(DosCode::invalid_handle);
  }
  const std::size_t n = std::min({into.size(), max_read_bytes_, bytes_.size() - position_});
  // Copying from the input itself lets the address checker see any read
  // past its end.
  if (n > 0) {
    std::memcpy(into.data(), bytes_.data() + position_, n);
  }
  position_ += n;
  return n;
}

platform::Result<void> InputDos::close(platform::Handle handle) {
  if (handle != hold_handle || !open_) {
    return refused(DosCode::invalid_handle);
  }
  open_ = false;
  return {};
}

platform::Result<platform::DeviceInfo> InputDos::device_info(platform::Handle handle) {
  // Standard input and output are files, so that an error report does not
  // wait at the key prompt.
  if (handle == platform::stdin_handle || handle == platform::stdout_handle) {
    return platform::DeviceInfo{};
  }
  if (handle != hold_handle || !open_) {
    return refused(DosCode::invalid_handle);
  }
  return platform::DeviceInfo{device_ == platform::DeviceKind::character, false, false};
}

}  // namespace huskal::fuzz
