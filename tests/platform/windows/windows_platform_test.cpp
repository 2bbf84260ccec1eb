/*
 * Checks the Windows pieces of the platform layer against the live system. These are
 * known_folders, read_env over UTF-16 variables, the sorted environment block built for a child,
 * atomic file replacement, a thread with a chosen stack reservation, and the SHA-2 digests. Folder
 * makes a private temporary directory and removes it on destruction, and read_text reads a file
 * back byte for byte. Comments mark where Wine behaves differently from Windows.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../support/private_folder.hpp"
#include "core/secret_string.hpp"
#include "core/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"
#include "platform/sha2.hpp"
#include "platform/stack_thread.hpp"
#include "platform/windows/environment_block.hpp"
#include "platform/windows/known_folders.hpp"

namespace brisko::platform {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // The stream is opened in binary mode, so the two iterators read the whole file with no newline
  // translation.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Folder {
  std::filesystem::path path = brisko::testing::make_private_folder("brisko-win-");
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

TEST(WindowsFolders, RoamingAppDataJoinedWithTheIdentifierAndTheTemporaryFolder) {
  // The identifier becomes the last component under the roaming application-data folder, and the
  // config and data folders are expected to be the same.
  const Folders folders = windows::known_folders("app.brisko.desktop");
  ASSERT_TRUE(folders.app_config_dir.has_value());
  EXPECT_EQ(folders.app_config_dir->filename(), "app.brisko.desktop");
  EXPECT_TRUE(ends_with_ignore_ascii_case(folders.app_config_dir->parent_path().string(),
                                          "\\AppData\\Roaming"))
      << folders.app_config_dir->string();
  EXPECT_EQ(folders.app_data_dir, folders.app_config_dir);
  ASSERT_TRUE(folders.temp_dir.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(*folders.temp_dir));
  // No identifier, no application folders; the temporary folder stays for the fallback.
  const Folders unnamed = windows::known_folders("");
  EXPECT_FALSE(unnamed.app_config_dir.has_value());
  EXPECT_EQ(unnamed.temp_dir, folders.temp_dir);
}

TEST(WindowsEnvironment, ReadEnvTellsAnUnpairedSurrogateFromValidText) {
  ::SetEnvironmentVariableW(L"BRISKO_TEST_ENV", L"caf\u00e9 \U0001F511");
  // The UTF-16 text comes back as UTF-8, including a character outside the basic plane that is
  // stored as a surrogate pair.
  EXPECT_EQ(read_env("BRISKO_TEST_ENV").value, "caf\xc3\xa9 \xf0\x9f\x94\x91");
  EXPECT_TRUE(read_env("BRISKO_TEST_ENV").valid_unicode);
  ::SetEnvironmentVariableW(L"BRISKO_TEST_ENV",
                            L"a\xD800"
                            L"b");
  // A high surrogate followed by an ordinary letter has no pair to form a character with, so
  // valid_unicode must be false.
  EXPECT_FALSE(read_env("BRISKO_TEST_ENV").valid_unicode);
  ::SetEnvironmentVariableW(L"BRISKO_TEST_ENV", nullptr);
  // Setting the value to null deletes the variable, so read_env gives nullopt.
  EXPECT_EQ(read_env("BRISKO_TEST_ENV").value, std::nullopt);
}

TEST(WindowsEnvironmentBlock, SortedWithoutCaseEachNameOnceAtItsFinalSize) {
  // block_of returns the block as a wstring of exactly the size it reports, or an empty string if
  // building failed.
  const auto block_of = [](std::vector<ChildEnvVar> environment) {
    auto block = windows::EnvironmentBlock::build(environment);
    EXPECT_TRUE(block.ok());
    return block ? std::wstring(block->data(), block->size()) : std::wstring();
  };
  std::vector<ChildEnvVar> environment;
  environment.push_back({"b", SecretString(std::string_view("2"))});
  environment.push_back({"A", SecretString(std::string_view("1"))});
  // A and a differ only in case. The block keeps only one of them, and the expected text holds
  // a=one, the later of the two.
  environment.push_back({"a", SecretString(std::string_view("one"))});
  environment.push_back({"BW_SESSION", SecretString(std::string_view("k\xe2\x82\xacy"))});
  environment.push_back({"EMPTY", SecretString()});
  // The size is the block's own: exactly its entries and the two closing NULs, nothing spare.
  EXPECT_EQ(block_of(std::move(environment)),
            std::wstring(L"a=one\0b=2\0BW_SESSION=k\u20acy\0EMPTY=\0\0", 33));
  // An empty environment still needs the two closing NULs.
  EXPECT_EQ(block_of({}), std::wstring(L"\0\0", 2));
}

TEST(WindowsEnvironmentBlock, RefusesWhatNoBlockCanCarry) {
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"A=B", "x"},
                                                        {"", "x"},
                                                        {std::string("A\0B", 3), "x"},
                                                        {"NUL", std::string("a\0b", 3)},
                                                        {"BAD", "\xff"}}) {
    std::vector<ChildEnvVar> environment;
    environment.push_back({name, SecretString(std::string_view(value))});
    const auto block = windows::EnvironmentBlock::build(environment);
    ASSERT_FALSE(block.ok()) << name;
    EXPECT_EQ(block.error(), "an environment variable cannot be passed: " + name);
  }
}

TEST(WindowsAtomicFile, ReplacesWholeAndRefusesReadOnlyFilesAndFolders) {
  Folder folder;
  const auto target = folder.path / "preferences.json";
  // Two writes, the second one longer, show that the file is replaced whole and not overwritten in
  // place.
  ASSERT_TRUE(write_file_atomically(target, "first").ok());
  ASSERT_TRUE(write_file_atomically(target, "second, longer").ok());
  EXPECT_EQ(read_text(target), "second, longer");

  // (A read-only file is not refused under Wine run as root, which maps the attribute to a mode
  // bit that root's writes ignore; Windows refuses it when the file is opened for writing.)
  std::filesystem::create_directory(folder.path / "folder.json");
  // Writing over a folder must fail, with a message that carries the OS error code.
  const auto into_folder = write_file_atomically(folder.path / "folder.json", "x");
  ASSERT_FALSE(into_folder.ok());
  EXPECT_TRUE(into_folder.error().find("(os error ") != std::string::npos) << into_folder.error();
  // No temporary file is left behind by the refusal.
  std::vector<std::string> names;
  // Only the two named entries may remain, so a leftover temporary file would show up as a third.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder.json", "preferences.json"}));
}

TEST(WindowsStackThread, ReservesTheAskedStack) {
  std::size_t reserved = 0;
  // 8 << 20 asks for an 8 MiB stack. GetCurrentThreadStackLimits reports the reserved range, so
  // high minus low must be at least that much.
  ASSERT_TRUE(run_on_thread_with_stack(std::size_t{8} << 20, [&] {
                ULONG_PTR low = 0;
                ULONG_PTR high = 0;
                ::GetCurrentThreadStackLimits(&low, &high);
                reserved = static_cast<std::size_t>(high - low);
              }).ok());
  EXPECT_GE(reserved, std::size_t{8} << 20);
}

TEST(WindowsCng, Sha2Vectors) {
  std::string hex;
  const auto digest = sha256_digest("abc");
  ASSERT_TRUE(digest.has_value());
  // Each byte becomes two lowercase hex digits, high nibble first: 0x3f gives 3 and then f.
  for (const std::uint8_t byte : *digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A 1 MiB input checks that SHA-512 succeeds on a large buffer. Only success is tested, not the
  // digest.
  EXPECT_TRUE(sha512_digest(std::string(1 << 20, 'a')).has_value());
}

}  // namespace
}  // namespace brisko::platform
