#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/secret_string.hpp"

namespace brisko::platform {

// One variable of a child's environment. Values may be secrets (a session token, a master
// password), so they are held as SecretString.
struct ChildEnvVar {
  std::string name;
  SecretString value;
};

// One start of a program whose output is captured whole.
struct ProcessRequest {
  std::string program;            // a path, or a bare name looked up on the program search path
  std::vector<std::string> args;  // the arguments after the program name, one element each
  std::vector<ChildEnvVar> environment;  // the child's whole environment, nothing else is inherited
  std::chrono::milliseconds time_limit{0};  // after this the child and its process group are killed
  // The last argument is a command line meant for the command interpreter as it stands. A Windows
  // spawner appends it without the ordinary argument quoting; POSIX argv needs no quoting at all.
  bool last_arg_verbatim = false;
};

enum class StartFailureKind {
  kNotFound,       // no such file or folder, or the search path has no such program
  kNotExecutable,  // the file exists but is no valid executable (ENOEXEC; Windows error 193)
  kOther,          // permission, resources, ...
};

// Why no process could be started.
struct StartFailure {
  StartFailureKind kind = StartFailureKind::kOther;
  int code = 0;      // the operating system's error number
  std::string text;  // the platform's text for it
  // For kNotExecutable, the file that was refused, as an absolute path when the program search
  // found it: the one to hand an interpreter, which would otherwise search (or not) by itself.
  std::string refused_file{};
};

// What a started process left behind.
struct ProcessResult {
  // The exit code; a child ended by a signal reports 128 + the signal number, as shells do.
  std::int32_t exit_code = 0;
  bool timed_out = false;  // the time limit ran out and the process group was killed
  // Waiting for the output failed (the platform's text for why); the process group was killed.
  std::optional<std::string> wait_failure;
  SecretString stdout_bytes;
  SecretString stderr_bytes;
};

// A program plus its arguments, as started by the platform's command interpreter.
struct InterpreterCommand {
  std::string program;
  std::vector<std::string> args;
  bool last_arg_verbatim = false;
};

// Starts child processes: standard input is the null device, standard output and standard error
// are read to their end (both at once, so a child filling either pipe never blocks), and the
// caller's thread waits for the exit code. Safe to call from several threads at once.
class ProcessSpawner {
 public:
  virtual ~ProcessSpawner() = default;
  // One start attempt. A process that started always yields ProcessResult.
  [[nodiscard]] virtual Result<ProcessResult, StartFailure> run(
      const ProcessRequest& request) const = 0;
  // How the platform's command interpreter runs `program` with `args` as one command line, or a
  // failure when an element cannot be carried through the interpreter unchanged.
  [[nodiscard]] virtual Result<InterpreterCommand, StartFailure> interpreter_command(
      const std::string& program, const std::vector<std::string>& args) const = 0;
};

// The spawner of the platform this program was built for.
const ProcessSpawner& system_process_spawner();

// For the program's exit: ends every child the system spawner is running (with its whole process
// group) and makes every later start fail at once, until resume_child_processes. So no child run
// holds the exit back for minutes, or outlives the program. Calls may nest.
void stop_child_processes();
void resume_child_processes();

}  // namespace brisko::platform
