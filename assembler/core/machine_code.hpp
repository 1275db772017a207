// The growing byte string of a program's machine code. Unlike std::string it
// grows without writing zeros first: every byte reserved for an instruction
// is written by its encoding. Its memory may come from the caller (the host
// lets it grow the very bytes object it returns, so the machine code is
// never held twice).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace orrery::asmcore {

class MachineCode {
public:
    class Storage {
    public:
        virtual ~Storage() = default;
        // Memory of at least `capacity` bytes that starts with the bytes held
        // so far; null when there is none.
        virtual std::uint8_t* reallocate(std::size_t capacity) = 0;
    };

    explicit MachineCode(Storage* storage = nullptr) : storage_(storage) {}
    MachineCode(const MachineCode&) = delete;
    MachineCode& operator=(const MachineCode&) = delete;

    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return data_; }
    std::uint8_t* at(std::size_t offset) { return data_ + offset; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }

    void clear() { size_ = 0; }
    void truncate(std::size_t size) { size_ = size; }
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        if (storage_) {
            data_ = storage_->reallocate(capacity);
            if (!data_) throw std::bad_alloc();
        } else {
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            if (size_) std::memcpy(grown.get(), data_, size_);
            owned_ = std::move(grown);
            data_ = owned_.get();
        }
        capacity_ = capacity;
    }
    // `n` more bytes, left for the caller to write.
    std::uint8_t* extend(std::size_t n) {
        if (size_ + n > capacity_) reserve(std::max(size_ + n, capacity_ * 2));
        std::uint8_t* p = data_ + size_;
        size_ += n;
        return p;
    }
    void append(const void* bytes, std::size_t n) {
        if (n) std::memcpy(extend(n), bytes, n);
    }

private:
    Storage* storage_;
    std::unique_ptr<std::uint8_t[]> owned_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace orrery::asmcore
