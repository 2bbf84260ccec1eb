// brisko.exe itself under Wine, which has no WebView2 runtime, with the real loader beside it:
// it says so in a message box and on standard error, changes no file, and once the box is
// closed ends with a failure code of its own (not a crash) within 20 s.

#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "manifest/app_manifest.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRuntimeName = "Microsoft Edge WebView2 Runtime";
constexpr std::string_view kRuntimeSource =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  fs::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

// Every file below the program's per-user folders, with its last write time.
std::map<fs::path, fs::file_time_type> program_files() {
  std::map<fs::path, fs::file_time_type> files;
  const std::string identifier(brisko::manifest::kIdentifier);
  for (const fs::path& base : {known_folder(FOLDERID_RoamingAppData) / identifier,
                               known_folder(FOLDERID_LocalAppData) / identifier}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      files[it->path()] = it->last_write_time();
    }
  }
  return files;
}

struct FoundBox {
  DWORD process = 0;
  HWND box = nullptr;
};

BOOL CALLBACK find_box(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<FoundBox*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t class_name[16] = {};
  GetClassNameW(window, class_name, 16);
  if (owner == found->process && std::wstring(class_name) == L"#32770" &&
      IsWindowVisible(window) != FALSE) {
    found->box = window;
    return FALSE;
  }
  return TRUE;
}

std::string utf8(const std::wstring& wide) {
  std::string out;
  for (wchar_t c : wide) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

TEST(BriskoWithoutRuntime, SaysSoInABoxAndOnStandardErrorThenEndsWithAFailure) {
  const auto before = program_files();
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" BRISKO_PROGRAM L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process))
      << GetLastError();
  CloseHandle(write_end);
  std::string output;
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) != FALSE && got > 0) {
      output.append(buffer, got);
    }
  });

  const auto started = std::chrono::steady_clock::now();
  FoundBox found{process.dwProcessId, nullptr};
  while (found.box == nullptr &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(20) &&
         WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    EnumWindows(&find_box, reinterpret_cast<LPARAM>(&found));
  }
  ASSERT_NE(found.box, nullptr) << "no message box; output: " << output;
  wchar_t text[1024] = {};
  GetDlgItemTextW(found.box, 0xFFFF, text, 1024);  // a message box's text control
  const std::string shown = utf8(text);
  EXPECT_NE(shown.find(kRuntimeName), std::string::npos) << shown;
  EXPECT_NE(shown.find(kRuntimeSource), std::string::npos) << shown;

  // Closed as the user would: its button.
  const auto closed = std::chrono::steady_clock::now();
  PostMessageW(found.box, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0) << "still running";
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(20));
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  reader.join();
  CloseHandle(read_end);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  EXPECT_NE(code, 0U);
  EXPECT_LT(code, 0x100U) << "ended by a fault (0x" << std::hex << code << "), not by itself";
  EXPECT_NE(output.find(shown), std::string::npos) << "the same line on standard error: " << output;
  EXPECT_EQ(program_files(), before) << "no file changed";
}

}  // namespace
