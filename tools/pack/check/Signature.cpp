/*
 * Finds the byte ranges that a program file's Authenticode digest covers and checks that digest.
 * ReadAuthenticodeLayout locates the certificate table and builds three hashed ranges: the whole
 * file except the checksum, the table's directory entry and the table itself. AddSignatureCheck
 * takes the first certificate's PKCS #7 bytes and reads the digest stored in them. It computes the
 * file's own digest over the hashed ranges and compares the two, filling report.signature and
 * adding an error finding on failure. SignatureText turns that SignatureInfo into one line for
 * people.
 */
#include "Signature.h"

#include <string.h>

#include "Platform.h"

namespace pack {

namespace {

// Copies four bytes at `at` in host byte order; the caller must already know that at + 4 lies
// within the image.
uint32_t Read32(const Bytes& image, uint64_t at)
{
    uint32_t value = 0;
    memcpy(&value, image.data() + at, 4);
    return value;
}

uint16_t Read16(const Bytes& image, uint64_t at)
{
    uint16_t value = 0;
    memcpy(&value, image.data() + at, 2);
    return value;
}

// A WIN_CERTIFICATE's header: its length, revision and type before the signature.
constexpr uint64_t kCertificateHeader = 8;
constexpr uint16_t kCertificateTypePkcs7 = 0x0002;

}  // namespace

bool ReadAuthenticodeLayout(const Bytes& image, AuthenticodeLayout& layout, std::string& error)
{
    layout = AuthenticodeLayout();
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') {
        error = "it is no Windows program";
        return false;
    }
    // The PE signature's offset sits at 0x3C; the optional header follows its 4 bytes and the
    // 20-byte file header, hence pe + 24.
    uint64_t pe = Read32(image, 0x3C);
    uint64_t optional = pe + 24;
    if (optional + 2 > image.size() || memcmp(image.data() + pe, "PE\0\0", 4) != 0) {
        error = "it has no PE header";
        return false;
    }
    // The magic 0x20B marks PE32+; any other value is read as PE32.
    bool plus = Read16(image, optional) == 0x20B;
    // The checksum is at the same place in both forms; the data directories
    // (the certificate table's is the fifth) begin 16 bytes later in PE32+.
    uint64_t checksum = optional + 64;
    // The directory count sits at 92 or 108 bytes. The certificate entry is directory 4, 8 bytes
    // per entry after directories starting at 96 or 112, giving 128 or 144.
    uint64_t directoryCount = optional + (plus ? 108 : 92);
    uint64_t entry = optional + (plus ? 144 : 128);
    if (entry + 8 > image.size()) {
        error = "its optional header is cut short";
        return false;
    }
    uint64_t end = image.size();
    // With four or fewer directories the certificate entry does not exist, so tableSize stays 0
    // and the file counts as unsigned.
    if (Read32(image, directoryCount) > 4) {
        layout.tableOffset = Read32(image, entry);
        layout.tableSize = Read32(image, entry + 4);
    }
    if (layout.tableSize != 0) {
        // The table's "address" is a file offset; it lies past the headers.
        if (layout.tableOffset < entry + 8 || layout.tableOffset + layout.tableSize > image.size()) {
            error = "its certificate table lies outside the file";
            return false;
        }
        end = layout.tableOffset;
    } else {
        layout.tableOffset = 0;
    }
    // For example, with checksum at 0xD8, entry at 0x128 and no table: {0,0xD8}, {0xDC,0x4C},
    // {0x130, size - 0x130}.
    layout.hashed = {{0, checksum}, {checksum + 4, entry - checksum - 4}, {entry + 8, end - entry - 8}};
    return true;
}

bool SignatureBytes(const Bytes& image, const AuthenticodeLayout& layout, Bytes& signature, std::string& error)
{
    // The first certificate of the table is the signature that Windows checks.
    if (layout.tableSize < kCertificateHeader) {
        error = "its certificate table is too short for a certificate";
        return false;
    }
    // A WIN_CERTIFICATE holds its length at offset 0, its revision at 4 and its type at 6; the
    // length counts the 8-byte header.
    uint64_t length = Read32(image, layout.tableOffset);
    uint16_t type = Read16(image, layout.tableOffset + 6);
    if (length < kCertificateHeader || length > layout.tableSize || type != kCertificateTypePkcs7) {
        error = "its certificate table holds no Authenticode signature (PKCS #7)";
        return false;
    }
    signature.assign(image.begin() + static_cast<std::ptrdiff_t>(layout.tableOffset + kCertificateHeader),
                     image.begin() + static_cast<std::ptrdiff_t>(layout.tableOffset + length));
    return true;
}

void AddSignatureCheck(const Bytes& image, PackageReport& report)
{
    SignatureInfo& info = report.signature;
    AuthenticodeLayout layout;
    std::string error;
    Bytes signature;
    Bytes inside;
    Bytes actual;
    // A file whose layout cannot be read still counts as signed with a problem, so it yields a
    // signature-unreadable finding.
    if (!ReadAuthenticodeLayout(image, layout, error)) {
        info.present = true;
        info.problem = error;
    } else if (layout.tableSize == 0) {
        return;
    } else {
        info.present = true;
        if (!SignatureBytes(image, layout, signature, error) ||
            !ReadAuthenticodeDigest(signature, info.algorithm, inside, error) ||
            !DigestRanges(info.algorithm, image, layout.hashed, actual, error)) {
            info.problem = error;
        } else {
            info.checked = true;
            info.digestMatches = inside == actual;
        }
    }
    // A kSignatureNotRead problem adds no finding; SignatureText shows it without the "cannot be
    // read" prefix.
    if (!info.problem.empty() && info.problem != kSignatureNotRead)
        report.findings.push_back({true, "signature-unreadable", "package", "", 0,
                                   "the package's Authenticode signature cannot be read: " + info.problem +
                                       "; Windows treats the package as damaged"});
    else if (info.checked && !info.digestMatches)
        report.findings.push_back({true, "signature-mismatch", "package", "", 0,
                                   "the package was changed after it was signed: the digest in its Authenticode "
                                   "signature (" + info.algorithm +
                                       ") is not the file's; Windows refuses the signature (sign it again)"});
}

std::string SignatureText(const SignatureInfo& signature)
{
    if (!signature.present)
        return "not signed (no Authenticode signature)";
    if (!signature.checked)
        return "signed (Authenticode); the signature " +
               (signature.problem == kSignatureNotRead ? signature.problem : "cannot be read: " + signature.problem);
    if (!signature.digestMatches)
        return "signed (Authenticode), but its " + signature.algorithm + " digest does not match the file";
    return "signed (Authenticode), " + signature.algorithm +
           " digest matches the file (whether its certificate is trusted is for the signing tools to check)";
}

}  // namespace pack
