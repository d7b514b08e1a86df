/* Decodes .lzma files (the LZMA SDK's header: 5 bytes of properties, 8 of
 * size) whole in memory, one after another on one thread, RUNS times, and
 * prints the bytes they give and the shortest time a decoding of them all
 * took: the speed an LZMA decoder of the package would have, set against its
 * zstd decoder in bench/codec_choice.py. Each file holds one block of at most
 * BLOCK bytes.
 *
 *     LzmaBlocks RUNS FILE... */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "LzmaDec.h"

#define BLOCK (64u << 20)

static void* Allocate(void* unused, size_t size)
{
    (void)unused;
    return malloc(size);
}

static void Free(void* unused, void* address)
{
    (void)unused;
    free(address);
}

int main(int argc, char** argv)
{
    if (argc < 3 || atoi(argv[1]) < 1)
        return 2;
    int runs = atoi(argv[1]);
    ISzAlloc allocator = {Allocate, Free};
    unsigned char* out = malloc(BLOCK);
    double shortest = 0;
    unsigned long long total = 0;
    for (int run = 0; run < runs; ++run) {
        double seconds = 0;
        total = 0;
        for (int i = 2; i < argc; ++i) {
            FILE* file = fopen(argv[i], "rb");
            if (file == NULL || fseek(file, 0, SEEK_END) != 0)
                return 1;
            long size = ftell(file);
            unsigned char* in = malloc(size);
            rewind(file);
            if (size < 13 || in == NULL || fread(in, 1, size, file) != (size_t)size)
                return 1;
            fclose(file);
            /* xz writes "size unknown" into the header; the end mark closes the stream. */
            SizeT outSize = BLOCK, inSize = size - 13;
            ELzmaStatus status;
            struct timespec start, end;
            clock_gettime(CLOCK_MONOTONIC, &start);
            SRes result = LzmaDecode(out, &outSize, in + 13, &inSize, in, 5, LZMA_FINISH_ANY, &status, &allocator);
            clock_gettime(CLOCK_MONOTONIC, &end);
            if (result != SZ_OK || status != LZMA_STATUS_FINISHED_WITH_MARK) {
                fprintf(stderr, "%s: not decoded whole\n", argv[i]);
                return 1;
            }
            seconds += (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
            total += outSize;
            free(in);
        }
        shortest = run == 0 || seconds < shortest ? seconds : shortest;
    }
    printf("%llu %.3f\n", total, shortest);
    free(out);
    return 0;
}
