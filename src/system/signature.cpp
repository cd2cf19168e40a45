/*
 * Checks a file against a minisign signature and against the version the caller expects.
 * VerifyMinisign parses the key and the signature text, compares their key ids, verifies the file,
 * then verifies the global signature over the trusted comment, and reads the version from that
 * comment last. The order matters, because the comment proves nothing until the global signature
 * has passed. Each step that fails ends the check with a result of its kind, and Valid is reached
 * only after the last one.
 */
#include "system/signature.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace kefan {

namespace {

// Decoded keys and signatures share a layout: two algorithm letters, the key id, then the key or
// signature itself. With the 32 and 64 bytes of Ed25519 that makes 42 and 74 bytes.
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kPublicKeyBytes = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = 2 + kKeyIdBytes + crypto_sign_BYTES;
constexpr std::string_view kUntrusted = "untrusted comment:";
// The space belongs to the prefix: what follows it is the comment exactly as signed.
constexpr std::string_view kTrusted = "trusted comment: ";

struct PublicKey {
    std::array<unsigned char, kKeyIdBytes> id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// The signature covers the file's BLAKE2b-512 hash when prehashed, else the file's own bytes;
// globalSignature covers the signature followed by trustedComment. The keyId is in neither message
// and only tells which key to try.
struct Signature {
    bool prehashed = false;
    std::array<unsigned char, kKeyIdBytes> keyId{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trustedComment;
    std::array<unsigned char, crypto_sign_BYTES> globalSignature{};
};

// Drops one carriage return before each line feed and all empty lines at the end, so Windows line
// ends and a final newline make no difference. Empty lines further up stay and count. The lines
// are views into text, which must outlive them.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Exactly size bytes from standard base64, or nothing.
bool DecodeBase64(std::string_view text, unsigned char* out, std::size_t size) {
    // Given an end pointer, libsodium can report success although it stopped at a character it
    // could not read, so end must lie at the end of the text. The length check refuses text that
    // decodes to fewer bytes than asked for.
    std::size_t length = 0;
    const char* end = nullptr;
    return !text.empty() &&
           sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, &end,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           end == text.data() + text.size() && length == size;
}

// Takes the bare base64 line or a whole key file with its comment line. A second candidate line
// makes the text ambiguous and is refused; with none, line stays empty and DecodeBase64 fails.
bool ParsePublicKey(std::string_view text, PublicKey& key) {
    std::string_view line;
    for (std::string_view candidate : Lines(text)) {
        if (candidate.empty() || candidate.substr(0, kUntrusted.size()) == kUntrusted) continue;
        if (!line.empty()) return false;
        line = candidate;
    }
    std::array<unsigned char, kPublicKeyBytes> raw{};
    if (!DecodeBase64(line, raw.data(), raw.size()) || raw[0] != 'E' || raw[1] != 'd') {
        return false;
    }
    // Bytes 2 to 9 are the key id, and the key fills the rest from byte 10.
    std::copy_n(raw.begin() + 2, kKeyIdBytes, key.id.begin());
    std::copy_n(raw.begin() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
    return true;
}

// Expects four lines: untrusted comment, signature, trusted comment, global signature. The
// untrusted comment is not kept, as no signature covers it. On false, sig may be partly filled and
// must not be used.
bool ParseSignature(std::string_view text, Signature& sig) {
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
        lines[2].substr(0, kTrusted.size()) != kTrusted) {
        return false;
    }
    std::array<unsigned char, kSignatureBytes> raw{};
    if (!DecodeBase64(lines[1], raw.data(), raw.size()) || raw[0] != 'E') return false;
    // The case of the second letter decides: "ED" signs the hash, "Ed" the file itself.
    if (raw[1] == 'D') {
        sig.prehashed = true;
    } else if (raw[1] != 'd') {
        return false;
    }
    std::copy_n(raw.begin() + 2, kKeyIdBytes, sig.keyId.begin());
    std::copy_n(raw.begin() + 2 + kKeyIdBytes, sig.signature.size(), sig.signature.begin());
    sig.trustedComment = std::string(lines[2].substr(kTrusted.size()));
    return DecodeBase64(lines[3], sig.globalSignature.data(), sig.globalSignature.size());
}

// unique_ptr does not call its deleter for a null pointer, so a failed fopen is not closed.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Streams the file through BLAKE2b-512, as prehashed signatures are made.
bool HashFile(std::FILE* file, std::array<unsigned char, crypto_generichash_BYTES_MAX>& hash) {
    crypto_generichash_state state;
    // BLAKE2b mixes the output length into its result, so this must be the full 64 bytes that the
    // signer used, and the same length as in the final call.
    crypto_generichash_init(&state, nullptr, 0, hash.size());
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        crypto_generichash_update(&state, buffer.data(), n);
        // A short read means the end of the file or an error; ferror below tells them apart, so a
        // partly read file gives no hash.
        if (n < buffer.size()) break;
    }
    if (std::ferror(file)) return false;
    crypto_generichash_final(&state, hash.data(), hash.size());
    return true;
}

// Legacy signatures cover the file itself, so all of it is needed at once: at most maxBytes
// of it. False when it cannot be read; tooLarge when it is longer.
bool ReadSmallFile(std::FILE* file, std::vector<unsigned char>& bytes, bool& tooLarge) {
    // The one byte beyond the limit shows that a file is longer without asking for its size: a
    // file exactly at the limit leaves it unused, a longer one fills it.
    bytes.resize(static_cast<std::size_t>(kMaxLegacySignedBytes) + 1);
    const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), file);
    if (std::ferror(file)) return false;
    tooLarge = n > static_cast<std::size_t>(kMaxLegacySignedBytes);
    bytes.resize(n);
    return true;
}

}  // namespace

// Exactly one tab-separated field must start with "version:" and its rest must equal version. For
// 2.1, a field "version:2.1" matches and "version:2.10" does not; two version fields fail even if
// both say 2.1.
bool TrustedCommentNamesVersion(const std::string& trustedComment, const std::string& version) {
    constexpr std::string_view kField = "version:";
    int named = 0;
    bool matches = false;
    std::string_view rest = trustedComment;
    for (;;) {
        const std::size_t tab = rest.find('\t');
        const std::string_view field = rest.substr(0, tab);
        if (field.substr(0, kField.size()) == kField) {
            ++named;
            matches = field.substr(kField.size()) == version;
        }
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
    }
    return named == 1 && matches;
}

SignatureCheck VerifyMinisign(const std::string& filePath, const std::string& signatureText,
                              const std::string& publicKey, const std::string& version) {
    // Must come before other libsodium calls. It may be repeated: once initialised it returns 1,
    // and only a negative result is a failure.
    if (sodium_init() < 0) return SignatureCheck::Invalid;
    if (publicKey.empty()) return SignatureCheck::NoKey;
    PublicKey key;
    if (!ParsePublicKey(publicKey, key)) return SignatureCheck::BadKey;
    Signature sig;
    if (!ParseSignature(signatureText, sig)) return SignatureCheck::Malformed;
    // Differing ids give a clearer answer than Invalid. Equal ids prove nothing by themselves; the
    // verification below decides.
    if (sig.keyId != key.id) return SignatureCheck::WrongKey;

    // Opened in binary mode, since text mode on Windows would alter line ends and so the bytes
    // being verified.
    const File file(std::fopen(filePath.c_str(), "rb"));
    if (!file) return SignatureCheck::Unreadable;
    int verified = -1;
    if (sig.prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        if (!HashFile(file.get(), hash)) return SignatureCheck::Unreadable;
        verified = crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(),
                                               key.key.data());
    } else {
        std::vector<unsigned char> bytes;
        bool tooLarge = false;
        if (!ReadSmallFile(file.get(), bytes, tooLarge)) return SignatureCheck::Unreadable;
        if (tooLarge) return SignatureCheck::LegacyTooLarge;
        verified = crypto_sign_verify_detached(sig.signature.data(), bytes.data(), bytes.size(),
                                               key.key.data());
    }
    if (verified != 0) return SignatureCheck::Invalid;

    // The trusted comment is bound to the signature by the global signature.
    std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
    // The signed message is the 64 signature bytes followed directly by the comment, without its
    // prefix or a line end.
    global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
    if (crypto_sign_verify_detached(sig.globalSignature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return SignatureCheck::Invalid;
    }
    // Proves which release this is: an older signed package cannot pass for the offered one.
    if (!TrustedCommentNamesVersion(sig.trustedComment, version))
        return SignatureCheck::WrongVersion;
    return SignatureCheck::Valid;
}

}  // namespace kefan
