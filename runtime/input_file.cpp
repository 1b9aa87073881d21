// File number 1: the listing, opened for input, closed and deleted (field_read.cpp reads it).
#include "runtime/input_file.hpp"

#include <cstdint>

namespace huskal::runtime {

namespace {

// Opens, closes and deletes by name, with rt.file1 as the shared record: opening fills it, closing
// empties it, and deleting compares against its full path so that the open listing is not removed.
// Names are completed to full upper-case paths for that comparison only, while DOS is given names
// in the caller's form. Each operation first calls rt.enter with its call address, then hands
// refusals to rt.fail along with the function that maps them. The code after a failed check relies
// on that call not returning.
RunTimeError drive_query_error(const platform::Refusal&, std::uint8_t) {
  return RunTimeError::device_unavailable;
}

RunTimeError find_error(const platform::Refusal&, std::uint8_t) {
  return RunTimeError::file_not_found;
}

// The extended error plays no part here, so a denied delete gives 75 even for a sharing violation.
RunTimeError delete_error(const platform::Refusal& refusal, std::uint8_t) {
  return refusal.code == platform::DosCode::access_denied ? RunTimeError::path_file_access_error
                                                          : RunTimeError::file_not_found;
}

// Completes a name to its full path, testing the drive first by asking for
// its free space.
std::string complete_name(Runtime& rt, std::string_view name) {
  platform::Dos& dos = rt.dos();
  const std::uint8_t drive = dos.current_drive();
  // The amount of free space is not used; only whether the query succeeds matters.
  if (auto space = dos.free_space(drive); !space) {
    rt.fail(space.error(), drive_query_error);
  }
  auto directory = dos.current_directory(drive);
  if (!directory) {
    rt.fail(directory.error(), drive_query_error);
  }
  // Drive 0 is A, so drive 2 with directory WORK gives C:\WORK.
  std::string prefix(1, static_cast<char>('A' + drive));
  prefix += ":\\";
  prefix += *directory;
  return full_path(prefix, name);
}

}  // namespace

std::string full_path(std::string_view drive_and_directory, std::string_view name) {
  std::string path(drive_and_directory);
  if (!path.ends_with('\\')) {
    path += '\\';
  }
  path += name;
  // Only the letters a to z are folded; other bytes stay as they are.
  for (char& c : path) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return path;
}

void open_input(Runtime& rt, std::string_view name, CodeAddress where) {
  rt.enter(where);
  std::string path = complete_name(rt, name);
  // Comes after the drive queries, so a drive failure is reported ahead of 55.
  if (rt.file1) {
    rt.fatal_error(RunTimeError::file_already_open);
  }

  platform::Dos& dos = rt.dos();
  auto handle = dos.open_read(name);
  if (!handle) {
    rt.fail(handle.error(), open_refusal_error);
  }

  // From here on file number 1 counts as open, even if a device check below fails.
  InputFile& file = rt.file1.emplace();
  file.handle = *handle;
  file.full_path = std::move(path);

  auto info = dos.device_info(file.handle);
  if (!info) {
    rt.fail(info.error(), access_refusal_error);
  }
  if (info->character_device) {
    file.character_device = true;
    if (auto raw = dos.set_raw_mode(file.handle); !raw) {
      rt.fatal_error(RunTimeError::device_io_error);
    }
  }
}

void close_input(Runtime& rt, CodeAddress where) {
  rt.enter(where);
  if (!rt.file1) {
    return;
  }
  // The handle is copied out first because reset destroys the record holding it. File number 1 is
  // thus already free when a failed close is reported.
  const platform::Handle handle = rt.file1->handle;
  rt.file1.reset();
  if (auto closed = rt.dos().close(handle); !closed) {
    rt.fail(closed.error(), access_refusal_error);
  }
}

void delete_file(Runtime& rt, std::string_view name, CodeAddress where) {
  rt.enter(where);
  const std::string path = complete_name(rt, name);
  platform::Dos& dos = rt.dos();
  auto found = dos.find_files(name, 0);
  if (!found) {
    rt.fail(found.error(), find_error);
  }

  const std::size_t last_part = name.find_last_of("\\/:") + 1;  // npos + 1 is 0
  const std::string_view directory = name.substr(0, last_part);
  const std::string directory_path = path.substr(0, path.find_last_of('\\') + 1);
  for (const std::string& entry : *found) {
    const std::string entry_name = std::string(directory) + entry;
    const std::string entry_path = full_path(directory_path, entry);
    // Checked entry by entry, so matches ahead of the open file are already deleted when 55 is
    // raised.
    if (rt.file1 && rt.file1->full_path == entry_path) {
      rt.fatal_error(RunTimeError::file_already_open);
    }
    if (auto removed = dos.remove(entry_name); !removed) {
      rt.fail(removed.error(), delete_error);
    }
  }
}

}  // namespace huskal::runtime
