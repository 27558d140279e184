// What the fuzz targets share: a property check that stops the run loudly
// (libFuzzer and the replay both see the abort as a finding), and a reader of
// the fuzzer's bytes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition, ...)                                                          \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                              \
            std::fputc('\n', stderr);                                                       \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

// Takes values off the front of the input; past its end every value is 0.
class FuzzBytes {
public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Little-endian. Each part in a statement of its own: the operands of one
    // expression may be read in either order.
    std::uint16_t u16()
    {
        std::uint16_t low = byte();
        return std::uint16_t(low | (byte() << 8));
    }
    std::uint32_t u32()
    {
        std::uint32_t low = u16();
        return low | (std::uint32_t(u16()) << 16);
    }
    double rawDouble()
    {
        std::uint64_t low = u32();
        std::uint64_t bits = low | (std::uint64_t(u32()) << 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Up to the next newline (not included), or the rest.
    std::string line()
    {
        std::string s;
        while (pos_ < size_ && data_[pos_] != '\n')
            s += char(data_[pos_++]);
        if (pos_ < size_)
            ++pos_;
        return s;
    }
    std::string rest()
    {
        std::string s(reinterpret_cast<const char*>(data_) + pos_, reinterpret_cast<const char*>(data_) + size_);
        pos_ = size_;
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};
