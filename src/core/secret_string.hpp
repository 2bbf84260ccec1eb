#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brisko {

// Overwrites `size` bytes at `data` with zeros in a way the optimiser may not drop as a dead store.
// Each platform supplies it (src/platform/<os>/secure_zero.cpp).
void secure_zero(void* data, std::size_t size) noexcept;

// Zeroes every byte a std::string owns (its used bytes, spare capacity and, for a short string,
// the inline buffer) and leaves it empty. For buffers that held a secret before they were turned
// into a SecretString, or that a library hands back as std::string.
void wipe_string(std::string& text) noexcept;

// Text that holds a secret: a session token, a master password, an API secret, a cached password,
// TOTP text or card field, or a raw `bw` output that may contain them.
//
// Every byte it ever allocated is zeroed before the memory goes back to the allocator: on
// destruction, on assignment and when growing moves the bytes to a larger block. It never keeps
// bytes in an inline buffer: a non-empty value always lives on the heap, so moving a SecretString
// moves ownership of that block instead of copying bytes around.
class SecretString {
 public:
  SecretString() noexcept = default;
  explicit SecretString(std::string_view text);
  // Spell out the conversion: SecretString(std::string_view).
  SecretString(const char* text) = delete;
  SecretString(const SecretString& other);
  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(const SecretString& other);
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString();

  [[nodiscard]] std::string_view view() const noexcept { return {data_, size_}; }
  [[nodiscard]] const char* data() const noexcept { return data_ == nullptr ? "" : data_; }
  [[nodiscard]] char* mutable_data() noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

  void assign(std::string_view text);
  void append(std::string_view text);
  void push_back(char c);
  void reserve(std::size_t capacity);
  // Sets the length (bytes past the old length are zero). Capacity grows as needed.
  void resize(std::size_t size);
  // Zeroes the used bytes and sets the length to 0; the block is kept for reuse.
  void clear() noexcept;
  // Zeroes and frees the block.
  void release() noexcept;

  friend bool operator==(const SecretString& a, const SecretString& b) noexcept {
    return a.view() == b.view();
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace brisko
