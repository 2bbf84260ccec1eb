/*
 * Drives a fake bw program through files in a private folder: FakeBw writes the rules it is given
 * to script.json, and reads the program's runs back from log.jsonl. The constructor makes the
 * folder and writes an empty script. It then points the program at the folder through three scoped
 * environment variables: BRISKO_BW_PATH names the program, FAKE_BW_SCRIPT the script and
 * FAKE_BW_LOG the log. Every added rule or fallback rewrites the whole script, so the program sees
 * all rules so far. Destruction restores the variables and then deletes the folder.
 */
#include "fake_bw/fake_bw.hpp"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

#include "private_folder.hpp"

namespace brisko::testing {
namespace {

using nlohmann::json;

// `prompt` appears only when set and `touch` only when non-empty, while `prompt_to_stderr` is
// always written, even without a prompt.
json to_json(const FakeBwResponse& r) {
  json j{{"stdout", r.out},
         {"stderr", r.err},
         {"exit", r.exit_code},
         {"delay_ms", r.delay_ms},
         {"stdout_repeat", r.out_repeat},
         {"stderr_repeat", r.err_repeat},
         {"grandchild_sleep_ms", r.grandchild_sleep_ms},
         {"signal", r.signal}};
  if (r.prompt) j["prompt"] = *r.prompt;
  j["prompt_to_stderr"] = r.prompt_to_stderr;
  if (!r.touch.empty()) {
    j["touch"] = json::array();
    for (const auto& path : r.touch) j["touch"].push_back(path.string());
  }
  return j;
}

json to_json(const FakeBwRule& rule) {
  // The match kind is written as a name by indexing with the enum's value, so the enum must keep
  // the order exact, prefix, any. An environment entry without a value is written as null,
  // distinct from an empty string.
  static constexpr const char* kMatch[] = {"exact", "prefix", "any"};
  json env = json::object();
  for (const auto& [name, value] : rule.env) env[name] = value ? json(*value) : json(nullptr);
  json responses = json::array();
  for (const FakeBwResponse& r : rule.responses) responses.push_back(to_json(r));
  json j{{"match", kMatch[static_cast<int>(rule.match)]},
         {"args", rule.args},
         {"env", env},
         {"responses", responses}};
  if (!rule.files.empty()) {
    j["files"] = json::object();
    for (const auto& [path, exists] : rule.files) j["files"][path.string()] = exists;
  }
  return j;
}

std::filesystem::path make_private_dir() {
  const std::filesystem::path dir = make_private_folder("brisko-fake-bw-");
  // An empty path means no folder could be made; throwing here stops the FakeBw constructor before
  // any script is written or any variable is changed.
  if (dir.empty()) throw std::runtime_error("no private folder could be made");
  return dir;
}

#ifdef _WIN32
// The Win32 environment, which read_env and child processes see (the C runtime keeps a copy of
// its own that SetEnvironmentVariableW does not change), in UTF-8.
std::wstring wide(const std::string& text) {
  // Two calls: the first, with no buffer, returns the number of wide characters, and the second
  // converts into a string of that size. Empty text gives zero and an empty string.
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}
std::optional<std::string> get_env(const std::string& name) {
  // A zero from the sizing call is taken as the variable being unset. The size returned counts the
  // terminator; the second call returns the length without it, so the resize trims the terminator.
  const DWORD size = ::GetEnvironmentVariableW(wide(name).c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(wide(name).c_str(), value.data(), size));
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}
void set_env(const std::string& name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}
#else
std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}
// The third argument to setenv replaces an existing value.
void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}
#endif

}  // namespace

// Saves the current value, or its absence, before setting, so the destructor can put back exactly
// what was there; an absent variable is deleted again.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  saved_ = get_env(name_);
  set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_, saved_); }

bool FakeBwRun::has_env(const std::string& name) const {
  for (const std::string& n : env_names) {
    if (n == name) return true;
  }
  return false;
}

std::filesystem::path fake_bw_program() { return BRISKO_FAKE_BW_PROGRAM; }

// dir_ is initialised first, and the script is written before FAKE_BW_SCRIPT names it, so the
// named file always exists.
FakeBw::FakeBw() : dir_(make_private_dir()) {
  write_script();
  bw_path_.emplace("BRISKO_BW_PATH", fake_bw_program().string());
  script_env_.emplace("FAKE_BW_SCRIPT", (dir_ / "script.json").string());
  log_env_.emplace("FAKE_BW_LOG", (dir_ / "log.jsonl").string());
}

// The variables are restored in the reverse of the order they were set, before the folder goes.
// Errors from the removal are caught in `ec` and ignored, so destruction does not throw for them.
FakeBw::~FakeBw() {
  log_env_.reset();
  script_env_.reset();
  bw_path_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Shorthand for an exact argument match with no environment condition and a single response; it
// returns the FakeBw so calls chain.
FakeBw& FakeBw::on(std::vector<std::string> args, FakeBwResponse response) {
  return add(FakeBwRule{FakeBwMatch::kExact, std::move(args), {}, {std::move(response)}});
}

// Adds four exact rules covering unlock, status, sync and the item listing; the unlock answers
// with `session_key` and the listing with `listing`.
FakeBw& FakeBw::serve_unlocked_vault(const std::string& session_key, const std::string& listing) {
  on({"--raw", "unlock", "--passwordenv", "BW_PASSWORD", "--nointeraction"},
     FakeBwResponse{session_key});
  on({"status"}, FakeBwResponse{R"({"status":"unlocked","userEmail":"a@b.c","serverUrl":null})"});
  on({"sync"}, FakeBwResponse{"Syncing complete."});
  return on({"list", "items"}, FakeBwResponse{listing});
}

FakeBw& FakeBw::add(FakeBwRule rule) {
  rules_.push_back(std::move(rule));
  write_script();
  return *this;
}

FakeBw& FakeBw::otherwise(FakeBwResponse response) {
  otherwise_ = std::move(response);
  write_script();
  return *this;
}

// The script is built from all rules_ on every call rather than appended to; `otherwise` appears
// only once a fallback has been set.
void FakeBw::write_script() const {
  json script{{"rules", json::array()}};
  for (const FakeBwRule& rule : rules_) script["rules"].push_back(to_json(rule));
  if (otherwise_) script["otherwise"] = to_json(*otherwise_);
  // The temporary stream is closed, and its contents flushed, at the end of this statement, before
  // any run can read the file.
  std::ofstream(dir_ / "script.json") << script.dump();
}

std::vector<FakeBwRun> FakeBw::runs() const {
  std::vector<FakeBwRun> runs;
  std::ifstream log(dir_ / "log.jsonl");
  std::string line;
  while (std::getline(log, line)) {
    // A run still writing its line shows only a prefix of it, without the newline it ends with;
    // it is read whole on a later call.
    if (log.eof()) break;
    // A complete line that is not valid JSON, or that lacks any of the keys read below, throws
    // from parse or at.
    const json j = json::parse(line);
    FakeBwRun run;
    run.argv0 = j.at("argv0").get<std::string>();
    run.args = j.at("args").get<std::vector<std::string>>();
    run.env_names = j.at("env_names").get<std::vector<std::string>>();
    run.bw_env = j.at("bw_env").get<std::map<std::string, std::string>>();
    run.rule = j.at("rule").get<int>();
    run.call = j.at("call").get<int>();
    run.pid = j.at("pid").get<long>();
    run.grandchild_pid = j.at("grandchild_pid").get<long>();
    run.stdin_bytes = j.at("stdin_bytes").get<std::size_t>();
    runs.push_back(std::move(run));
  }
  return runs;
}

// The copy lives in the private folder, so it is deleted along with it; an existing file of that
// name is overwritten.
std::filesystem::path FakeBw::install_as(const std::string& name) const {
  const std::filesystem::path target = dir_ / name;
  std::filesystem::copy_file(fake_bw_program(), target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

}  // namespace brisko::testing
