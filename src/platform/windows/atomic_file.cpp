/*
 * Writes a file by way of a sibling temporary. It first checks that the target could be opened for
 * writing. It then creates a uniquely named temporary beside it, writes, flushes and closes it,
 * and renames it over the target. On any failure after the temporary exists, it deletes the
 * temporary and reports the system's message.
 */
#include "platform/atomic_file.hpp"

#include <windows.h>

#include <atomic>
#include <system_error>

#include "platform/windows/wide_text.hpp"

namespace brisko::platform {
namespace {

Failure<std::string> os_failure(DWORD code) {
  return Failure{os_error_text(static_cast<int>(code))};
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE get() const { return handle_; }
  // Returns whether CloseHandle succeeded, so a failing close can still fail the write; a second
  // call does nothing and returns true.
  bool close() {
    if (!valid()) return true;
    const bool ok = ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

// 0 or the error of the first failure.
DWORD write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // Each call writes at most 0x4000'0000 bytes so the count fits a DWORD; the loop advances by
    // what WriteFile reports, so a partial write continues.
    const DWORD chunk = bytes.size() > 0x4000'0000 ? 0x4000'0000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (::WriteFile(file, bytes.data(), chunk, &written, nullptr) == 0) return ::GetLastError();
    bytes.remove_prefix(written);
  }
  return 0;
}

}  // namespace

std::string os_error_text(int code) {
  return windows::system_message(static_cast<DWORD>(code)) + " (os error " + std::to_string(code) +
         ")";
}

Status<std::string> write_file_atomically(const std::filesystem::path& path,
                                          std::string_view bytes) {
  std::error_code ec;
  const std::filesystem::path target = replacement_target(path, ec);
  if (ec) return Failure{ec.message()};

  // A target that a direct write could not open (read-only, a folder) is refused as such a write
  // would be, before anything is created beside it.
  {
    FileHandle existing(::CreateFileW(target.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!existing.valid()) {
      const DWORD error = ::GetLastError();
      // A missing target is fine: the rename will create it.
      if (error != ERROR_FILE_NOT_FOUND) return os_failure(error);
    }
  }

  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary;
  HANDLE created = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = target;
    // For example, target "a.json" in process 412 with counter 7 gives ".a.json.tmp-412-7".
    // CREATE_NEW makes a clash with a leftover file try the next number.
    temporary.replace_filename(L"." + target.filename().wstring() + L".tmp-" +
                               std::to_wstring(::GetCurrentProcessId()) + L"-" +
                               std::to_wstring(counter++));
    created = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    // Any error other than a name clash ends the loop, leaving its code as the last error read
    // below.
    if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  FileHandle file(created);
  if (!file.valid()) return os_failure(::GetLastError());

  DWORD error = write_all(file.get(), bytes);
  // The first error is kept. The close runs even after a failure, since the temporary was opened
  // without sharing and the rename or delete needs it closed.
  if (error == 0 && ::FlushFileBuffers(file.get()) == 0) error = ::GetLastError();
  if (!file.close() && error == 0) error = ::GetLastError();
  if (error == 0 && ::MoveFileExW(temporary.c_str(), target.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    error = ::GetLastError();
  }
  if (error != 0) {
    ::DeleteFileW(temporary.c_str());
    return os_failure(error);
  }
  return Done{};
}

}  // namespace brisko::platform
