#pragma once
// The Authenticode signature of a package: whether it carries one, and
// whether the digest inside it is still the file's own. Whether the
// certificate that signed it is trusted is for the signing tools to say.

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "PackageCheck.h"
#include "PeResources.h"

namespace pack {

/// Where an image's certificate table is, and what Authenticode hashes.
struct AuthenticodeLayout {
    /// The certificate table's file offset and size; both 0 for an unsigned image.
    uint64_t tableOffset = 0;
    uint64_t tableSize = 0;
    /// The file ranges (offset, size) that the image hash covers: all but the
    /// checksum, the certificate table's directory entry and the table itself.
    std::vector<std::pair<uint64_t, uint64_t>> hashed;
};

/// The layout of `image`; false with a reason for people in `error` when it
/// is no PE image or its certificate table lies outside the file.
bool ReadAuthenticodeLayout(const Bytes& image, AuthenticodeLayout& layout, std::string& error);

/// The PKCS #7 signature in the certificate table of `layout`; false with a
/// reason in `error` when the table holds no Authenticode signature.
bool SignatureBytes(const Bytes& image, const AuthenticodeLayout& layout, Bytes& signature, std::string& error);

/// Reads the signature of the package `image` into `report.signature`, and
/// adds an error when the signature cannot be read ("signature-unreadable")
/// or its digest is not the file's ("signature-mismatch").
void AddSignatureCheck(const Bytes& image, PackageReport& report);

/// The signature as a line for people.
std::string SignatureText(const SignatureInfo& signature);

}  // namespace pack
