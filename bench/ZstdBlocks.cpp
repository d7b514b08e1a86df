// Compresses a file once as the packing tool's --compress does and decodes it
// RUNS times as the package does, block after block on one thread, natively:
// prints the size of the blocks, the compressed size, the bytes decoded and
// the shortest time a decoding took, for bench/codec_choice.py to set beside
// an LZMA decoder's.
//
//     ZstdBlocks RUNS FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "CompressedResource.h"
#include "ResourceCompression.h"

int main(int argc, char** argv)
{
    if (argc != 3 || atoi(argv[1]) < 1)
        return 2;
    int runs = atoi(argv[1]);
    std::ifstream in(argv[2], std::ios::binary);
    pack::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pack::Bytes resource = pack::CompressResource(data);
    CompressedLayout layout;
    if (resource.empty() || ReadCompressedLayout(resource.data(), resource.size(), layout) != DecodeResult::kWhole)
        return 1;
    void* out = malloc(size_t{1} << kCompressedWindowLog);
    double shortest = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        for (size_t b = 0; b < layout.count; ++b) {
            if (DecodeBlockInPlace(layout.blocks[b], layout.filters, out) != DecodeResult::kWhole)
                return 1;
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        shortest = run == 0 || took.count() < shortest ? took.count() : shortest;
    }
    printf("%zu %zu %llu %.3f\n", pack::kCompressedBlockSize, resource.size(),
           static_cast<unsigned long long>(layout.declaredSize), shortest);
    free(out);
    return 0;
}
