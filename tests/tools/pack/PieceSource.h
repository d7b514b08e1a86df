#pragma once
// Bytes held by a test and handed out in pieces, as the packing tool reads a
// payload file: it notes the largest piece asked for, and can end early, as a
// file that shrank after it was opened.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "PeResources.h"

namespace test {

class PieceSource : public pack::ByteSource {
public:
    /// `bytes` of which only the first `readable` can be read.
    template <typename Range>
    PieceSource(const Range& bytes, size_t readable) : m_bytes(bytes.begin(), bytes.end()), m_readable(readable)
    {
    }
    uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(uint64_t offset, uint8_t* buffer, size_t size, std::string& error) const override
    {
        largest = std::max(largest, size);
        if (offset + size > m_readable) {
            error = "the file shrank";
            return false;
        }
        memcpy(buffer, m_bytes.data() + offset, size);
        return true;
    }
    /// The largest piece asked for so far.
    mutable size_t largest = 0;

private:
    std::string m_bytes;
    size_t m_readable;
};

}  // namespace test
