#include "shell/gtk/autostart.hpp"

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace brisko::shell::gtk {

namespace fs = std::filesystem;

namespace {

// The entry's own file first, then the one an earlier release named.
std::vector<fs::path> entry_paths(const AutostartEntry& entry) {
  std::vector<fs::path> paths = {entry.path()};
  if (!entry.former_file_name.empty() && entry.former_file_name != entry.file_name) {
    paths.push_back(entry.former_path());
  }
  return paths;
}

}  // namespace

std::string desktop_exec_quote(const std::string& path) {
  // Inside the double quotes of an Exec argument ", `, $ and \ take a backslash; the key's value
  // then escapes every backslash once more, so each of those is preceded by two backslashes in
  // the file and a backslash becomes four. A literal % is written %%.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '\\') {
      quoted += R"(\\\\)";
    } else if (c == '"' || c == '`' || c == '$') {
      quoted += R"(\\)";
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string desktop_exec_line(const AutostartEntry& entry) {
  std::string line;
  if (!entry.environment.empty()) {
    line = "env ";
    for (const auto& [name, value] : entry.environment) {
      line += desktop_exec_quote(name + "=" + value) + " ";
    }
  }
  return line + desktop_exec_quote(entry.executable.string());
}

Status<std::string> enable_autostart(const AutostartEntry& entry) {
  std::error_code ec;
  const fs::path path = entry.path();
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Failure{"cannot create " + path.parent_path().string() + ": " + ec.message()};
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Version=1.0\n"
       << "Name=" << entry.display_name << "\n"
       << "Exec=" << desktop_exec_line(entry) << "\n"
       << "Terminal=false\n"
       << "X-GNOME-Autostart-enabled=true\n";
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.flush();
    if (!out) {
      fs::remove(temp, ec);
      return Failure{"cannot write " + temp.string()};
    }
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return Failure{"cannot write " + path.string() + ": " + ec.message()};
  }
  // Replaced: the program would otherwise start twice at login.
  if (const auto paths = entry_paths(entry); paths.size() > 1) {
    fs::remove(paths[1], ec);
    if (ec) return Failure{"cannot remove " + paths[1].string() + ": " + ec.message()};
  }
  return Done{};
}

Status<std::string> disable_autostart(const AutostartEntry& entry) {
  for (const fs::path& path : entry_paths(entry)) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return Failure{"cannot remove " + path.string() + ": " + ec.message()};
  }
  return Done{};
}

Result<bool, std::string> autostart_enabled(const AutostartEntry& entry) {
  for (const fs::path& path : entry_paths(entry)) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      if (ec) return Failure{"cannot read " + path.string() + ": " + ec.message()};
      continue;
    }
    std::ifstream in(path);
    if (!in) return Failure{"cannot read " + path.string()};
    std::string line;
    while (std::getline(in, line)) {
      if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
  }
  return false;
}

}  // namespace brisko::shell::gtk
