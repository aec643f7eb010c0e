// The one bounded big-endian reader through which every font byte is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kw::bytes {

using Bytes = std::span<const std::uint8_t>;

/// A view of untrusted bytes; every read says "not there" instead of reading past the end.
class Reader {
 public:
  Reader() = default;
  explicit Reader(Bytes data) : data_(data) {}

  /// The whole data this reader sees.
  Bytes data() const { return data_; }
  std::size_t size() const { return data_.size(); }

  /// Whether `length` bytes starting at `offset` lie inside the data (overflow-safe).
  bool readable(std::size_t offset, std::size_t length) const {
    return offset <= data_.size() && length <= data_.size() - offset;
  }

  /// The bytes at [offset, offset + length), or nothing when any of them is outside.
  std::optional<Bytes> slice(std::size_t offset, std::size_t length) const {
    if (!readable(offset, length)) return std::nullopt;
    return data_.subspan(offset, length);
  }

  /// A reader over the bytes from `offset` to the end (empty when offset is past the end).
  Reader from(std::size_t offset) const {
    return offset <= data_.size() ? Reader(data_.subspan(offset)) : Reader();
  }

  std::optional<std::uint8_t> u8(std::size_t offset) const { return read<std::uint8_t, 1>(offset); }
  std::optional<std::uint16_t> u16(std::size_t offset) const {
    return read<std::uint16_t, 2>(offset);
  }
  std::optional<std::int16_t> i16(std::size_t offset) const {
    auto v = u16(offset);
    if (!v) return std::nullopt;
    return static_cast<std::int16_t>(*v);
  }
  std::optional<std::uint32_t> u32(std::size_t offset) const {
    return read<std::uint32_t, 4>(offset);
  }
  std::optional<std::int32_t> i32(std::size_t offset) const {
    auto v = u32(offset);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
  }
  /// A 4-byte tag as text, or nothing.
  std::optional<std::string_view> tag(std::size_t offset) const {
    if (!readable(offset, 4)) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(data_.data() + offset), 4);
  }

 private:
  template <typename T, std::size_t N>
  std::optional<T> read(std::size_t offset) const {
    if (!readable(offset, N)) return std::nullopt;
    T value = 0;
    for (std::size_t i = 0; i < N; ++i) value = static_cast<T>((value << 8) | data_[offset + i]);
    return value;
  }

  Bytes data_;
};

}  // namespace kw::bytes
