/*
 * Keeps a SecretString's bytes in one heap block from operator new and zeroes the block with
 * secure_zero before freeing it. Growth goes through reserve, which copies into a new zero-filled
 * block and then wipes and frees the old one. Copies go through assign, while moves hand over the
 * pointer and leave the source empty with no block. Bytes between size_ and capacity_ are kept at
 * zero.
 */
#include "core/secret_string.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace brisko {

void wipe_string(std::string& text) noexcept {
  // data() to data()+capacity() is owned storage, whether heap block or inline buffer.
  secure_zero(text.data(), text.capacity());
  text.clear();
}

SecretString::SecretString(std::string_view text) { assign(text); }

// A copy allocates exactly other.size() bytes, not other's capacity.
SecretString::SecretString(const SecretString& other) { assign(other.view()); }

SecretString::SecretString(SecretString&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretString& SecretString::operator=(const SecretString& other) {
  if (this != &other) assign(other.view());
  return *this;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    // The block this object owns is wiped and freed before it takes other's block.
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SecretString::~SecretString() { release(); }

void SecretString::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto* block = static_cast<char*>(::operator new(capacity));
  // Zero-filled so that the spare capacity starts at zero, which resize relies on when it
  // lengthens the string.
  std::memset(block, 0, capacity);
  if (size_ > 0) std::memcpy(block, data_, size_);
  const std::size_t size = size_;
  // release resets size_ to 0, which is why the size is saved first.
  release();
  data_ = block;
  size_ = size;
  capacity_ = capacity;
}

void SecretString::assign(std::string_view text) {
  if (text.size() > capacity_) {
    // release comes first so that reserve copies none of the old contents into the new block.
    release();
    reserve(text.size());
  } else {
    clear();
  }
  if (!text.empty()) std::memcpy(data_, text.data(), text.size());
  size_ = text.size();
}

void SecretString::append(std::string_view text) {
  if (text.empty()) return;
  const std::size_t needed = size_ + text.size();
  // Growing to at least twice the capacity keeps appends cheap over time. From an empty string,
  // appending 3 bytes reserves 3, and appending one more reserves 6.
  if (needed > capacity_) reserve(std::max(needed, capacity_ * 2));
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ = needed;
}

void SecretString::push_back(char c) { append(std::string_view(&c, 1)); }

void SecretString::resize(std::size_t size) {
  if (size > capacity_) reserve(std::max(size, capacity_ * 2));
  // Shrinking zeroes the cut-off bytes, which keeps the spare capacity at zero.
  if (size < size_) secure_zero(data_ + size, size_ - size);
  size_ = size;
}

void SecretString::clear() noexcept {
  secure_zero(data_, size_);
  size_ = 0;
}

void SecretString::release() noexcept {
  if (data_ != nullptr) {
    secure_zero(data_, capacity_);
    ::operator delete(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace brisko
