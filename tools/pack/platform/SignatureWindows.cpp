// The Windows tool does not read Authenticode signatures: Windows has its
// own check of them (signtool verify), and the Linux tool reads them with
// OpenSSL. A signed package is named as signed, not checked.

#include "Platform.h"

namespace pack {

bool ReadAuthenticodeDigest(const Bytes&, std::string&, Bytes&, std::string& error)
{
    error = kSignatureNotRead;
    return false;
}

bool DigestRanges(const std::string&, const Bytes&, const std::vector<std::pair<uint64_t, uint64_t>>&, Bytes&,
                  std::string& error)
{
    error = kSignatureNotRead;
    return false;
}

}  // namespace pack
