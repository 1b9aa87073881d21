// SDL2, loaded when a device first opens, and its failures said in plain words.
#include "player/sink/sdl_library.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

#include "player/text/display_text.hpp"

namespace huskal::player::sdl {

namespace {

// Looks up one symbol and stores it through the reference, with the pointer type deduced from the
// field passed in. dlsym knows nothing of signatures, so the field's declared type must match the
// SDL function exactly. False means the library lacks the name.
template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// The first call does the work and the statics keep its outcome, so a failure stays for the rest
// of the process, even if SDL2 is installed meanwhile. The library handle is never closed, which
// keeps the function pointers in the returned table valid.
std::expected<const Sdl*, std::string> load_sdl() {
  static Sdl sdl{};
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
      failure = "the SDL2 library (libSDL2-2.0.so.0) is not installed";
    } else if (!(bind(library, "SDL_SetHint", sdl.SetHint) &&
                 bind(library, "SDL_InitSubSystem", sdl.InitSubSystem) &&
                 bind(library, "SDL_QuitSubSystem", sdl.QuitSubSystem) &&
                 bind(library, "SDL_GetError", sdl.GetError) &&
                 bind(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
                 bind(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice) &&
                 bind(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
                 bind(library, "SDL_QueueAudio", sdl.QueueAudio) &&
                 bind(library, "SDL_GetQueuedAudioSize", sdl.GetQueuedAudioSize) &&
                 bind(library, "SDL_ClearQueuedAudio", sdl.ClearQueuedAudio) &&
                 bind(library, "SDL_LockAudioDevice", sdl.LockAudioDevice) &&
                 bind(library, "SDL_UnlockAudioDevice", sdl.UnlockAudioDevice) &&
                 bind(library, "SDL_Delay", sdl.Delay) &&
                 bind(library, "SDL_GetTicks", sdl.GetTicks) &&
                 bind(library, "SDL_GetAudioDeviceStatus", sdl.GetAudioDeviceStatus) &&
                 bind(library, "SDL_GetNumAudioDevices", sdl.GetNumAudioDevices) &&
                 bind(library, "SDL_GetAudioDeviceName", sdl.GetAudioDeviceName) &&
                 bind(library, "SDL_GetAudioDeviceSpec", sdl.GetAudioDeviceSpec) &&
                 bind(library, "SDL_GetDefaultAudioInfo", sdl.GetDefaultAudioInfo) &&
                 bind(library, "SDL_GetNumAudioDrivers", sdl.GetNumAudioDrivers) &&
                 bind(library, "SDL_GetAudioDriver", sdl.GetAudioDriver) &&
                 bind(library, "SDL_GetCurrentAudioDriver", sdl.GetCurrentAudioDriver))) {
      // The chain of binds stops at the first name not found. SDL_GetDefaultAudioInfo arrived in
      // SDL 2.24, which sets the version named here.
      failure = "the SDL2 library installed is older than version 2.24";
    }
  }
  // The text doubles as the failure flag, so a table left partly filled by a missing name is never
  // handed out.
  if (!failure.empty()) {
    return std::unexpected(failure);
  }
  return &sdl;
}

// The argument 0 asks SDL for playback devices, not capture ones. The name has to match exactly.
bool is_listed(const Sdl& sdl, const std::string& device_name) {
  for (int i = 0; i < sdl.GetNumAudioDevices(0); ++i) {
    if (const char* name = sdl.GetAudioDeviceName(i, 0); name != nullptr && device_name == name) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Explains a failed start from SDL_AUDIODRIVER, which may hold several names split by commas. One
// name known to this SDL is enough for the "found no sound server" answer; the last message is for
// a list where none is known.
std::string driver_failure(const Sdl& sdl) {
  const char* asked = std::getenv("SDL_AUDIODRIVER");
  if (asked == nullptr || *asked == '\0') {
    return "no sound server or audio device could be opened";
  }
  const std::string shown = printable(asked);
  std::string_view names = asked;
  while (!names.empty()) {
    const std::string_view name = names.substr(0, names.find(','));
    // Drops the name and its comma. With "foo,pulseaudio" the first pass removes 4 characters; the
    // last name has no comma, so min() holds the step to the 10 that remain and the loop ends.
    names.remove_prefix(std::min(names.size(), name.size() + 1));
    for (int i = 0; i < sdl.GetNumAudioDrivers(); ++i) {
      if (const char* driver = sdl.GetAudioDriver(i); driver != nullptr && name == driver) {
        return "the audio driver " + shown + " (SDL_AUDIODRIVER) found no sound server or device";
      }
    }
  }
  return "SDL_AUDIODRIVER=" + shown + " names no audio driver this system has";
}

// Needs the audio subsystem started, since SDL has no current driver before that and "?" would be
// shown. The device list is searched only for a device asked for by name, to tell a wrong name
// from a device that is there but would not open.
std::string open_failure(const Sdl& sdl, const std::string& device_name) {
  const char* driver = sdl.GetCurrentAudioDriver();
  const std::string by = "the audio driver " + printable(driver != nullptr ? driver : "?");
  if (device_name.empty() || device_name == default_device) {
    const char* asked = std::getenv("SDL_AUDIODRIVER");
    if (asked == nullptr || *asked == '\0') {
      return "no sound server or audio device could be opened";
    }
    return by + " could not open the default device";
  }
  if (!is_listed(sdl, device_name)) {
    return by + " has no device named '" + printable(device_name) +
           "' (vplay --list-devices shows those there are)";
  }
  return by + " could not open the device '" + printable(device_name) + "'";
}

// The hints go in before InitSubSystem because SDL reads the signal one while starting. SDL counts
// starts of a subsystem, so each success here needs its own QuitSubSystem.
std::expected<const Sdl*, std::string> start_audio() {
  auto sdl = load_sdl();
  if (!sdl) {
    return sdl;
  }
  // The player handles Ctrl-C itself, so playback stops at once.
  (*sdl)->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // What a sound server's mixer shows for the stream.
  (*sdl)->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "vplay");
  (*sdl)->SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "music");
  // A named variable, so that it lasts until the function returns; an unnamed temporary would be
  // gone before InitSubSystem runs.
  QuietStderr quiet;
  if ((*sdl)->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return std::unexpected(driver_failure(**sdl));
  }
  return sdl;
}

}  // namespace huskal::player::sdl
