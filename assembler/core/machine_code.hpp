// The growing byte string of a program's machine code. Unlike std::string it
// grows without writing zeros first: every byte reserved for an instruction
// is written by its encoding.
#pragma once

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string_view>

namespace orrery::asmcore {

class MachineCode {
public:
    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return data_.get(); }
    std::uint8_t* at(std::size_t offset) { return data_.get() + offset; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

    void clear() { size_ = 0; }
    void truncate(std::size_t size) { size_ = size; }
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (size_) std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    // `n` more bytes, left for the caller to write.
    std::uint8_t* extend(std::size_t n) {
        if (size_ + n > capacity_) reserve(std::max(size_ + n, capacity_ * 2));
        std::uint8_t* p = data_.get() + size_;
        size_ += n;
        return p;
    }
    void append(const void* bytes, std::size_t n) {
        if (n) std::memcpy(extend(n), bytes, n);
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace orrery::asmcore
