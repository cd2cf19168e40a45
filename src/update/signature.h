#pragma once

#include <string>

namespace kefan {

// The answer of a signature check; only Valid lets a package through.
enum class SignatureCheck {
    Valid,
    NoKey,          // the build carries no public key
    BadKey,         // the public key is not a minisign Ed25519 key
    Malformed,      // the signature file is not in the minisign format
    WrongKey,       // signed with another key (key ids differ)
    Invalid,        // the file or the trusted comment does not match the signature
    Unreadable,     // the signed file cannot be read
};

// Checks filePath against a minisign signature: the prehashed form ("ED", BLAKE2b-512 of the
// file) or the legacy form ("Ed", the file itself), and the global signature over the
// signature and the trusted comment. publicKey is the key's base64 line, or the whole public
// key file.
SignatureCheck VerifyMinisign(const std::string& filePath, const std::string& signatureText,
                              const std::string& publicKey);

}  // namespace kefan
