// The audio device sink, played through SDL2; the only part of the player that uses SDL.
#include "player/sdl_sink.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include "player/interrupt.hpp"

namespace huskal::player {

namespace {

constexpr int buffer_frames = 1024;
// Frames kept queued ahead of the device: enough to ride out scheduling delays,
// few enough that an interrupt or the end is heard at once.
constexpr int queued_frames_limit = 4 * buffer_frames;
constexpr Uint32 poll_ms = 2;

// Some drivers' libraries print their own complaints to standard error while
// SDL probes them; this keeps the player's report to its one line.
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(STDERR_FILENO)) {
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null_fd >= 0) {
            ::dup2(null_fd, STDERR_FILENO);
        }
        if (null_fd >= 0) {
            ::close(null_fd);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

std::expected<void, std::string> start_audio() {
    // The player handles Ctrl-C itself, so playback stops at once.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return std::unexpected(std::string(SDL_GetError()));
    }
    return {};
}

class DeviceSink final : public AudioSink {
public:
    explicit DeviceSink(std::string device_name) : device_name_(std::move(device_name)) {}
    ~DeviceSink() override { abandon(); }
    DeviceSink(const DeviceSink&) = delete;
    DeviceSink& operator=(const DeviceSink&) = delete;

    std::expected<StreamFormat, std::string> open(StreamFormat wanted) override {
        // Files of the same format play on in the device already open.
        if (device_ != 0 && wanted.rate_hz == wanted_.rate_hz && wanted.channels == wanted_.channels) {
            return have_;
        }
        abandon();
        if (auto started = start_audio(); !started) {
            return std::unexpected("no audio device: " + started.error());
        }
        started_ = true;
        SDL_AudioSpec want{};
        want.freq = wanted.rate_hz;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(wanted.channels);
        want.samples = buffer_frames;
        SDL_AudioSpec have{};
        {
            QuietStderr quiet;
            device_ = SDL_OpenAudioDevice(device_name_.empty() ? nullptr : device_name_.c_str(), 0, &want,
                                          &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        }
        if (device_ == 0) {
            return std::unexpected("no audio device: " + std::string(SDL_GetError()));
        }
        frame_bytes_ = static_cast<Uint32>(wanted.channels) * 2;
        wanted_ = wanted;
        have_ = StreamFormat{have.freq, wanted.channels};
        playing_ = false;
        return have_;
    }

    std::expected<void, std::string> write(std::span<const std::int16_t> samples) override {
        const Uint32 limit = queued_frames_limit * frame_bytes_;
        while (SDL_GetQueuedAudioSize(device_) > limit && interrupt_signal() == 0) {
            SDL_Delay(poll_ms);
        }
        if (interrupt_signal() != 0) {
            return {};
        }
        if (SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size_bytes())) != 0) {
            return std::unexpected(std::string(SDL_GetError()));
        }
        if (!playing_) {
            SDL_PauseAudioDevice(device_, 0);
            playing_ = true;
        }
        return {};
    }

    std::expected<void, std::string> finish() override {
        if (device_ != 0 && !playing_) {
            SDL_PauseAudioDevice(device_, 0);
            playing_ = true;
        }
        while (device_ != 0 && SDL_GetQueuedAudioSize(device_) > 0 && interrupt_signal() == 0) {
            SDL_Delay(poll_ms);
        }
        return {};
    }

    void abandon() override {
        if (device_ != 0) {
            SDL_ClearQueuedAudio(device_);
            SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        if (started_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            started_ = false;
        }
    }

private:
    std::string device_name_;
    SDL_AudioDeviceID device_ = 0;
    Uint32 frame_bytes_ = 2;
    StreamFormat wanted_;
    StreamFormat have_;
    bool started_ = false;
    bool playing_ = false;
};

}  // namespace

std::unique_ptr<AudioSink> make_device_sink(std::string device_name) {
    return std::make_unique<DeviceSink>(std::move(device_name));
}

std::expected<std::vector<std::string>, std::string> list_devices() {
    if (auto started = start_audio(); !started) {
        return std::unexpected("no audio device: " + started.error());
    }
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) {
            names.emplace_back(name);
        }
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

}  // namespace huskal::player
