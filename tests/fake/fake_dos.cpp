// An in-memory DOS for tests.
#include "fake_dos.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace huskal::testing {

using platform::critical;
using platform::DosCode;
using platform::refused;
using platform::Result;

namespace {

// Answers DOS calls from a map of files in memory, with failures wherever a test has set a fault.
// Names are folded to upper case before lookup, so keys of `files` must be upper case to be found.
// open_read makes an entry in `open_files`, which read and device_info look up and close erases.
// File reads pass through an optional read-ahead down to system_read, which alone moves the
// position.
std::string upper(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return s;
}

}  // namespace

Result<std::uint64_t> FakeDos::free_space(std::uint8_t) {
  ++free_space_calls;
  // The call is counted before this test, so numbers start at 1: with drive_query_fault_call at 2
  // the first query succeeds and the second fails, while 0 fails them all.
  if (free_space_fault &&
      (drive_query_fault_call == 0 || drive_query_fault_call == free_space_calls)) {
    return std::unexpected(*free_space_fault);
  }
  return 1u << 30;
}

Result<std::string> FakeDos::current_directory(std::uint8_t) {
  ++current_directory_calls;
  if (current_directory_fault &&
      (drive_query_fault_call == 0 || drive_query_fault_call == current_directory_calls)) {
    return std::unexpected(*current_directory_fault);
  }
  return directory;
}

Result<Handle> FakeDos::open_read(std::string_view name) {
  if (open_fault) {
    return std::unexpected(*open_fault);
  }
  if (!files.contains(upper(name))) {
    return refused(DosCode::file_not_found);
  }
  // Numbers only go up, so a closed handle is never given out again and its later use is refused.
  Handle h = next_handle_++;
  Open& open = open_files[h];
  open.name = upper(name);
  if (read_ahead_bytes != 0 && !files.at(open.name).character_device) {
    open.read_ahead_buffer.resize(read_ahead_bytes);
    // The lambda keeps a reference to the map entry. Map entries do not move when others come or
    // go, so it holds until close erases this one.
    open.read_ahead.emplace(
        [this, &open](std::span<std::byte> into) { return system_read(open, into); },
        open.read_ahead_buffer);
  }
  return h;
}

// A call counts, and its size is noted, before anything can fail. A read fault therefore goes by
// call number alone, even on an unknown handle.
Result<std::size_t> FakeDos::read(Handle handle, std::span<std::byte> into) {
  ++read_calls;
  last_read_size = into.size();
  if (auto fault = read_faults.find(read_calls); fault != read_faults.end()) {
    return std::unexpected(fault->second);
  }
  auto it = open_files.find(handle);
  if (it == open_files.end()) {
    return refused(DosCode::invalid_handle);
  }
  // The smaller cap wins: with max_read_bytes 100 and a limit of 10 for read 2, three reads of 512
  // ask for 100, 10 and 100 bytes.
  std::size_t n = std::min(into.size(), max_read_bytes);
  if (auto limit = read_limits.find(read_calls); limit != read_limits.end()) {
    n = std::min(n, limit->second);
  }
  Open& open = it->second;
  auto got =
      open.read_ahead ? open.read_ahead->read(into.first(n)) : system_read(open, into.first(n));
  // Whatever error the system read carried, the caller sees the same critical failure.
  if (!got) {
    return critical(12);
  }
  return *got;
}

sys::Result<std::size_t> FakeDos::system_read(Open& open, std::span<std::byte> into) {
  ++system_reads;
  const std::string& bytes = files.at(open.name).bytes;
  // The inner min stops the subtraction from wrapping if the file has become shorter than the
  // position; the read then gives 0, as at end of file.
  std::size_t n = std::min(into.size(), bytes.size() - std::min(bytes.size(), open.position));
  // With failing_offset 100, a read of 10 at position 96 gives 4 bytes and the next one fails;
  // with failing_read_gives_nothing the first fails and the position stays at 96. An offset at or
  // past the end of the file never fails.
  if (failing_offset && *failing_offset < open.position + n) {
    if (*failing_offset <= open.position || failing_read_gives_nothing) {
      return std::unexpected(sys::Error{EIO});
    }
    n = *failing_offset - open.position;
  }
  std::memcpy(into.data(), bytes.data() + open.position, n);
  open.position += n;
  return n;
}

Result<std::size_t> FakeDos::write(Handle handle, std::span<const std::byte> bytes) {
  // Only standard output takes bytes; any other handle, open or not, is denied. They join `out` in
  // order with those of console_output.
  if (handle != platform::stdout_handle) {
    return refused(DosCode::access_denied);
  }
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return bytes.size();
}

Result<void> FakeDos::close(Handle handle) {
  // A faulted close leaves the handle in `open_files`.
  if (close_fault) {
    return std::unexpected(*close_fault);
  }
  if (open_files.erase(handle) == 0) {
    return refused(DosCode::invalid_handle);
  }
  return {};
}

Result<DeviceInfo> FakeDos::device_info(Handle handle) {
  if (device_info_fault) {
    return std::unexpected(*device_info_fault);
  }
  if (handle == platform::stdout_handle) {
    return stdout_info;
  }
  if (handle == platform::stdin_handle) {
    return stdin_info;
  }
  auto it = open_files.find(handle);
  if (it == open_files.end()) {
    return refused(DosCode::invalid_handle);
  }
  return DeviceInfo{files.at(it->second.name).character_device, false, false};
}

Result<void> FakeDos::set_raw_mode(Handle) {
  if (set_raw_fault) {
    return std::unexpected(*set_raw_fault);
  }
  return {};
}

Result<std::vector<std::string>> FakeDos::find_files(std::string_view name,
                                                     std::uint8_t attributes) {
  if (find_fault) {
    return std::unexpected(*find_fault);
  }
  // Patterns are not expanded. They get a different code from a plain name that is absent, which
  // gives no_more_files.
  if (name.find_first_of("*?") != std::string_view::npos) {
    return refused(DosCode::file_not_found);
  }
  auto it = files.find(upper(name));
  constexpr std::uint8_t searchable =
      platform::attribute::hidden | platform::attribute::system | platform::attribute::directory;
  // Hidden, system and directory entries are found only when the caller asks for each such bit
  // they carry: a hidden file is missed with attributes 0. Other bits, such as read_only, do not
  // matter.
  if (it == files.end() || it->second.character_device ||
      (it->second.attributes & searchable & ~attributes) != 0) {
    return refused(DosCode::no_more_files);
  }
  return std::vector<std::string>{it->first};
}

Result<void> FakeDos::remove(std::string_view name) {
  if (remove_fault) {
    return std::unexpected(*remove_fault);
  }
  auto it = files.find(upper(name));
  if (it == files.end()) {
    return refused(DosCode::file_not_found);
  }
  if (it->second.attributes & platform::attribute::read_only) {
    return refused(DosCode::access_denied);
  }
  files.erase(it);
  return {};
}

ClockReading FakeDos::time_of_day() {
  // `clock` must never be empty. The last reading is not popped, so it repeats.
  ClockReading reading = clock.front();
  if (clock.size() > 1) {
    clock.pop_front();
  }
  return reading;
}

LaunchResult FakeDos::execute(const std::string& program, std::span<const std::string> args) {
  Launch launch{program, {args.begin(), args.end()}};
  // Recorded even when the launch is set to fail. on_execute gets the local copy, which stays
  // valid if `launches` grows meanwhile, and may add files or change launch_result before it is
  // returned.
  launches.push_back(launch);
  if (launch_result.outcome == platform::LaunchOutcome::ran && on_execute) {
    on_execute(*this, launch);
  }
  return launch_result;
}

}  // namespace huskal::testing
