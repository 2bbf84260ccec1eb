// The Win32 shell's desktop services with real Win32 calls: the clipboard's text and the formats
// that keep it out of the history and the cloud clipboard, the Run value of launch at login, and
// the virtual keys of hotkey texts.

#include <gtest/gtest.h>

#include <string>

#include "shell/win32/clipboard.hpp"
#include "shell/win32/global_hotkeys.hpp"
#include "shell/win32/launch_at_login.hpp"

namespace brisko::shell::win32 {
namespace {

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
  ASSERT_TRUE(write_clipboard_text(owner, SecretString(password)).ok());
  EXPECT_FALSE(write_clipboard_text(owner, SecretString(std::string_view("\xFF"))).ok())
      << "not UTF-8";

  ASSERT_TRUE(OpenClipboard(owner));
  HANDLE text = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(text, nullptr);
  const std::wstring read(static_cast<const wchar_t*>(GlobalLock(text)));
  GlobalUnlock(text);
  EXPECT_EQ(read, L"p\u00E4ss w\u00F6rd \U0001F511");
  EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatW(kExcludeFromMonitorsFormat)));
  EXPECT_EQ(dword_format(kHistoryFormat), DWORD{0});
  EXPECT_EQ(dword_format(kCloudFormat), DWORD{0});
  EmptyClipboard();
  CloseClipboard();
  DestroyWindow(owner);
}

TEST(Win32LaunchAtLogin, RunValueIsWrittenQuotedReadAndRemoved) {
  const std::wstring name = L"BriskoLaunchAtLoginTest";
  const std::wstring program = L"C:\\Program Files\\Brisko Test\\brisko.exe";
  ASSERT_TRUE(disable_launch_at_login(name).ok()) << "no value is no error";
  EXPECT_FALSE(launch_at_login_enabled(name, program).value());

  ASSERT_TRUE(enable_launch_at_login(name, program).ok());
  EXPECT_TRUE(launch_at_login_enabled(name, program).value());
  EXPECT_TRUE(launch_at_login_enabled(name, L"c:\\program files\\brisko test\\BRISKO.EXE").value());
  EXPECT_FALSE(launch_at_login_enabled(name, L"C:\\Other\\brisko.exe").value());
  wchar_t stored[MAX_PATH] = {};
  DWORD bytes = sizeof(stored);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, stored,
                         &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(stored), L"\"" + program + L"\"");

  ASSERT_TRUE(disable_launch_at_login(name).ok());
  EXPECT_FALSE(launch_at_login_enabled(name, program).value());
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                         nullptr),
            ERROR_FILE_NOT_FOUND);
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
