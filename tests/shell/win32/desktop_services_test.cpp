// The Win32 shell's desktop services with real Win32 calls: the clipboard's text and the formats
// that keep it out of the history and the cloud clipboard, and its wait for a clipboard held
// elsewhere; the Run value of launch at login and its mark from Task Manager; the virtual keys of
// hotkey texts; the start-up failure texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/win32/clipboard.hpp"
#include "shell/win32/crash_reports.hpp"
#include "shell/win32/global_hotkeys.hpp"
#include "shell/win32/launch_at_login.hpp"
#include "shell/win32/startup_failure_text.hpp"

// werapi.h of mingw-w64 does not compile as it stands.
extern "C" HRESULT WINAPI WerRemoveExcludedApplication(PCWSTR program, BOOL all_users);

namespace brisko::shell::win32 {
namespace {

// Reads a registered clipboard format that holds a DWORD. It gives nullopt when the format is
// absent or its block is smaller than a DWORD. The clipboard must already be open.
std::optional<DWORD> dword_format(const wchar_t* name) {
  HANDLE data = GetClipboardData(RegisterClipboardFormatW(name));
  if (data == nullptr || GlobalSize(data) < sizeof(DWORD)) return std::nullopt;
  const DWORD value = *static_cast<const DWORD*>(GlobalLock(data));
  GlobalUnlock(data);
  return value;
}

TEST(Win32Clipboard, TextIsReadBackWithTheMarksThatKeepItOutOfHistoryAndCloud) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  const std::string password = "p\xC3\xA4ss w\xC3\xB6rd \xF0\x9F\x94\x91";  // "päss wörd 🔑"
  // A failed write leaves the earlier text in place, as the read-back below shows.
  ASSERT_TRUE(write_clipboard_text(owner, SecretString(password)).ok());
  EXPECT_FALSE(write_clipboard_text(owner, SecretString(std::string_view("\xFF"))).ok())
      << "not UTF-8";

  // Opened with the owner the writes used; the checks below need it open.
  ASSERT_TRUE(OpenClipboard(owner));
  HANDLE text = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(text, nullptr);
  // The locked block is null-terminated UTF-16, so the wstring stops at the terminator.
  const std::wstring read(static_cast<const wchar_t*>(GlobalLock(text)));
  GlobalUnlock(text);
  EXPECT_EQ(read, L"p\u00E4ss w\u00F6rd \U0001F511");
  // The exclude-from-monitors format only has to be present, while the history and cloud formats
  // must each hold the DWORD 0.
  EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatW(kExcludeFromMonitorsFormat)));
  EXPECT_EQ(dword_format(kHistoryFormat), DWORD{0});
  EXPECT_EQ(dword_format(kCloudFormat), DWORD{0});
  // Emptying leaves no password on the clipboard for later tests.
  EmptyClipboard();
  CloseClipboard();
  DestroyWindow(owner);
}

// Another thread of the test holds the clipboard, as another program would, until it is told to
// let go.
class ClipboardHolder {
 public:
  // The constructor returns only after the thread has signalled held_, which comes either once it
  // opened the clipboard or after 200 tries 10 ms apart (about 2 s). Both events are manual-reset.
  ClipboardHolder()
      : held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread_([this] {
          // The window belongs to the holding thread, so the clipboard is opened, and later
          // closed, there.
          HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
          // Wine's desktop process may read the clipboard a moment after a test wrote it.
          for (int attempt = 0; attempt < 200 && !opened_; ++attempt) {
            opened_ = OpenClipboard(window) != FALSE;
            if (!opened_) Sleep(10);
          }
          SetEvent(held_);
          // The clipboard stays open until let_go signals release_.
          WaitForSingleObject(release_, INFINITE);
          if (opened_) CloseClipboard();
          DestroyWindow(window);
        }) {
    WaitForSingleObject(held_, INFINITE);
  }
  ClipboardHolder(const ClipboardHolder&) = delete;
  ClipboardHolder& operator=(const ClipboardHolder&) = delete;
  // let_go joins the thread first, so the thread no longer waits on the events when their handles
  // are closed.
  ~ClipboardHolder() {
    let_go();
    CloseHandle(held_);
    CloseHandle(release_);
  }

  // opened_ is written before SetEvent(held_), and the constructor waits for that event, so
  // reading it afterwards sees the final value.
  [[nodiscard]] bool holds() const { return opened_; }
  // Can be called twice, once from the wait callback and again from the destructor: the joinable
  // check keeps the second call from joining again.
  void let_go() {
    SetEvent(release_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  HANDLE held_;
  HANDLE release_;
  bool opened_ = false;
  std::thread thread_;
};

TEST(Win32Clipboard, ACopyWaitsAboutASecondForAClipboardHeldElsewhere) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  // The copy's wait schedule must grow and add up to at least 1000 ms.
  const std::vector<DWORD> all(kClipboardOpenWaitsMs.begin(), kClipboardOpenWaitsMs.end());
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end())) << "the waits grow";
  EXPECT_GE(std::accumulate(all.begin(), all.end(), DWORD{0}), 1000U);
  // The holder lets go during the fourth wait in the first run. In the second run the count
  // all.size() + 1 is never reached, so the clipboard stays held throughout.
  for (const std::size_t let_go_after : {std::size_t{4}, all.size() + 1}) {
    ClipboardHolder holder;
    ASSERT_TRUE(holder.holds());
    std::vector<DWORD> waited;
    const auto copied =
        write_clipboard_text(owner, SecretString(std::string_view("s3cret")), [&](DWORD ms) {
          waited.push_back(ms);
          if (waited.size() == let_go_after) holder.let_go();
        });
    // The waits seen must be a prefix of the schedule. There may be more than four when another
    // process opens the clipboard right after the holder lets go.
    if (let_go_after <= all.size()) {
      EXPECT_TRUE(copied.ok()) << "let go after " << let_go_after << " waits";
      // Wine's desktop process may take its turn at the clipboard in between.
      ASSERT_GE(waited.size(), let_go_after);
      EXPECT_EQ(waited,
                std::vector<DWORD>(all.begin(), all.begin() + static_cast<long>(waited.size())));
    } else {
      EXPECT_FALSE(copied.ok()) << "held throughout";
      // Held throughout, the copy uses every wait in the schedule exactly once, then fails.
      EXPECT_EQ(waited, all);
    }
  }
  DestroyWindow(owner);
}

TEST(Win32LaunchAtLogin, RunValueIsWrittenQuotedReadAndRemoved) {
  const std::wstring name = L"BriskoLaunchAtLoginTest";
  const std::wstring program = L"C:\\Program Files\\Brisko Test\\brisko.exe";
  // Removing first clears a value left by an earlier run; removing an absent value still succeeds.
  ASSERT_TRUE(disable_launch_at_login(name).ok()) << "no value is no error";
  EXPECT_FALSE(launch_at_login_enabled(name, program).value());

  ASSERT_TRUE(enable_launch_at_login(name, program).ok());
  EXPECT_TRUE(launch_at_login_enabled(name, program).value());
  // Paths compare without regard to case, and a different folder does not match.
  EXPECT_TRUE(launch_at_login_enabled(name, L"c:\\program files\\brisko test\\BRISKO.EXE").value());
  EXPECT_FALSE(launch_at_login_enabled(name, L"C:\\Other\\brisko.exe").value());
  wchar_t stored[MAX_PATH] = {};
  DWORD bytes = sizeof(stored);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, stored,
                         &bytes),
            ERROR_SUCCESS);
  // The Run value stores the program path inside double quotes.
  EXPECT_EQ(std::wstring(stored), L"\"" + program + L"\"");

  ASSERT_TRUE(disable_launch_at_login(name).ok());
  EXPECT_FALSE(launch_at_login_enabled(name, program).value());
  // After removal the value is gone from the Run key.
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                         nullptr),
            ERROR_FILE_NOT_FOUND);
}

// Task Manager and Settings turn an entry off (and on) by its mark under StartupApproved\Run.
TEST(Win32LaunchAtLogin, AnEntryTurnedOffInTaskManagerReadsOffUntilTurnedOnAgain) {
  const std::wstring name = L"BriskoStartupApprovedTest";
  const std::wstring program = L"C:\\Program Files\\Brisko Test\\brisko.exe";
  ASSERT_TRUE(enable_launch_at_login(name, program).ok());
  // Writes a 12-byte REG_BINARY mark for this name under StartupApproved; only the first byte
  // changes between cases.
  const auto mark = [&name](BYTE first) {
    const BYTE data[12] = {first, 0, 0, 0, 0x17, 0x79, 0xBD, 0x01, 0x17, 0xD9, 0xD1, 0x01};
    return RegSetKeyValueW(HKEY_CURRENT_USER, kStartupApprovedKey, name.c_str(), REG_BINARY, data,
                           sizeof(data));
  };
  // As the table sets it, first bytes 0x03 and 0x07 must read off, and 0x02 and 0x06 must read on,
  // all while the Run value stays in place.
  for (const auto& [first, on] :
       {std::pair<BYTE, bool>{0x03, false}, {0x07, false}, {0x02, true}, {0x06, true}}) {
    ASSERT_EQ(mark(first), ERROR_SUCCESS);
    EXPECT_EQ(launch_at_login_enabled(name, program).value(), on) << int{first};
  }
  ASSERT_EQ(mark(0x03), ERROR_SUCCESS);
  // Enabling again over an "off" mark must delete the mark, not just rewrite the Run value.
  ASSERT_TRUE(enable_launch_at_login(name, program).ok());
  EXPECT_TRUE(launch_at_login_enabled(name, program).value()) << "turned on again";
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kStartupApprovedKey, name.c_str(), RRF_RT_ANY, nullptr,
                         nullptr, nullptr),
            ERROR_FILE_NOT_FOUND)
      << "the mark is gone";
  // Removes the Run value so nothing is left for later runs.
  ASSERT_TRUE(disable_launch_at_login(name).ok());
}

TEST(Win32CrashReports, TheProgramsCrashShowsNoDialogAndIsLeftOutOfErrorReporting) {
  // Saved here and restored at the end so later tests run with the process's original error mode.
  const UINT mode = GetErrorMode();
  keep_crashes_unreported();
  EXPECT_NE(GetErrorMode() & SEM_NOGPFAULTERRORBOX, 0U);
  // On the exclusion list (wherever the system keeps it): taken off once, then not found.
  const std::wstring program = program_path();
  // The first removal succeeds only if keep_crashes_unreported added the program; the second fails
  // because it is no longer listed.
  EXPECT_EQ(WerRemoveExcludedApplication(program.c_str(), FALSE), S_OK);
  EXPECT_NE(WerRemoveExcludedApplication(program.c_str(), FALSE), S_OK);
  SetErrorMode(mode);
}

TEST(Win32StartupFailure, EachCauseIsNamed) {
  const struct {
    HRESULT failure;
    const char* named;
  } cases[] = {
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
       "Microsoft Edge WebView2 Runtime, which is not installed"},
      {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "which is not installed"},
      {E_ACCESSDENIED, "%LOCALAPPDATA%\\app.brisko.test: access is denied"},
      {HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
       "already runs for %LOCALAPPDATA%\\app.brisko.test with other settings"},
      {E_OUTOFMEMORY, "(error 0x8007000E: "},
  };
  // Each case checks only a fragment. The identifier passed in appears under %LOCALAPPDATA% in the
  // texts that name a folder.
  for (const auto& c : cases) {
    const std::string text = startup_failure_text(c.failure, "app.brisko.test");
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
  }
}

TEST(Win32HotkeyChord, TextsGiveTheirModifiersAndVirtualKeys) {
  const struct {
    const char* text;
    UINT modifiers;
    UINT key;
  } cases[] = {
      {"Alt+Shift+P", MOD_ALT | MOD_SHIFT, 'P'},
      {"CommandOrControl+Shift+P", MOD_CONTROL | MOD_SHIFT, 'P'},
      {"Super+5", MOD_WIN, '5'},
      {"Ctrl+F24", MOD_CONTROL, VK_F24},
      {"Alt+Space", MOD_ALT, VK_SPACE},
      {"Ctrl+PageDown", MOD_CONTROL, VK_NEXT},
      {"Ctrl+,", MOD_CONTROL, VK_OEM_COMMA},
      {"Ctrl+Backquote", MOD_CONTROL, VK_OEM_3},
  };
  for (const auto& c : cases) {
    // Parsing and mapping are two steps, each checked. CommandOrControl gives MOD_CONTROL,
    // PageDown gives VK_NEXT, ',' gives VK_OEM_COMMA and Backquote gives VK_OEM_3.
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    auto chord = chord_of(parsed.value());
    ASSERT_TRUE(chord.ok()) << c.text;
    EXPECT_EQ(chord.value().modifiers, c.modifiers) << c.text;
    EXPECT_EQ(chord.value().key, c.key) << c.text;
  }
}

}  // namespace
}  // namespace brisko::shell::win32
