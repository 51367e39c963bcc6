#pragma once

// A fuzzer's input read as a stream of choices; past its end every choice
// is 0, so any input makes a whole case.

#include <cstddef>
#include <cstdint>

class fuzz_bytes {
  public:
    fuzz_bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return next_ >= size_; }
    unsigned char byte() { return next_ < size_ ? data_[next_++] : 0; }
    std::size_t below(std::size_t limit) { return limit == 0 ? 0 : byte() % limit; }
    bool flip() { return (byte() & 1) != 0; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
};
