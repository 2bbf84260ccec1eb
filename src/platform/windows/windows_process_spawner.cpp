#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/command_line.hpp"
#include "platform/process_spawner.hpp"
#include "platform/running_children.hpp"
#include "platform/windows/environment_block.hpp"
#include "platform/windows/process_start_tries.hpp"
#include "platform/windows/wide_text.hpp"

namespace brisko::platform {
namespace {

using Clock = std::chrono::steady_clock;

// cmd refuses longer command lines ("The command line is too long.").
constexpr std::size_t kCmdLineLimit = 8191;

StartFailure failure_from_code(DWORD code) {
  StartFailureKind kind = StartFailureKind::kOther;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:  // 2
    case ERROR_PATH_NOT_FOUND:  // 3
    case ERROR_INVALID_DRIVE:   // 15
    case ERROR_BAD_NETPATH:     // 53
    case ERROR_BAD_NET_NAME:    // 67
      kind = StartFailureKind::kNotFound;
      break;
    case ERROR_BAD_EXE_FORMAT:  // 193
      kind = StartFailureKind::kNotExecutable;
      break;
    default:
      break;
  }
  return StartFailure{kind, static_cast<int>(code), windows::system_message(code)};
}

StartFailure invalid_request(std::string text) {
  return StartFailure{StartFailureKind::kOther, ERROR_INVALID_PARAMETER, std::move(text)};
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

bool holds_char(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

bool ends_with_ignore_case(std::wstring_view text, std::wstring_view suffix) {
  if (text.size() < suffix.size()) return false;
  return ::CompareStringOrdinal(text.data() + (text.size() - suffix.size()),
                                static_cast<int>(suffix.size()), suffix.data(),
                                static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL;
}

int compare_names(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

// One argument as the C runtime's argv parser (CommandLineToArgvW's rules) reads it back: in
// double quotes when it is empty or holds blanks or quotes; a quote is escaped with a backslash,
// and a run of backslashes is doubled where a quote follows it.
void append_quoted(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring system_folder() {
  std::array<wchar_t, MAX_PATH + 1> buffer{};
  const UINT length = ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  return std::wstring(buffer.data(), length < buffer.size() ? length : 0);
}

std::wstring windows_folder() {
  std::array<wchar_t, MAX_PATH + 1> buffer{};
  const UINT length = ::GetSystemWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  return std::wstring(buffer.data(), length < buffer.size() ? length : 0);
}

// Where a program name stands: itself when it names a folder or drive, else each folder of the
// child's search path, in order (the system folders when it has none). The current folder is not
// searched: a file dropped there must not stand in for the program. A name without an extension
// gets ".exe", as CreateProcessW gives it.
std::vector<std::wstring> program_candidates(const std::wstring& program,
                                             const std::vector<ChildEnvVar>& environment) {
  const std::size_t name_start = program.find_last_of(L"\\/:");
  const std::wstring_view file_name = name_start == std::wstring::npos
                                          ? std::wstring_view(program)
                                          : std::wstring_view(program).substr(name_start + 1);
  const std::wstring suffix = file_name.find(L'.') == std::wstring_view::npos ? L".exe" : L"";
  if (name_start != std::wstring::npos) return {program + suffix};

  std::optional<std::wstring> search_path;
  for (const ChildEnvVar& var : environment) {
    if (const auto name = windows::to_wide(var.name); name && compare_names(*name, L"PATH") == 0) {
      search_path = windows::to_wide(var.value.view());
    }
  }
  if (!search_path) search_path = system_folder() + L";" + windows_folder();
  std::vector<std::wstring> candidates;
  std::size_t start = 0;
  while (start <= search_path->size()) {
    std::size_t end = search_path->find(L';', start);
    if (end == std::wstring::npos) end = search_path->size();
    std::wstring dir = search_path->substr(start, end - start);
    std::erase(dir, L'"');
    if (!dir.empty()) {
      if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
      candidates.push_back(dir + program + suffix);
    }
    start = end + 1;
  }
  return candidates;
}

// The first candidate that exists, or why none does.
Result<std::wstring, StartFailure> resolve_program(const std::wstring& program,
                                                   const std::vector<ChildEnvVar>& environment) {
  DWORD last_error = ERROR_FILE_NOT_FOUND;
  for (const std::wstring& candidate : program_candidates(program, environment)) {
    const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return candidate;
    last_error = ::GetLastError();
    if (last_error != ERROR_FILE_NOT_FOUND && last_error != ERROR_PATH_NOT_FOUND &&
        last_error != ERROR_INVALID_NAME) {
      return Failure{failure_from_code(last_error)};
    }
    if (last_error == ERROR_INVALID_NAME) last_error = ERROR_FILE_NOT_FOUND;
  }
  return Failure{failure_from_code(last_error)};
}

struct PipeEnds {
  Handle read_end;   // ours, not inherited
  Handle write_end;  // the child's, inheritable
};

std::optional<PipeEnds> make_pipe() {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (::CreatePipe(&read_end, &write_end, &inheritable, 0) == 0) return std::nullopt;
  PipeEnds pipe{Handle(read_end), Handle(write_end)};
  if (::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0) == 0) return std::nullopt;
  return pipe;
}

// Reads one pipe to its end on a thread of its own, so that neither stream can fill up while
// the other is waited on.
struct PipeReader {
  HANDLE pipe = nullptr;
  SecretString* sink = nullptr;

  static DWORD WINAPI run(void* arg) {
    auto* self = static_cast<PipeReader*>(arg);
    std::array<char, 65536> buffer{};
    while (true) {
      DWORD got = 0;
      if (::ReadFile(self->pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ==
              0 ||
          got == 0) {
        break;  // end of stream (every writer gone), or the read was cancelled
      }
      self->sink->append(std::string_view(buffer.data(), got));
    }
    ::SecureZeroMemory(buffer.data(), buffer.size());
    return 0;
  }
};

DWORD milliseconds_until(std::optional<Clock::time_point> deadline) {
  if (!deadline) return INFINITE;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
}

// The attribute list that limits what the child inherits to its three standard handles, so a
// child started by another thread at the same moment cannot keep our pipes open.
class InheritList {
 public:
  explicit InheritList(std::array<HANDLE, 3> handles) : handles_(handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ok_ = ::InitializeProcThreadAttributeList(list_, 1, 0, &size) != 0;
    if (ok_) {
      initialised_ = true;
      ok_ =
          ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      sizeof(HANDLE) * handles_.size(), nullptr, nullptr) != 0;
    }
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (initialised_) ::DeleteProcThreadAttributeList(list_);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::array<HANDLE, 3> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
  bool initialised_ = false;
};

// Ends a child by the job that holds its tree, or the process itself when it could not join one.
void end_tree(HANDLE holder) {
  if (::TerminateJobObject(holder, 1) == 0) ::TerminateProcess(holder, 1);
}

// A child stays listed while its handle is open, so the handle it is ended by always names that
// child.
using WindowsChildren = RunningChildren<HANDLE, &end_tree>;

WindowsChildren& running_children() {
  static WindowsChildren children;
  return children;
}

class WindowsProcessSpawner final : public ProcessSpawner {
 public:
  Result<ProcessResult, StartFailure> run(const ProcessRequest& request) const override {
    if (request.program.empty()) return Failure{failure_from_code(ERROR_FILE_NOT_FOUND)};
    const std::optional<std::wstring> program = windows::to_wide(request.program);
    if (!program || holds_char(request.program, '\0') || holds_char(request.program, '"')) {
      return Failure{invalid_request("the program name cannot be passed")};
    }
    Result<std::wstring, StartFailure> image = resolve_program(*program, request.environment);
    if (!image) return Failure{std::move(image.error())};
    // CreateProcessW would run a batch file through cmd itself, handing cmd the arguments with
    // the ordinary quoting, which does not stop cmd from reading & | % in them. A launcher script
    // runs only through interpreter_command, whose quoting does.
    if (ends_with_ignore_case(image.value(), L".cmd") ||
        ends_with_ignore_case(image.value(), L".bat")) {
      return Failure{failure_from_code(ERROR_BAD_EXE_FORMAT)};
    }

    std::wstring command_line;
    command_line += L'"';
    command_line += *program;
    command_line += L'"';
    for (std::size_t i = 0; i < request.args.size(); ++i) {
      const std::string& arg = request.args[i];
      const std::optional<std::wstring> wide = windows::to_wide(arg);
      if (!wide || holds_char(arg, '\0')) {
        return Failure{invalid_request("an argument cannot be passed")};
      }
      command_line += L' ';
      if (request.last_arg_verbatim && i + 1 == request.args.size()) {
        command_line += *wide;
      } else {
        append_quoted(command_line, *wide);
      }
    }

    Result<windows::EnvironmentBlock, std::string> environment_block =
        windows::EnvironmentBlock::build(request.environment);
    if (!environment_block) return Failure{invalid_request(std::move(environment_block.error()))};

    std::optional<PipeEnds> out = make_pipe();
    std::optional<PipeEnds> err = make_pipe();
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out || !err || !null_input) return Failure{failure_from_code(::GetLastError())};

    InheritList inherit({null_input.get(), out->write_end.get(), err->write_end.get()});
    if (!inherit.ok()) return Failure{failure_from_code(::GetLastError())};
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input.get();
    startup.StartupInfo.hStdOutput = out->write_end.get();
    startup.StartupInfo.hStdError = err->write_end.get();
    startup.lpAttributeList = inherit.get();

    // A job holds the child and everything it starts, so the time limit ends the whole tree.
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    PROCESS_INFORMATION info{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
    DWORD start_error = 0;
    const bool created = windows::create_process_with_tries(
        [&] {
          std::wstring line = command_line;  // CreateProcessW may write to the line it is given
          return ::CreateProcessW(image.value().c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                  environment_block->data(), nullptr, &startup.StartupInfo,
                                  &info) != 0;
        },
        start_error);
    if (!created) return Failure{failure_from_code(start_error)};
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    const bool in_job = job && ::AssignProcessToJobObject(job.get(), process.get()) != 0;
    if (!running_children().accepting()) {
      ::TerminateProcess(process.get(), 1);
      return Failure{invalid_request("the program is ending")};
    }
    HANDLE holder = in_job ? job.get() : process.get();
    running_children().started(holder);
    ::ResumeThread(thread.get());
    thread.reset();
    out->write_end.reset();
    err->write_end.reset();
    null_input.reset();
    ProcessResult result = collect(process, in_job ? job.get() : nullptr, out->read_end,
                                   err->read_end, request.time_limit);
    running_children().finished(holder);
    return result;
  }

  Result<InterpreterCommand, StartFailure> interpreter_command(
      const std::string& program, const std::vector<std::string>& args) const override {
    std::vector<std::string> elements{program};
    elements.insert(elements.end(), args.begin(), args.end());
    std::optional<std::string> line = cmd_command_line(elements);
    if (!line) return Failure{invalid_request("an argument holds a NUL, CR or LF character")};
    std::string text = cmd_slash_c_text(*line);
    const std::optional<std::wstring> wide = windows::to_wide(text);
    if (!wide) return Failure{invalid_request("an argument is not valid UTF-8")};
    const std::wstring cmd = system_folder() + L"\\cmd.exe";
    if (wide->size() + cmd.size() + 16 > kCmdLineLimit) {
      return Failure{invalid_request("the command line is too long for cmd")};
    }
    return InterpreterCommand{windows::to_utf8(cmd), {"/D", "/V:OFF", "/C", std::move(text)}, true};
  }

 private:
  static ProcessResult collect(const Handle& process, HANDLE job, const Handle& out,
                               const Handle& err, std::chrono::milliseconds limit) {
    ProcessResult result;
    std::optional<Clock::time_point> deadline;
    if (limit.count() > 0) deadline = Clock::now() + limit;
    std::array<PipeReader, 2> readers{PipeReader{out.get(), &result.stdout_bytes},
                                      PipeReader{err.get(), &result.stderr_bytes}};
    std::array<Handle, 2> threads;
    std::array<HANDLE, 2> waits{};
    DWORD count = 0;
    for (PipeReader& reader : readers) {
      Handle thread(::CreateThread(nullptr, 0, &PipeReader::run, &reader, 0, nullptr));
      if (!thread) {
        // No reader: read here instead (no time limit can apply while this blocks).
        PipeReader::run(&reader);
        continue;
      }
      waits[count] = thread.get();
      threads[count++] = std::move(thread);
    }

    bool expired =
        count > 0 && ::WaitForMultipleObjects(count, waits.data(), TRUE,
                                              milliseconds_until(deadline)) == WAIT_TIMEOUT;
    if (!expired &&
        ::WaitForSingleObject(process.get(), milliseconds_until(deadline)) == WAIT_TIMEOUT) {
      expired = true;
    }
    if (expired) {
      // A child that has already exited (only something it started still holds the pipes) did
      // finish: its output so far stands. Either way the whole tree goes.
      const bool exited = ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
      if (job != nullptr) ::TerminateJobObject(job, 1);
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), INFINITE);
      // Every writer in the job is gone now; a process that left the job may still hold a pipe.
      if (count > 0 && ::WaitForMultipleObjects(count, waits.data(), TRUE, 5000) == WAIT_TIMEOUT) {
        for (DWORD i = 0; i < count; ++i) ::CancelSynchronousIo(waits[i]);
        ::WaitForMultipleObjects(count, waits.data(), TRUE, INFINITE);
      }
      result.timed_out = !exited;
      if (result.timed_out) {
        result.stdout_bytes.release();
        result.stderr_bytes.release();
      }
    }
    DWORD code = 0;
    result.exit_code =
        ::GetExitCodeProcess(process.get(), &code) != 0 ? static_cast<std::int32_t>(code) : -1;
    return result;
  }
};

}  // namespace

const ProcessSpawner& system_process_spawner() {
  static const WindowsProcessSpawner spawner;
  return spawner;
}

void stop_child_processes() { running_children().stop(); }

void resume_child_processes() { running_children().resume(); }

}  // namespace brisko::platform
