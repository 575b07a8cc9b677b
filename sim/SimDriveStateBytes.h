/*
 * Writes integers little-endian into a caller-owned vector and reads them back from a borrowed
 * buffer. Both classes hold references, so the vector or buffer must outlive them. The reader
 * keeps pos_ at or below length_, so length_ - pos_ never underflows. An overrun sticks.
 */
#pragma once
// Little-endian writer and bounds-checked reader for the simulator's state file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>


namespace nalor::sim {

class SimStateWriter {
public:
    explicit SimStateWriter(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void bytes(const uint8_t* data, size_t length) { out_.insert(out_.end(), data, data + length); }

private:
    // Lowest byte first: u32(0x01020304) appends 04 03 02 01.
    void put(uint64_t v, int width) {
        for (int i = 0; i < width; ++i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t>& out_;
};

// Reads past the end yield zeros and mark the reader as overrun; check ok() before trusting
// what was read.
class SimStateReader {
public:
    SimStateReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
    uint8_t u8() { return uint8_t(get(1)); }
    uint16_t u16() { return uint16_t(get(2)); }
    uint32_t u32() { return uint32_t(get(4)); }
    uint64_t u64() { return get(8); }
    bool bytes(uint8_t* out, size_t length) {
        if (length > length_ - pos_) {
            overrun_ = true;
            return false;
        }
        std::memcpy(out, data_ + pos_, length);
        pos_ += length;
        return true;
    }
    size_t remaining() const { return length_ - pos_; }
    bool ok() const { return !overrun_; }

private:
    // On overrun pos_ jumps to the end, so every later read also fails. bytes() instead leaves
    // pos_ where it was.
    uint64_t get(int width) {
        if (size_t(width) > length_ - pos_) {
            overrun_ = true;
            pos_ = length_;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < width; ++i) v |= uint64_t(data_[pos_ + size_t(i)]) << (8 * i);
        pos_ += size_t(width);
        return v;
    }
    const uint8_t* data_;
    size_t length_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

}  // namespace nalor::sim
