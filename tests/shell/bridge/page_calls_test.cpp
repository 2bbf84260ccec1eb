// Every page-side operation the pages can reach must be one the shell carries out: the pages'
// calls of the script interface (web/src) are read, mapped to operations through the interface's
// own definitions (src/shell/bridge/page), and looked up in the operation list.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "shell/bridge/page_operations.hpp"

namespace brisko::shell::bridge {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> scripts_under(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".js") out.push_back(entry.path());
  }
  return out;
}

void add_matches(const std::string& text, const std::regex& pattern,
                 const std::function<void(const std::smatch&)>& each) {
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    each(*it);
  }
}

bool offered(std::string_view operation) {
  for (const PageOperation& entry : page_operations()) {
    if (entry.operation == operation) return entry.handler != kNotOffered;
  }
  return false;
}

TEST(PageCalls, EveryOperationThePagesCallIsOfferedByTheShell) {
  const fs::path source = BRISKO_SOURCE_DIR;
  // Interface member -> the operations it sends.
  std::map<std::string, std::set<std::string>> sends = {
      {"listen", {"event:listen", "event:unlisten"}},
      {"onFocusChanged", {"event:listen", "event:unlisten"}},
      {"onCloseRequested", {"event:listen", "event:unlisten", "window:destroy"}},
      {"invoke", {}},  // the program's commands, not operations
  };
  const std::regex member(R"((\w+):\s*\([^)]*\)\s*=>\s*(?:b\.__)?call\('([a-z_]+:[a-z_]+)')");
  std::set<std::string> called;
  const std::regex own_use(R"(\bwin\.(\w+)\()");
  for (const fs::path& path : scripts_under(source / "src/shell/bridge/page")) {
    const std::string text = read_file(path);
    add_matches(text, member, [&](const std::smatch& m) { sends[m[1]].insert(m[2]); });
    // The interface's own handlers (a drag region's press) call it as well.
    add_matches(text, own_use, [&](const std::smatch& m) { called.insert(m[1]); });
  }

  const std::regex page_use(
      R"(\b(?:currentWindow|s)\.(?:(?:window|opener|clipboard|app|autostart)\.)?(\w+)\()");
  for (const fs::path& path : scripts_under(source / "web/src")) {
    add_matches(read_file(path), page_use, [&](const std::smatch& m) { called.insert(m[1]); });
  }

  std::set<std::string> operations;
  for (const std::string& name : called) {
    const auto it = sends.find(name);
    if (it == sends.end()) {
      ADD_FAILURE() << name << " is called by the pages but is no member of the script interface";
      continue;
    }
    operations.insert(it->second.begin(), it->second.end());
  }
  // The walk found the pages' calls at all.
  EXPECT_TRUE(operations.contains("window:set_size"));
  EXPECT_TRUE(operations.contains("clipboard:write_text"));
  EXPECT_TRUE(operations.contains("autostart:is_enabled"));
  for (const std::string& operation : operations) {
    EXPECT_TRUE(offered(operation)) << operation << " is called but not offered by this shell";
  }
}

}  // namespace
}  // namespace brisko::shell::bridge
