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
  // The program's output goes to a file, not a pipe: a process it starts (Wine's desktop, when
  // none runs yet) inherits the handle and would hold a pipe open long after the program ended.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring output_path =
      std::wstring(temp) + L"brisko-without-runtime-" + std::to_wstring(GetCurrentProcessId());
  HANDLE output_file =
      CreateFileW(output_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(output_file, INVALID_HANDLE_VALUE);
  HANDLE no_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = no_input;
  startup.hStdOutput = output_file;
  startup.hStdError = output_file;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" BRISKO_PROGRAM L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process))
      << GetLastError();
  CloseHandle(no_input);
  const auto read_output = [output_file] {
    std::string text;
    SetFilePointer(output_file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output_file, buffer, sizeof(buffer), &got, nullptr) != FALSE && got > 0) {
      text.append(buffer, got);
    }
    return text;
  };

  const auto started = std::chrono::steady_clock::now();
  FoundBox found{process.dwProcessId, nullptr};
  while (found.box == nullptr &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(20) &&
         WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    EnumWindows(&find_box, reinterpret_cast<LPARAM>(&found));
  }
  if (found.box == nullptr) {
    TerminateProcess(process.hProcess, 255);
    WaitForSingleObject(process.hProcess, 5000);
    const std::string output = read_output();
    CloseHandle(output_file);
    FAIL() << "no message box; output: " << output;
  }
  wchar_t text[1024] = {};
  // The text control of a message box; asked with a time limit, so a program that hangs fails
  // the test instead of holding it.
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(GetDlgItem(found.box, 0xFFFF), WM_GETTEXT, 1024,
                      reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &copied);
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
  const std::string output = read_output();
  CloseHandle(output_file);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  EXPECT_NE(code, 0U);
  EXPECT_LT(code, 0x100U) << "ended by a fault (0x" << std::hex << code << "), not by itself";
  EXPECT_NE(output.find(shown), std::string::npos) << "the same line on standard error: " << output;
  EXPECT_EQ(program_files(), before) << "no file changed";
}

}  // namespace
