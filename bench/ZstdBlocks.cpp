// Compresses a file as the packing tool's --compress does and decodes it as
// the package does, block after block on one thread, natively: prints the
// compressed size, the bytes decoded and the time the decoding took, for
// bench/codec_choice.py to set beside an LZMA decoder's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "CompressedResource.h"
#include "ResourceCompression.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    pack::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pack::Bytes resource = pack::CompressResource(data);
    CompressedLayout layout;
    if (resource.empty() || ReadCompressedLayout(resource.data(), resource.size(), layout) != DecodeResult::kWhole)
        return 1;
    void* out = malloc(size_t{1} << kCompressedWindowLog);
    auto start = std::chrono::steady_clock::now();
    for (size_t b = 0; b < layout.count; ++b) {
        if (DecodeBlockInPlace(layout.blocks[b], layout.filters, out) != DecodeResult::kWhole)
            return 1;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf("%zu %llu %.3f\n", resource.size(), static_cast<unsigned long long>(layout.declaredSize), took.count());
    free(out);
    return 0;
}
