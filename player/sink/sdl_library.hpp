// SDL2, loaded when a device first opens, and its failures said in plain words.
#pragma once

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <expected>
#include <string>
#include <string_view>

#include "platform/system.hpp"

namespace huskal::player::sdl {

inline constexpr std::string_view default_device = "default";

// Some drivers' libraries print their own complaints to standard error while
// SDL probes them; this keeps the player's report to its one line.
class QuietStderr {
 public:
  QuietStderr() {
    auto saved = sys::dup(STDERR_FILENO);
    auto null = sys::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved && null && sys::dup2(*null, STDERR_FILENO)) {
      saved_ = *saved;
    } else if (saved) {
      (void)sys::close(*saved);
    }
    if (null) {
      (void)sys::close(*null);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      (void)sys::dup2(saved_, STDERR_FILENO);
      (void)sys::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// SDL is loaded when a device is first opened, not at start: exporting and
// describing files then never map SDL and the many libraries it pulls in, which
// keeps the player's start fast and its memory small.
struct Sdl {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_QueueAudio) QueueAudio;
  decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
  decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio;
  decltype(&SDL_LockAudioDevice) LockAudioDevice;
  decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice;
  decltype(&SDL_Delay) Delay;
  decltype(&SDL_GetTicks) GetTicks;
  decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
  decltype(&SDL_GetNumAudioDevices) GetNumAudioDevices;
  decltype(&SDL_GetAudioDeviceName) GetAudioDeviceName;
  decltype(&SDL_GetAudioDeviceSpec) GetAudioDeviceSpec;
  decltype(&SDL_GetDefaultAudioInfo) GetDefaultAudioInfo;
  decltype(&SDL_GetNumAudioDrivers) GetNumAudioDrivers;
  decltype(&SDL_GetAudioDriver) GetAudioDriver;
  decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
};

// SDL's audio started (its library loaded on the first call), or why not.
[[nodiscard]] std::expected<const Sdl*, std::string> start_audio();

// Why SDL's audio could not start, in plain words: SDL's own texts name
// its internals, and the fix is in the choice of driver.
[[nodiscard]] std::string driver_failure(const Sdl& sdl);

// Why a device could not be opened, in plain words.
[[nodiscard]] std::string open_failure(const Sdl& sdl, const std::string& device_name);

}  // namespace huskal::player::sdl
