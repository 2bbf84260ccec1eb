#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace brisko::platform {
namespace {

Failure<std::string> os_failure(int code) { return Failure{os_error_text(code)}; }

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes every byte; 0 or the errno of the first failure.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Creates a fresh temporary file beside `target`; its name is unique within the process, and
// O_EXCL refuses a leftover of another process.
int create_temporary(const std::filesystem::path& target, mode_t mode,
                     std::filesystem::path& temporary) {
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target;
    temporary.replace_filename("." + target.filename().string() + ".tmp-" +
                               std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) break;
  }
  return fd;
}

}  // namespace

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

Status<std::string> write_file_atomically(const std::filesystem::path& path,
                                          std::string_view bytes) {
  std::error_code ec;
  const std::filesystem::path target = replacement_target(path, ec);
  if (ec) return os_failure(ec.value());

  // New files get the usual mode (umask applies); an existing file keeps its own.
  mode_t mode = 0666;
  const int existing = open_retrying(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (existing >= 0) {
    struct stat info {};
    if (::fstat(existing, &info) == 0) mode = info.st_mode & 07777;
    ::close(existing);
  } else if (errno != ENOENT) {
    return os_failure(errno);
  }

  std::filesystem::path temporary;
  const int fd = create_temporary(target, mode, temporary);
  if (fd < 0) return os_failure(errno);

  int error = write_all(fd, bytes);
  if (error == 0 && existing >= 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return os_failure(error);
  }

  // Makes the rename itself durable; the new content is in place whatever this answers.
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const int dir_fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return Done{};
}

}  // namespace brisko::platform
