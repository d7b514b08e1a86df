#include "BranchFilter.h"

namespace {

/// Whether a displacement lies within 16 MiB either way: only those are
/// converted, into another value within the same range, so that the decoder
/// sees the same choice at the same place as the encoder did.
bool IsNearDisplacement(uint32_t value) { return ((value + 0x01000000u) & 0xFE000000u) == 0; }

/// `value` kept to 25 bits and sign-extended back into the near range.
uint32_t WrapNear(uint32_t value) { return ((value + 0x01000000u) & 0x01FFFFFFu) - 0x01000000u; }

uint32_t Load32(const uint8_t* p)
{
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void Store32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

/// Adds (encoding) or subtracts (decoding) the offset of the next instruction
/// to each near operand; returns where it stopped: the first place whose
/// operand is not all in `bytes`.
size_t Convert(uint8_t* bytes, size_t size, uint64_t position, bool encode)
{
    size_t i = 0;
    while (i + 5 <= size) {
        if ((bytes[i] & 0xFE) != 0xE8) {
            ++i;
            continue;
        }
        // Whether converted or not, the 4 bytes after the opcode are its
        // operand and are passed over: were they looked at for opcodes of
        // their own, a conversion there would change the operand that decided
        // here, and the decoder, which sees the converted bytes, could decide
        // otherwise.
        uint32_t value = Load32(bytes + i + 1);
        if (IsNearDisplacement(value)) {
            // The file offset modulo 2^32 is enough: the result is kept to 25 bits.
            uint32_t next = static_cast<uint32_t>(position + i + 5);
            Store32(bytes + i + 1, WrapNear(encode ? value + next : value - next));
        }
        i += 5;
    }
    return i;
}

}  // namespace

void FilterX86Branches(uint8_t* bytes, size_t size, uint64_t position)
{
    Convert(bytes, size, position, true);
}

size_t UnfilterX86Branches(uint8_t* bytes, size_t size, uint64_t position)
{
    return Convert(bytes, size, position, false);
}
