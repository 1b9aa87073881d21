// The terminal while vplay plays: keys read as they are typed, without echo,
// and the terminal's settings put back on every way out.
#include "player/key_terminal.hpp"

#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

namespace huskal::player {

namespace {

// The settings from before, those of key mode, and whether key mode may be
// in force: read by the signal handlers, which put the settings back.
struct termios settings_before{};
struct termios key_settings{};
volatile std::sig_atomic_t key_mode_on = 0;
// Set when the player goes on after a stop: the shell may have set the
// terminal its own way meanwhile, so key mode is set afresh.
volatile std::sig_atomic_t retake = 0;
volatile std::sig_atomic_t gone_on = 0;

bool in_foreground() {
  return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

void put_settings_back() {
  if (key_mode_on != 0) {
    key_mode_on = 0;
    // In the background the terminal is another job's, and touching it
    // would stop the player.
    if (in_foreground()) {
      ::tcsetattr(STDIN_FILENO, TCSANOW, &settings_before);
    }
  }
}

// Ctrl-Z: the settings go back before the player stops, as a shell expects
// of a job it stops; key mode is taken again once the player goes on.
extern "C" void stop_in_plain_mode(int) {
  const int saved_errno = errno;
  put_settings_back();
  struct sigaction stop_now{};
  stop_now.sa_handler = SIG_DFL;
  ::sigemptyset(&stop_now.sa_mask);
  struct sigaction ours{};
  ::sigaction(SIGTSTP, &stop_now, &ours);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(SIGTSTP);
  // Here once the player goes on.
  ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  gone_on = 1;
  errno = saved_errno;
}

extern "C" void note_going_on(int) {
  retake = 1;
  gone_on = 1;
}

extern "C" void end_in_plain_mode(int signal_number) {
  put_settings_back();
  sys::end_by_signal(signal_number);
}

// The signals whose default action ends the player and that it does not
// handle otherwise (SIGINT, SIGTERM and SIGHUP are noted by the play loop,
// which gives the terminal back before it ends).
constexpr int ending_signals[] = {SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,  SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,    SIGPWR,
                                  SIGSYS,  SIGTRAP, SIGPIPE, SIGSTKFLT};

}  // namespace

std::unique_ptr<KeyTerminal> KeyTerminal::take() {
  if (::isatty(STDIN_FILENO) != 1) {
    return nullptr;
  }
  auto settings = sys::tcgetattr(STDIN_FILENO);
  if (!settings) {
    return nullptr;
  }
  settings_before = *settings;
  key_settings = *settings;
  key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // Reads return at once, with what has been typed or nothing.
  key_settings.c_cc[VMIN] = 0;
  key_settings.c_cc[VTIME] = 0;
  std::unique_ptr<KeyTerminal> terminal(new KeyTerminal());
  (void)terminal->claim();
  return terminal;
}

KeyTerminal::KeyTerminal() {
  key_mode_on = 0;
  retake = 0;
  gone_on = 0;
  if (!sys::is_ignored(SIGTSTP)) {
    stop_.emplace(SIGTSTP, stop_in_plain_mode, SA_RESTART);
  }
  go_on_.emplace(SIGCONT, note_going_on, SA_RESTART);
  static_assert(std::size(ending_signals) == ending_count);
  for (std::size_t i = 0; i < ending_count; ++i) {
    if (!sys::is_ignored(ending_signals[i])) {
      ending_[i].emplace(ending_signals[i], end_in_plain_mode, 0, ending_signals);
    }
  }
}

KeyTerminal::~KeyTerminal() {
  give_back();
}

void KeyTerminal::give_back() {
  given_back_ = true;
  put_settings_back();
}

bool KeyTerminal::claim() {
  if (given_back_) {
    return false;
  }
  if (key_mode_on != 0 && retake == 0) {
    return true;
  }
  // A player in the background that touched the terminal would be stopped.
  if (!in_foreground()) {
    return false;
  }
  // Marked first, so that a Ctrl-Z from now on puts the settings back.
  key_mode_on = 1;
  retake = 0;
  if (!sys::tcsetattr(STDIN_FILENO, TCSANOW, key_settings)) {
    key_mode_on = 0;
    return false;
  }
  if (!claimed_once_) {
    // What was typed before the player started is not meant for it.
    claimed_once_ = true;
    (void)sys::tcflush(STDIN_FILENO, TCIFLUSH);
  }
  return true;
}

std::vector<Key> KeyTerminal::keys() {
  std::vector<Key> keys;
  if (!claim()) {
    return keys;
  }
  // Bounded, so that a key held down cannot keep the player here.
  constexpr int rounds = 8;
  constexpr int rest_of_sequence_ms = 30;
  bool waited = false;
  for (int round = 0; round < rounds; ++round) {
    std::byte bytes[64];
    const auto got = sys::read(STDIN_FILENO, bytes);
    if (!got) {
      break;
    }
    if (*got == 0) {
      if (!decoder_.partway() || waited) {
        decoder_.drop_partial();
        break;
      }
      // The rest of an escape sequence comes within a moment, or not at all
      // (the Escape key alone).
      waited = true;
      struct pollfd pending{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
      (void)sys::poll(std::span(&pending, 1), rest_of_sequence_ms);
      continue;
    }
    const auto typed = decoder_.feed(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(*got)));
    keys.insert(keys.end(), typed.begin(), typed.end());
  }
  return keys;
}

bool KeyTerminal::went_on() {
  if (gone_on == 0) {
    return false;
  }
  gone_on = 0;
  return true;
}

}  // namespace huskal::player
