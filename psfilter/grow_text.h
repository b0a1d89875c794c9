// GrowText: a text buffer that doubles its room as pieces are appended; holds bytes by length.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class GrowText {
 public:
  static constexpr size_t kInitialCapacity = 5120;

  GrowText();
  std::string_view text() const { return {data_.data(), length_}; }
  size_t length() const { return length_; }
  size_t capacity() const { return data_.size(); }
  void clear();
  void append(std::string_view piece);
  void set(std::string_view piece);

 private:
  std::vector<char> data_;  // text, then a zero byte, in capacity bytes
  size_t length_ = 0;
};
