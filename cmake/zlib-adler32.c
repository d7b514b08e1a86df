/* Adler-32 for the zlib that the packages carry, in a few bytes instead of
   zlib's unrolled loop: inflate and deflate only reach it for zlib-wrapped
   streams, and all the data inflated and deflated here is raw deflate data
   (zip entries), so it is linked but never run. Correct all the same. */
#include <zlib.h>

uLong ZEXPORT adler32(uLong adler, const Bytef* buf, uInt len)
{
    uLong a = adler & 0xffff;
    uLong b = adler >> 16;
    if (buf == Z_NULL)
        return 1;
    while (len-- != 0) {
        a = (a + *buf++) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}
