// A scripted `bw`. FAKE_BW_SCRIPT names a JSON script:
//   {"rules": [RULE...], "otherwise": RESPONSE}
//   RULE: {"match": "exact"|"prefix"|"any", "args": [..], "env": {"NAME": "value" | null | true},
//          "responses": [RESPONSE...]}   successive calls of a rule take successive responses,
//                                        the last one repeating
//   RESPONSE: {"stdout", "stderr", "exit", "delay_ms", "stdout_repeat", "stderr_repeat",
//              "prompt", "prompt_to_stderr", "grandchild_sleep_ms", "signal",
//              "touch": [PATH...], "remove": [PATH...]}
// The first rule whose arguments and environment conditions hold answers ("env": a text must be
// the value, null means unset, true means set; "files": {"PATH": true | false}, the file must or
// must not exist). A response's "touch" and "remove" create and delete files before its output is
// written, so that a script can keep state across runs (signed in, unlocked, ...). FAKE_BW_LOG
// names a file that gets one JSON line per run: the arguments, the names of every environment
// variable, the values of the BW_ ones. Call counts live in FAKE_BW_LOG + ".state", under a file
// lock, so overlapping runs count right.
#include <fcntl.h>
#include <signal.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
extern char** environ;  // NOLINT: declared by POSIX without a header
#endif

namespace {

using nlohmann::json;

#ifdef _WIN32
// What the POSIX side gets from its system, built on Win32: the fake must see its arguments and
// environment in UTF-8 and write its output bytes unchanged (no CR added before LF).
constexpr int LOCK_EX = 1;
constexpr int LOCK_UN = 2;
constexpr int O_CLOEXEC = 0;

std::string utf8(std::wstring_view wide) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

int flock(int fd, int op) {
  auto* file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  OVERLAPPED whole{};
  if (op == LOCK_EX)
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) ? 0 : -1;
  return ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole) ? 0 : -1;
}

long pwrite(int fd, const char* data, std::size_t size, long offset) {
  ::_lseek(fd, offset, SEEK_SET);
  return ::_write(fd, data, static_cast<unsigned>(size));
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';) {
    const std::wstring_view text(entry);
    entry += text.size() + 1;
    if (text.front() != L'=') entries.push_back(utf8(text));
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

long process_id() { return static_cast<long>(::GetCurrentProcessId()); }

// A second copy of this program that only sleeps, inheriting both output pipes: it stays in the
// job of the run, holding the pipes open.
long start_grandchild(int sleep_ms) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  std::wstring line = L"\"" + self + L"\" --fake-bw-sleep " + std::to_wstring(sleep_ms);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info)) {
    return 0;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return static_cast<long>(info.dwProcessId);
}
#else
std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

long process_id() { return static_cast<long>(::getpid()); }

long start_grandchild(int sleep_ms) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
    ::_exit(0);
  }
  return pid;
}
#endif

constexpr int kNoScriptExit = 98;
constexpr int kNoRuleExit = 97;

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool rule_matches(const json& rule, const std::vector<std::string>& args) {
  const std::string match = rule.value("match", "exact");
  if (match == "any") return true;
  const auto expected = rule.value("args", std::vector<std::string>{});
  if (match == "prefix") {
    return expected.size() <= args.size() &&
           std::equal(expected.begin(), expected.end(), args.begin());
  }
  if (expected != args) return false;
  return true;
}

bool env_matches(const json& rule) {
  if (!rule.contains("env")) return true;
  for (const auto& [name, want] : rule["env"].items()) {
    const char* have = std::getenv(name.c_str());
    if (want.is_null() && have != nullptr) return false;
    if (want.is_boolean() && want.get<bool>() != (have != nullptr)) return false;
    if (want.is_string() && (have == nullptr || want.get<std::string>() != have)) return false;
  }
  return true;
}

bool files_match(const json& rule) {
  if (!rule.contains("files") || !rule["files"].is_object()) return true;
  for (const auto& [path, want] : rule["files"].items()) {
    const bool exists = ::access(path.c_str(), 0) == 0;
    if (want.is_boolean() && want.get<bool>() != exists) return false;
  }
  return true;
}

void apply_file_changes(const json& response) {
  for (const json& path : response.value("touch", json::array())) {
    if (!path.is_string()) continue;
    const int fd = ::open(path.get<std::string>().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  for (const json& path : response.value("remove", json::array())) {
    if (path.is_string()) ::unlink(path.get<std::string>().c_str());
  }
}

// Increments and returns the call count of a rule (1 for its first call).
int next_call(const std::string& state_path, int rule) {
  if (state_path.empty()) return 1;
  const int fd = ::open(state_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  ::flock(fd, LOCK_EX);
  std::string text;
  std::array<char, 4096> buf{};
  ssize_t got = 0;
  while ((got = ::read(fd, buf.data(), buf.size())) > 0)
    text.append(buf.data(), static_cast<std::size_t>(got));
  json state = text.empty() ? json::object() : json::parse(text, nullptr, false);
  if (!state.is_object()) state = json::object();
  const std::string key = std::to_string(rule);
  const int call = state.value(key, 0) + 1;
  state[key] = call;
  const std::string out = state.dump();
#ifdef _WIN32
  ::_chsize_s(fd, 0);
#else
  ::ftruncate(fd, 0);
#endif
  ::pwrite(fd, out.data(), out.size(), 0);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return call;
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
#ifdef _WIN32
    const int put = ::_write(fd, data.data(),
                             static_cast<unsigned>(std::min<std::size_t>(data.size(), 1 << 30)));
#else
    const ssize_t put = ::write(fd, data.data(), data.size());
#endif
    if (put < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
}

void append_log(const std::string& path, const json& line) {
  if (path.empty()) return;
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  write_all(fd, text);
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Writes both streams in alternating chunks, so a reader that drains one stream before the other
// blocks this program on a full pipe.
void write_interleaved(const std::string& out, const std::string& err) {
  constexpr std::size_t kChunk = 16384;
  std::size_t o = 0;
  std::size_t e = 0;
  while (o < out.size() || e < err.size()) {
    if (o < out.size()) {
      const std::size_t n = std::min(kChunk, out.size() - o);
      write_all(STDOUT_FILENO, std::string_view(out).substr(o, n));
      o += n;
    }
    if (e < err.size()) {
      const std::size_t n = std::min(kChunk, err.size() - e);
      write_all(STDERR_FILENO, std::string_view(err).substr(e, n));
      e += n;
    }
  }
}

int run_fake(const std::string& argv0, const std::vector<std::string>& args) {
  const std::string script_path = env_or_empty("FAKE_BW_SCRIPT");
  const std::string log_path = env_or_empty("FAKE_BW_LOG");
  std::ifstream script_file(script_path);
  if (script_path.empty() || !script_file) {
    std::cerr << "fake bw: FAKE_BW_SCRIPT names no readable script\n";
    return kNoScriptExit;
  }
  std::stringstream script_text;
  script_text << script_file.rdbuf();
  const json script = json::parse(script_text.str(), nullptr, false);
  if (script.is_discarded()) {
    std::cerr << "fake bw: the script is not JSON\n";
    return kNoScriptExit;
  }

  int rule_index = -1;
  json response;
  const json rules = script.value("rules", json::array());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (rule_matches(rules[i], args) && env_matches(rules[i]) && files_match(rules[i])) {
      rule_index = static_cast<int>(i);
      break;
    }
  }
  int call = 1;
  if (rule_index >= 0) {
    const json& responses = rules[static_cast<std::size_t>(rule_index)]["responses"];
    call = next_call(log_path.empty() ? std::string() : log_path + ".state", rule_index);
    if (responses.is_array() && !responses.empty()) {
      response = responses[std::min(static_cast<std::size_t>(call - 1), responses.size() - 1)];
    }
  } else if (script.contains("otherwise")) {
    response = script["otherwise"];
  } else {
    std::string joined;
    for (const std::string& a : args) joined += " " + a;
    response = json{{"stderr", "fake bw: no rule for:" + joined + "\n"}, {"exit", kNoRuleExit}};
  }
  if (!response.is_object()) response = json::object();

  // A process left behind in the same process group, holding both output pipes.
  long grandchild = 0;
  if (const int sleep_ms = response.value("grandchild_sleep_ms", 0); sleep_ms > 0) {
    grandchild = start_grandchild(sleep_ms);
  }

  std::size_t stdin_bytes = 0;
  if (response.contains("prompt")) {
    // The real CLI, with no terminal attached, puts its prompt on standard error.
    write_all(response.value("prompt_to_stderr", false) ? STDERR_FILENO : STDOUT_FILENO,
              response["prompt"].get<std::string>());
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1) {
      ++stdin_bytes;
      if (c == '\n') break;
    }
  }

  json env_names = json::array();
  json bw_env = json::object();
  for (const std::string& text : environment_entries()) {
    const std::size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    env_names.push_back(name);
    if (name.rfind("BW_", 0) == 0 && eq != std::string::npos) bw_env[name] = text.substr(eq + 1);
  }
  append_log(log_path, json{{"argv0", argv0},
                            {"args", args},
                            {"env_names", env_names},
                            {"bw_env", bw_env},
                            {"rule", rule_index},
                            {"call", call},
                            {"pid", process_id()},
                            {"grandchild_pid", grandchild},
                            {"stdin_bytes", stdin_bytes}});

  if (const int delay = response.value("delay_ms", 0); delay > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
  apply_file_changes(response);
  write_interleaved(
      repeated(response.value("stdout", ""), response.value("stdout_repeat", std::size_t{1})),
      repeated(response.value("stderr", ""), response.value("stderr_repeat", std::size_t{1})));
  if (const int sig = response.value("signal", 0); sig > 0) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  return response.value("exit", 0);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::_setmode(fd, _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
  if (args.size() == 2 && args[0] == "--fake-bw-sleep") {
    ::Sleep(static_cast<DWORD>(std::stoul(args[1])));
    return 0;
  }
  return run_fake(utf8(argv[0]), args);
}
#else
int main(int argc, char** argv) {
  return run_fake(argv[0], std::vector<std::string>(argv + 1, argv + argc));
}
#endif
