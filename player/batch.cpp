// A folder conversion: every sound named written into one folder, several at once.
#include "player/batch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>

#include "platform/system.hpp"
#include "player/interrupt.hpp"
#include "player/sink/file_formats.hpp"
#include "player/source/lookup.hpp"
#include "player/text/display_text.hpp"
#include "player/text/error_text.hpp"
#include "player/text/messages.hpp"
#include "player/text/terminal_line.hpp"

namespace huskal::player {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int exit_done = 0;
constexpr int exit_failed = 1;
// Serves twice: as the shortest gap between two redraws of the progress line, and as the longest
// one poll in run() waits before children and signals are looked at again.
constexpr int redraw_ms = 100;

struct Job {
  std::string name;    // the name given, as messages say it
  std::string input;   // the file found for it
  std::string output;  // where it is written
  // Weighs the job in the time-left estimate; 0 when the input's size could not be read.
  std::uint64_t input_bytes = 0;
};

// One conversion under way. Its entry in running_ stands for a child not yet reaped and a pipe end
// not yet closed; collect() removes the entry, reaps nothing itself, and closes the pipe.
struct Running {
  std::size_t job = 0;
  pid_t pid = -1;
  int error_fd = -1;    // the read end of the child's standard error
  std::string pending;  // what it wrote after its last line end
};

// The affinity mask comes first because it counts the cores this process may use: held to two
// cores of a larger machine, it answers 2. The count of online cores is the fallback, and 1 the
// last resort, so the result is never 0.
unsigned cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

// Asked again at each redraw, so a resized terminal is followed. 80 stands in when standard error
// is no terminal or reports a width of 0.
int columns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

// The seconds of sound in a written file, as libsndfile reads its header.
double sound_seconds(const std::string& path) {
  // A file that cannot be opened, or whose header gives no sample rate, adds 0 to the total, which
  // is used for display alone.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return 0;
  }
  sf_close(file);
  return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
}

// "0:12", "1:02:03": a time left, to the second.
std::string time_left_text(double seconds) {
  // Rounds to the nearest second before splitting, so that 59.6 becomes 60 and prints as "1:00",
  // not "0:60".
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

// Runs the jobs as forked children. run() fills the free places through start(), gathers their
// messages with read_errors() and hands each ended child to collect(), which updates the counts.
// Messages and the live line share standard error, so whatever prints a message clears the live
// line first. finish_line() relies on the counts run() leaves behind.
class Batch {
 public:
  // `found` counts the inputs found, those kept as they were among them.
  Batch(const Invocation& line, ExportOne export_one, std::vector<Job> jobs, std::size_t found)
      : line_(line),
        export_one_(export_one),
        jobs_(std::move(jobs)),
        found_(found),
        mode_(line_mode(line.play.quiet)),
        started_(Clock::now()) {
    for (const Job& job : jobs_) {
      total_bytes_ += job.input_bytes;
    }
  }

  // Runs the jobs, `parallel` at once; returns how many failed.
  std::size_t run(unsigned parallel);
  // The last line: how many files were converted, kept, or not found.
  void finish_line(std::size_t kept, std::size_t missing);

 private:
  void start(std::size_t job);
  void read_errors(Running& child, bool to_the_end);
  void collect(std::size_t index, int status);
  void show_line(bool now);
  void clear_line();
  void say_line(const std::string& text);

  // Held by reference: the Invocation must outlive the batch.
  const Invocation& line_;
  ExportOne export_one_;
  std::vector<Job> jobs_;
  std::size_t found_;
  // Set once the stop signal has been sent to the children, so that later rounds of run() do not
  // send it again.
  bool passed_on_ = false;
  LineMode mode_;
  Clock::time_point started_;
  Clock::time_point last_draw_{};
  bool line_shown_ = false;
  std::vector<Running> running_;
  std::size_t next_ = 0;
  // Counts failed jobs too, including those that could not be started.
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t done_bytes_ = 0;
  double sound_seconds_ = 0;
};

void Batch::start(std::size_t job) {
  int pipe_fds[2];
  // Close-on-exec keeps both ends out of any program executed while they are open; the copy dup2
  // puts on standard error does not carry the flag, so that one stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    say_line(jobs_[job].name + ": " + plain_reason(errno));
    ++failed_;
    ++done_;
    return;
  }
  // Empties the stdio buffers before the fork; otherwise the child would inherit unwritten text
  // and print it a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved at once, since the two closes below may change errno.
    const int error_number = errno;
    (void)sys::close(pipe_fds[0]);
    (void)sys::close(pipe_fds[1]);
    say_line(jobs_[job].name + ": " + plain_reason(error_number));
    ++failed_;
    ++done_;
    return;
  }
  if (pid == 0) {
    // The child: one export, its messages to the parent, which shows them
    // between its redraws of the batch line.
    (void)sys::dup2(pipe_fds[1], STDERR_FILENO);
    (void)sys::close(pipe_fds[0]);
    // The fork copied the read ends of the other children's pipes as well. Left open here, they
    // would keep those pipes readable even after the parent is gone.
    for (const Running& other : running_) {
      (void)sys::close(other.error_fd);
    }
    // The copy narrows the batch to a single export: one name, one output file, no folder. Being
    // in the child, it leaves the parent's invocation alone.
    Invocation one = line_;
    one.names = {jobs_[job].name};
    one.play.output_path = jobs_[job].output;
    one.play.quiet = true;
    one.folder_output = false;
    const int code = export_one_(one);
    // _exit skips exit handlers and the flushing of stdio, so the child does not run clean-up that
    // belongs to the parent; its own buffered output therefore has to be flushed here.
    std::fflush(nullptr);
    ::_exit(code);
  }
  (void)sys::close(pipe_fds[1]);
  // The parent has just closed its write end. Without that, the pipe would never report its end
  // and the reading in collect() would hang; it also keeps later children from inheriting it.
  running_.push_back({job, pid, pipe_fds[0], {}});
}

// With `to_the_end` false it makes one read, which does not block because poll has reported data;
// an interrupted read is left to the next round. With it true it reads until the pipe's end, so it
// is meant for a child that has ended.
void Batch::read_errors(Running& child, bool to_the_end) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(child.error_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR && to_the_end) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    child.pending.append(buffer, static_cast<std::size_t>(got));
    if (!to_the_end) {
      break;
    }
  }
  // Passes on whole lines, so that messages of parallel conversions do not mix within a line. From
  // "a\nb", "a\n" is written and "b" stays pending until its line end or the child's end.
  for (std::size_t end = child.pending.find('\n'); end != std::string::npos;
       end = child.pending.find('\n')) {
    clear_line();
    (void)sys::write_all(STDERR_FILENO, child.pending.substr(0, end + 1));
    child.pending.erase(0, end + 1);
  }
}

void Batch::collect(std::size_t index, int status) {
  // A copy, because the erase below would leave a reference pointing at another child or past the
  // end.
  Running child = running_[index];
  running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
  read_errors(child, true);
  if (!child.pending.empty()) {
    clear_line();
    (void)sys::write_all(STDERR_FILENO, child.pending + "\n");
  }
  (void)sys::close(child.error_fd);
  const Job& job = jobs_[child.job];
  ++done_;
  // Counted for failed conversions too, as their input no longer remains to be worked through.
  done_bytes_ += job.input_bytes;
  if (WIFEXITED(status) && WEXITSTATUS(status) == exit_done) {
    sound_seconds_ += sound_seconds(job.output);
    return;
  }
  ++failed_;
  // A conversion stopped by the signal that stops the batch has said so itself.
  if (WIFSIGNALED(status) && interrupt_signal() == 0) {
    say_line(job.name + ": the conversion ended by signal " + std::to_string(WTERMSIG(status)));
  }
}

void Batch::show_line(bool now) {
  if (mode_ != LineMode::live) {
    return;
  }
  const Clock::time_point at = Clock::now();
  if (!now && at - last_draw_ < std::chrono::milliseconds(redraw_ms)) {
    return;
  }
  last_draw_ = at;
  // jobs_ leaves out the files kept as they were, so the difference is their number; they count as
  // dealt with from the start.
  const std::size_t kept = found_ - jobs_.size();
  const double elapsed = std::chrono::duration<double>(at - started_).count();
  std::string left = "?";
  // Assumes the remaining bytes go at the average pace so far: 40 of 100 MB in 10 seconds gives 10
  // * 60 / 40 = 15 seconds, "0:15". Before the first job is collected there is no pace, and the
  // "?" stays, which also avoids a division by zero.
  if (done_bytes_ > 0) {
    left = time_left_text(elapsed * static_cast<double>(total_bytes_ - done_bytes_) /
                          static_cast<double>(done_bytes_));
  }
  // Cut to one column less than the width, so the line does not wrap: "\r" returns to the start of
  // the current row only, and a wrapped row above would remain. "\033[K" wipes what a longer
  // earlier text left.
  const std::string text = "vplay: " + std::to_string(done_ + kept) + " of " +
                           std::to_string(found_) + " files, " + clock_text(sound_seconds_) +
                           " of sound, " + left + " left";
  (void)sys::write_all(STDERR_FILENO,
                       "\r" + std::string(cut_to_width(text, columns() - 1)) + "\033[K");
  line_shown_ = true;
}

void Batch::clear_line() {
  if (line_shown_) {
    (void)sys::write_all(STDERR_FILENO, "\r\033[K");
    line_shown_ = false;
  }
}

void Batch::say_line(const std::string& text) {
  clear_line();
  say(text);
}

std::size_t Batch::run(unsigned parallel) {
  while (next_ < jobs_.size() || !running_.empty()) {
    // Read once per round, so that starting jobs and passing the signal on go by the same answer.
    const int stop = interrupt_signal();
    if (stop == 0) {
      while (next_ < jobs_.size() && running_.size() < parallel) {
        start(next_++);
      }
    }
    // Rebuilt each round in the order of running_, so index i means the same child in both until
    // the reaping below.
    std::vector<pollfd> watched;
    for (const Running& child : running_) {
      watched.push_back({child.error_fd, POLLIN, 0});
    }
    // A negative result, as when a signal interrupts the wait, skips the reading; the round still
    // reaps children and handles the stop.
    const int ready = ::poll(watched.data(), watched.size(), redraw_ms);
    for (std::size_t i = 0; ready > 0 && i < watched.size(); ++i) {
      if ((watched[i].revents & POLLIN) != 0) {
        read_errors(running_[i], false);
      }
    }
    // Goes from the back because collect() erases entry i: the entries after it move down, but
    // those still to be visited keep their places.
    for (std::size_t i = running_.size(); i-- > 0;) {
      int status = 0;
      const pid_t ended = ::waitpid(running_[i].pid, &status, WNOHANG);
      if (ended == running_[i].pid) {
        collect(i, status);
      }
    }
    if (stop != 0 && !passed_on_) {
      // A terminal's Ctrl-C reaches every conversion; a signal sent to the
      // batch alone is passed on, and no new conversion starts.
      for (const Running& child : running_) {
        (void)::kill(child.pid, stop);
      }
      // Marks the waiting jobs as taken, so the loop ends once the running children are collected.
      // Since reaped children have already left running_, the signal goes to none of their old
      // process numbers.
      next_ = jobs_.size();
      passed_on_ = true;
    }
    show_line(false);
  }
  clear_line();
  return failed_;
}

void Batch::finish_line(std::size_t kept, std::size_t missing) {
  if (mode_ == LineMode::quiet) {
    return;
  }
  const std::size_t failed = failed_ + missing;
  // Missing names are not in found_, so they are added to the total. With 10 names, 1 missing, 2
  // kept and 1 failed conversion, found_ is 9: "6 of 10 files converted", 2 kept, 2 failed.
  std::string text = std::to_string(found_ - kept - failed_) + " of " +
                     std::to_string(found_ + missing) + " files converted into " +
                     *line_.play.output_path + ", " + clock_text(sound_seconds_) + " of sound";
  if (kept > 0) {
    text += "; " + std::to_string(kept) + " kept as they were";
  }
  if (failed > 0) {
    text += "; " + std::to_string(failed) + " failed";
  }
  say(text);
}

// The folder --output names: the name without the "/" at its end.
std::string folder_name(const std::string& named) {
  std::string folder = named;
  // Stops at one character, so "out//" becomes "out" while "/" stays the root.
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  return folder;
}

// Makes sure the folder --output names is there, making it when it is not;
// the error is a whole message line.
std::expected<void, std::string> make_folder(const std::string& named, const std::string& folder) {
  // stat follows links, so a link to a folder is accepted. Messages use the name as given, the
  // calls the trimmed one.
  const auto info = sys::stat(folder.c_str());
  if (info && S_ISDIR(info->st_mode)) {
    return {};
  }
  if (info) {
    return std::unexpected(named + ": not a folder");
  }
  if (info.error().number != ENOENT) {
    return std::unexpected(named + ": " + plain_reason(info.error().number));
  }
  // Makes one level only. The name itself was just found missing, so ENOENT here points to the
  // folder above it.
  if (::mkdir(folder.c_str(), 0777) != 0) {
    const int error_number = errno;
    return std::unexpected(named + ": " +
                           (error_number == ENOENT
                                ? std::string("the folder above it does not exist")
                                : plain_reason(error_number)));
  }
  return {};
}

}  // namespace

std::string batch_output_name(const std::string& folder, const std::string& input,
                              const std::string& type) {
  // Without a "/", find_last_of gives npos, and npos + 1 wraps to 0, which takes the whole input.
  std::string base = input.substr(input.find_last_of('/') + 1);
  // Only the last extension goes: "a/song.live.flac" becomes "song.live". A dot in first place is
  // part of the name, so ".flac" keeps it.
  if (const std::size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) {
    base.erase(dot);
  }
  // The root is replaced by nothing, giving "/song.wav" rather than "//song.wav".
  return (folder == "/" ? "" : folder) + "/" + base + "." + type;
}

// Needs an invocation with an output path, which is read unchecked. The checks that refuse the
// whole batch come before the folder is made, so a refusal leaves nothing behind.
int convert_folder(const Invocation& line, ExportOne export_one) {
  const std::string& named_folder = *line.play.output_path;
  const std::string folder = folder_name(named_folder);
  const std::string type = line.play.output_type.value_or("wav");
  // Said once, rather than by every conversion.
  if (const auto format = file_format_named(type);
      line.play.keep_loops && format && !holds_loops(format->major, true)) {
    say(named_folder + ": " + format->name +
        " files hold no loops (--keep-loops writes them into WAV and AIFF files); nothing was "
        "written");
    return exit_failed;
  }
  std::size_t missing = 0;
  std::vector<Job> found;
  for (const std::string& name : line.names) {
    const std::optional<std::string> path = find_sound_file(name);
    if (!path) {
      say(name + ": no such sound file");
      ++missing;
      continue;
    }
    const auto info = sys::stat(path->c_str());
    found.push_back({name, *path, batch_output_name(folder, *path, type),
                     info ? static_cast<std::uint64_t>(info->st_size) : 0});
  }
  // Before anything is written: no file may be written from two inputs.
  std::map<std::string, std::vector<std::string>> inputs_of;
  // "a/song.flac" and "b/song.ogg" would both become "song.wav" in the folder. All such clashes
  // are reported before giving up.
  for (const Job& job : found) {
    inputs_of[job.output].push_back(job.name);
  }
  bool shared = false;
  for (const auto& [output, inputs] : inputs_of) {
    if (inputs.size() > 1) {
      std::string names;
      for (const std::string& input : inputs) {
        names += (names.empty() ? "" : " and ") + input;
      }
      say(output + ": would be written from " + names + "; nothing was written");
      shared = true;
    }
  }
  if (shared) {
    return exit_failed;
  }
  if (auto made = make_folder(named_folder, folder); !made) {
    say(made.error());
    return exit_failed;
  }
  std::vector<Job> jobs;
  std::size_t kept = 0;
  for (Job& job : found) {
    // lstat does not follow links, so even a link whose target is gone counts as there already.
    if (!line.force && sys::lstat(job.output.c_str())) {
      if (!line.play.quiet) {
        say(job.output + ": there already; kept (--force replaces it)");
      }
      ++kept;
      continue;
    }
    jobs.push_back(std::move(job));
  }
  // Still counts the kept files: moving jobs out above empties their strings, not the vector's
  // places.
  const std::size_t count = found.size();
  Batch batch(line, export_one, std::move(jobs), count);
  const unsigned parallel = line.jobs > 0 ? line.jobs : cores();
  const std::size_t failed = batch.run(std::max(parallel, 1u));
  // run() returns after the last child is collected, so ending here leaves no conversion behind.
  // The flush comes first because death by a signal drops buffered output; no summary follows.
  if (const int stop = interrupt_signal(); stop != 0) {
    std::fflush(nullptr);
    sys::end_by_signal(stop);
  }
  batch.finish_line(kept, missing);
  return failed + missing > 0 ? exit_failed : exit_done;
}

}  // namespace huskal::player
