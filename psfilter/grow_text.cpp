/*
 * Keeps bytes by length with a zero after them, doubling the room until a piece and that zero fit.
 * clear and set keep the room already grown.
 */
#include "psfilter/grow_text.h"

#include <cstring>

GrowText::GrowText() : data_(kInitialCapacity, '\0') {}

void GrowText::clear() {
  length_ = 0;
  data_[0] = '\0';
}

void GrowText::append(std::string_view piece) {
  size_t capacity = data_.size();
  while (length_ + piece.size() >= capacity) capacity *= 2;  // room for the terminating zero too
  // Example: 5000 bytes plus a 200-byte piece reach 5200 ≥ 5120, so the room doubles once, to
  // 10240.
  if (capacity != data_.size()) data_.resize(capacity);
  if (!piece.empty()) std::memcpy(data_.data() + length_, piece.data(), piece.size());
  length_ += piece.size();
  data_[length_] = '\0';
}

void GrowText::set(std::string_view piece) {
  clear();
  append(piece);
}
