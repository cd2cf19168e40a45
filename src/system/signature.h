#pragma once

#include <cstdint>
#include <string>

namespace kefan {

// The answer of a signature check; only Valid lets a package through.
enum class SignatureCheck {
    Valid,
    NoKey,           // the build carries no public key
    BadKey,          // the public key is not a minisign Ed25519 key
    Malformed,       // the signature file is not in the minisign format
    WrongKey,        // signed with another key (key ids differ)
    Invalid,         // the file or the trusted comment does not match the signature
    Unreadable,      // the signed file cannot be read
    LegacyTooLarge,  // a legacy signature over a file larger than kMaxLegacySignedBytes
    WrongVersion,    // the trusted comment names another version, or none
};

// The legacy form signs the file itself, which must then be in memory at once; larger files
// are refused before they are read. Prehashed signatures cover any size.
inline constexpr std::int64_t kMaxLegacySignedBytes = 1024 * 1024;

// Whether a trusted comment names this version: its tab-separated fields (the separator
// minisign's own comments use) hold exactly one that starts with "version:", and the rest of
// that field is the version text byte for byte.
bool TrustedCommentNamesVersion(const std::string& trustedComment, const std::string& version);

// Checks filePath against a minisign signature: the prehashed form ("ED", BLAKE2b-512 of the
// file, read in pieces) or the legacy form ("Ed", the file itself), and the global signature
// over the signature and the trusted comment, which must name version (UTF-8). publicKey is
// the key's base64 line, or the whole public key file.
SignatureCheck VerifyMinisign(const std::string& filePath, const std::string& signatureText,
                              const std::string& publicKey, const std::string& version);

}  // namespace kefan
