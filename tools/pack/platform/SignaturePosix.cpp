// Reading Authenticode signatures on Linux, with OpenSSL's libcrypto: the
// PKCS #7 structure, the signer's signature over the signed content, and the
// image hash.

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

#include "Platform.h"

namespace pack {

namespace {

// Deleter that hands the pointer to the OpenSSL free function given as its template argument, so
// each holder below releases its object with the matching call when it leaves scope.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Pkcs7Holder = std::unique_ptr<PKCS7, Freer<PKCS7, PKCS7_free>>;
using SigHolder = std::unique_ptr<X509_SIG, Freer<X509_SIG, X509_SIG_free>>;
using BioHolder = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using StoreHolder = std::unique_ptr<X509_STORE, Freer<X509_STORE, X509_STORE_free>>;
using DigestHolder = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;

}  // namespace

// Parses `signature` as DER PKCS #7 signed data and checks the signer's signature over the
// Authenticode content, with no certificate chain checked (empty store, PKCS7_NOVERIFY). On
// success it returns the lower-case digest name and the image digest that the signer signed.
bool ReadAuthenticodeDigest(const Bytes& signature, std::string& algorithm, Bytes& digest, std::string& error)
{
    const unsigned char* at = signature.data();
    // d2i_PKCS7 moves `at` forward; the caller's bytes stay as they are.
    Pkcs7Holder p7(d2i_PKCS7(nullptr, &at, static_cast<long>(signature.size())));
    if (p7 == nullptr || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr ||
        p7->d.sign->contents == nullptr || p7->d.sign->contents->d.other == nullptr ||
        p7->d.sign->contents->d.other->type != V_ASN1_SEQUENCE) {
        error = "it is no PKCS #7 signed data with Authenticode content";
        return false;
    }
    // SpcIndirectDataContent ::= SEQUENCE { data, messageDigest DigestInfo }.
    ASN1_TYPE* content = p7->d.sign->contents->d.other;
    const unsigned char* text = ASN1_STRING_get0_data(content->value.sequence);
    long length = ASN1_STRING_length(content->value.sequence);
    const unsigned char* body = text;
    long bodyLength = 0;
    int tag = 0, xclass = 0;
    // A result with bit 0x80 set means ASN1_get_object failed; `body` then points to the value of
    // the outer SEQUENCE, and `bodyLength` is its length.
    if (ASN1_get_object(&body, &bodyLength, &tag, &xclass, length) & 0x80 || tag != V_ASN1_SEQUENCE) {
        error = "its signed content is no Authenticode content";
        return false;
    }
    // The first element, `data`, is only stepped over, after checking that its stated length stays
    // inside the body.
    const unsigned char* next = body;
    long dataLength = 0;
    if (ASN1_get_object(&next, &dataLength, &tag, &xclass, bodyLength) & 0x80 || next + dataLength > body + bodyLength) {
        error = "its signed content is cut short";
        return false;
    }
    next += dataLength;
    // The DigestInfo is whatever follows `data` up to the end of the body.
    SigHolder digestInfo(d2i_X509_SIG(nullptr, &next, static_cast<long>(body + bodyLength - next)));
    if (digestInfo == nullptr) {
        error = "its signed content holds no digest";
        return false;
    }
    const X509_ALGOR* digestAlgorithm = nullptr;
    const ASN1_OCTET_STRING* value = nullptr;
    X509_SIG_get0(digestInfo.get(), &digestAlgorithm, &value);
    int nid = OBJ_obj2nid(digestAlgorithm->algorithm);
    // Only algorithms that OpenSSL can compute pass, so DigestRanges can later find the same
    // algorithm by its name.
    if (nid == NID_undef || EVP_get_digestbynid(nid) == nullptr) {
        error = "its digest algorithm is not one this tool knows";
        return false;
    }
    // The signer signs the content's value without its own tag and length,
    // as Authenticode defines. The content is handed over as detached data:
    // with it in place too, OpenSSL refuses "content and data present".
    BioHolder signedBytes(BIO_new_mem_buf(body, static_cast<int>(bodyLength)));
    StoreHolder noTrust(X509_STORE_new());
    // Detached for the call and put back right after, so `p7` still owns `content` and frees it
    // with the rest.
    p7->d.sign->contents->d.other = nullptr;
    int verified = signedBytes != nullptr && noTrust != nullptr
                       ? PKCS7_verify(p7.get(), nullptr, noTrust.get(), signedBytes.get(), nullptr, PKCS7_NOVERIFY)
                       : 0;
    p7->d.sign->contents->d.other = content;
    if (verified != 1) {
        error = "its signer's signature does not match what it signed";
        return false;
    }
    // For example, NID_sha256 has the short name "SHA256", which becomes "sha256".
    algorithm = OBJ_nid2sn(nid);
    for (char& c : algorithm)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const unsigned char* bytes = ASN1_STRING_get0_data(value);
    digest.assign(bytes, bytes + ASN1_STRING_length(value));
    return true;
}

// Hashes the (offset, length) ranges of `image` in the given order. For example, {0,100} and
// {108,50} on a 200-byte image hash bytes 0–99, then bytes 108–157.
bool DigestRanges(const std::string& algorithm, const Bytes& image,
                  const std::vector<std::pair<uint64_t, uint64_t>>& ranges, Bytes& digest, std::string& error)
{
    const EVP_MD* md = EVP_get_digestbyname(algorithm.c_str());
    DigestHolder context(EVP_MD_CTX_new());
    bool ok = md != nullptr && context != nullptr && EVP_DigestInit_ex(context.get(), md, nullptr) == 1;
    // Once `ok` is false, the && skips every later range, so a range that ends past the image
    // fails the whole digest.
    for (const auto& range : ranges)
        ok = ok && range.first + range.second <= image.size() &&
             EVP_DigestUpdate(context.get(), image.data() + range.first, range.second) == 1;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    // A failure at any earlier step makes the function return the same single error message.
    ok = ok && EVP_DigestFinal_ex(context.get(), out, &size) == 1;
    if (!ok) {
        error = "the image hash (" + algorithm + ") could not be computed";
        return false;
    }
    digest.assign(out, out + size);
    return true;
}

}  // namespace pack
