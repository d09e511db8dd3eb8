// An array of trivially copyable values taken from malloc, given back when it
// goes out of scope.  Taking it fails by leaving it empty, never by throwing:
// the conversion runs inside the C API, and in the WebAssembly module, where a
// throw would end the whole module rather than the one call.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

template <typename value> class heap_array {
    static_assert(std::is_trivially_copyable_v<value>);

public:
    heap_array() = default;
    ~heap_array() { std::free(values_); }
    heap_array(const heap_array&) = delete;
    heap_array& operator=(const heap_array&) = delete;
    heap_array(heap_array&& other) noexcept
        : values_(std::exchange(other.values_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    heap_array& operator=(heap_array&& other) noexcept
    {
        std::swap(values_, other.values_);
        std::swap(size_, other.size_);
        return *this;
    }

    // `size` values, all zero bytes; false (and empty) when they cannot be had.
    [[nodiscard]] bool take(std::size_t size)
    {
        std::free(values_);
        values_ = nullptr;
        size_ = 0;
        if (size > std::numeric_limits<std::size_t>::max() / sizeof(value)) {
            return false;
        }
        values_ = static_cast<value*>(std::calloc(size == 0 ? 1 : size, sizeof(value)));
        if (values_ == nullptr) {
            return false;
        }
        size_ = size;
        return true;
    }

    // Keeps the first `size` values and gives back the memory beyond them.
    void shrink_to(std::size_t size)
    {
        if (size >= size_ || size == 0) {
            return;
        }
        if (auto* kept = static_cast<value*>(std::realloc(values_, size * sizeof(value))); kept != nullptr) {
            values_ = kept;
        }
        size_ = size;
    }

    // Gives the values up to the caller, who frees them with std::free.
    [[nodiscard]] value* release()
    {
        size_ = 0;
        return std::exchange(values_, nullptr);
    }

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] value* data() { return values_; }
    [[nodiscard]] const value* data() const { return values_; }
    value& operator[](std::size_t at) { return values_[at]; }
    const value& operator[](std::size_t at) const { return values_[at]; }
    value* begin() { return values_; }
    value* end() { return values_ + size_; }
    const value* begin() const { return values_; }
    const value* end() const { return values_ + size_; }

private:
    value* values_ = nullptr;
    std::size_t size_ = 0;
};
