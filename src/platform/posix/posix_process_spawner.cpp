#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/command_line.hpp"
#include "platform/process_spawner.hpp"
#include "platform/running_children.hpp"

namespace brisko::platform {
namespace {

using Clock = std::chrono::steady_clock;

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills the buffer); an
// overload for each keeps this file building against either.
[[maybe_unused]] std::string error_text_of(const char* result, const char* /*buffer*/) {
  return result;
}
[[maybe_unused]] std::string error_text_of(int result, const char* buffer) {
  return result == 0 ? std::string(buffer) : std::string("unknown error");
}

std::string error_text(int code) {
  std::array<char, 256> buffer{};
  return error_text_of(strerror_r(code, buffer.data(), buffer.size()), buffer.data());
}

StartFailure failure_from_errno(int code) {
  StartFailureKind kind = StartFailureKind::kOther;
  if (code == ENOENT || code == ENOTDIR) kind = StartFailureKind::kNotFound;
  if (code == ENOEXEC) kind = StartFailureKind::kNotExecutable;
  return StartFailure{kind, code, error_text(code)};
}

StartFailure invalid_request(std::string text) {
  return StartFailure{StartFailureKind::kOther, EINVAL, std::move(text)};
}

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read_end;
  Fd write_end;
};

// Both ends close on exec, so a child started by another thread at the same moment inherits none
// of them; the ends are kept above the standard descriptors so the child's dup2 onto 1 and 2
// always makes a fresh, inheritable copy.
std::optional<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::nullopt;
  Pipe pipe{Fd(fds[0]), Fd(fds[1])};
  for (Fd* end : {&pipe.read_end, &pipe.write_end}) {
    if (end->get() <= STDERR_FILENO) {
      const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (moved < 0) return std::nullopt;
      *end = Fd(moved);
    }
  }
  return pipe;
}

// The places a program name stands for: itself when it holds a slash, else each folder of the
// search path (an empty entry is the current folder), as execvp searches.
std::vector<std::string> program_candidates(const std::string& program,
                                            const ProcessRequest& request) {
  if (program.find('/') != std::string::npos) return {program};
  std::string search_path = "/usr/local/bin:/usr/bin:/bin";
  for (const ChildEnvVar& var : request.environment) {
    if (var.name == "PATH") search_path = std::string(var.value.view());
  }
  std::vector<std::string> candidates;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = search_path.find(':', start);
    std::string dir =
        search_path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    candidates.push_back(dir.empty() ? program : dir + "/" + program);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return candidates;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// posix_spawn's attributes and file actions, released on every path out.
struct SpawnSetup {
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_t actions{};
  bool attr_ok = false;
  bool actions_ok = false;
  SpawnSetup() {
    attr_ok = posix_spawnattr_init(&attr) == 0;
    actions_ok = posix_spawn_file_actions_init(&actions) == 0;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (attr_ok) posix_spawnattr_destroy(&attr);
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
  }
};

// Fills the attributes: a process group of its own (so a time-out can stop the child together
// with everything it started), no blocked signals, and default dispositions (a parent that
// ignores SIGPIPE would otherwise hand that on through exec).
int configure(SpawnSetup& setup, const Pipe& out, const Pipe& err) {
  if (!setup.attr_ok || !setup.actions_ok) return ENOMEM;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  int rc = posix_spawnattr_setflags(&setup.attr, flags);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attr, 0);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (rc == 0)
    rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0)
    rc = posix_spawn_file_actions_adddup2(&setup.actions, out.write_end.get(), STDOUT_FILENO);
  if (rc == 0)
    rc = posix_spawn_file_actions_adddup2(&setup.actions, err.write_end.get(), STDERR_FILENO);
  return rc;
}

// Starts the first candidate that can be started. Like execvp: a candidate that does not exist
// moves on to the next, a permission failure is remembered and reported when nothing else starts,
// any other failure ends the search.
Result<pid_t, StartFailure> start(const ProcessRequest& request, SpawnSetup& setup,
                                  char* const* argv, char* const* envp) {
  bool permission_denied = false;
  int not_found = ENOENT;
  for (const std::string& candidate : program_candidates(request.program, request)) {
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, candidate.c_str(), &setup.actions, &setup.attr, argv, envp);
    if (rc == 0) return pid;
    if (rc == EACCES) {
      permission_denied = true;
    } else if (rc == ENOENT || rc == ENOTDIR) {
      not_found = rc;
    } else {
      StartFailure failure = failure_from_errno(rc);
      if (rc == ENOEXEC) {
        std::error_code no_path;
        const std::filesystem::path absolute = std::filesystem::absolute(candidate, no_path);
        failure.refused_file = no_path ? candidate : absolute.string();
      }
      return Failure{std::move(failure)};
    }
  }
  return Failure{failure_from_errno(permission_denied ? EACCES : not_found)};
}

// Kills a child's process group, and the child itself should it have left the group.
void end_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// A child stays listed until just before it is reaped: until then its process group id cannot be
// reused, so signalling the group never reaches a stranger.
using PosixChildren = RunningChildren<pid_t, &end_group>;

PosixChildren& running_children() {
  static PosixChildren children;
  return children;
}

std::int32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool reap(pid_t pid, int* status) {
  running_children().finished(pid);
  while (true) {
    if (::waitpid(pid, status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

// Waits for the child to be reapable, then reaps it: at once in the usual case where it exits as
// it closes its output, else in growing steps until the deadline. False when the deadline came
// first (the child is not reaped then).
bool wait_for_exit(pid_t pid, std::optional<Clock::time_point> deadline, std::int32_t* exit_code) {
  auto step = std::chrono::milliseconds(1);
  while (true) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) {
      int status = 0;
      *exit_code = reap(pid, &status) ? exit_code_of(status) : -1;
      return true;
    }
    if (r < 0 && errno != EINTR) {
      // Reaped elsewhere (SIGCHLD ignored by the program): the code is unknown, which must not
      // read as success.
      running_children().finished(pid);
      *exit_code = -1;
      return true;
    }
    if (deadline && Clock::now() >= *deadline) return false;
    std::this_thread::sleep_for(step);
    step = std::min(step * 2, std::chrono::milliseconds(20));
  }
}

class PosixProcessSpawner final : public ProcessSpawner {
 public:
  Result<ProcessResult, StartFailure> run(const ProcessRequest& request) const override {
    std::vector<std::string> arg_texts;
    arg_texts.reserve(request.args.size() + 1);
    arg_texts.push_back(request.program);
    for (const std::string& arg : request.args) arg_texts.push_back(arg);
    for (const std::string& arg : arg_texts) {
      if (holds_nul(arg)) return Failure{invalid_request("an argument holds a NUL character")};
    }
    if (request.program.empty()) return Failure{failure_from_errno(ENOENT)};
    std::vector<char*> argv;
    for (std::string& arg : arg_texts) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // NAME=VALUE texts, NUL-terminated; values may be secrets, so they live in SecretString.
    std::vector<SecretString> env_texts;
    env_texts.reserve(request.environment.size());
    for (const ChildEnvVar& var : request.environment) {
      if (var.name.empty() || var.name.find('=') != std::string::npos || holds_nul(var.name) ||
          holds_nul(var.value.view())) {
        return Failure{invalid_request("an environment variable cannot be passed: " + var.name)};
      }
      SecretString entry;
      entry.reserve(var.name.size() + var.value.size() + 2);
      entry.append(var.name);
      entry.push_back('=');
      entry.append(var.value.view());
      entry.push_back('\0');
      env_texts.push_back(std::move(entry));
    }
    std::vector<char*> envp;
    for (SecretString& entry : env_texts) envp.push_back(entry.mutable_data());
    envp.push_back(nullptr);

    std::optional<Pipe> out = make_pipe();
    std::optional<Pipe> err = make_pipe();
    if (!out || !err) return Failure{failure_from_errno(errno)};
    SpawnSetup setup;
    if (const int rc = configure(setup, *out, *err); rc != 0)
      return Failure{failure_from_errno(rc)};
    if (!running_children().accepting()) {
      return Failure{StartFailure{StartFailureKind::kOther, ECANCELED, "the program is ending"}};
    }
    Result<pid_t, StartFailure> started = start(request, setup, argv.data(), envp.data());
    if (!started) return Failure{std::move(started.error())};
    const pid_t pid = started.value();
    running_children().started(pid);
    out->write_end.reset();
    err->write_end.reset();
    return collect(pid, std::move(out->read_end), std::move(err->read_end), request.time_limit);
  }

  Result<InterpreterCommand, StartFailure> interpreter_command(
      const std::string& program, const std::vector<std::string>& args) const override {
    // The shell reads the file as a script (a launcher without its run bit included), and every
    // argument reaches it as one argument, with no command line to quote; "--" keeps a program
    // name that begins with "-" from being read as an option.
    std::vector<std::string> sh_args{"--", program};
    sh_args.insert(sh_args.end(), args.begin(), args.end());
    for (const std::string& arg : sh_args) {
      if (holds_nul(arg)) return Failure{invalid_request("an argument holds a NUL character")};
    }
    return InterpreterCommand{"/bin/sh", std::move(sh_args), false};
  }

 private:
  // Reads both pipes as data comes (a child blocked writing one of them while we wait on the
  // other would never finish), until both reach their end, then takes the exit code.
  static ProcessResult collect(pid_t pid, Fd out, Fd err, std::chrono::milliseconds limit) {
    ProcessResult result;
    std::optional<Clock::time_point> deadline;
    if (limit.count() > 0) deadline = Clock::now() + limit;
    std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
    std::array<SecretString*, 2> sinks{&result.stdout_bytes, &result.stderr_bytes};
    std::array<char, 65536> buffer{};
    bool expired = false;
    int wait_error = 0;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      int timeout_ms = -1;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0) {
          expired = true;
          break;
        }
        timeout_ms =
            static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
      }
      const int n = ::poll(fds.data(), fds.size(), timeout_ms);
      if (n < 0) {
        if (errno == EINTR) continue;
        wait_error = errno;  // poll itself failed: stop the child rather than wait blind
        expired = true;
        break;
      }
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
        if (got > 0) {
          sinks[i]->append(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          fds[i].fd = -1;  // end of stream; the Fd closes it
        }
      }
    }
    secure_zero(buffer.data(), buffer.size());
    if (!expired && wait_for_exit(pid, deadline, &result.exit_code)) return result;
    // Out of time. A child that has already exited (only something it started still holds the
    // pipes) did finish: its output so far stands. Either way the group goes, the child's zombie
    // keeping the group id from being reused until it is reaped below.
    siginfo_t info{};
    const bool exited =
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid;
    end_group(pid);
    int status = 0;
    result.exit_code = reap(pid, &status) ? exit_code_of(status) : -1;
    if (wait_error != 0) {
      result.wait_failure = error_text(wait_error);
    } else {
      result.timed_out = !exited;
    }
    if (result.timed_out || result.wait_failure) {
      result.stdout_bytes.release();
      result.stderr_bytes.release();
    }
    return result;
  }
};

}  // namespace

const ProcessSpawner& system_process_spawner() {
  static const PosixProcessSpawner spawner;
  return spawner;
}

void stop_child_processes() { running_children().stop(); }

void resume_child_processes() { running_children().resume(); }

}  // namespace brisko::platform
