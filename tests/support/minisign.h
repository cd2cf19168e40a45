#pragma once

// Signs like the minisign tool does, with a key made for the test: the public key line and
// signature files in the minisign format, prehashed ("ED") or legacy ("Ed").

#include <sodium.h>

#include <array>
#include <string>

class TestSigner {
public:
    TestSigner() {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(m_public.data(), m_secret.data());
        randombytes_buf(m_id.data(), m_id.size());
    }

    // The base64 line that follows the comment in a public key file.
    std::string PublicKey() const {
        return Base64(std::string("Ed") + Bytes(m_id) + Bytes(m_public));
    }
    std::string PublicKeyFile() const {
        return "untrusted comment: minisign public key " + std::to_string(m_id[0]) + "\n" +
               PublicKey() + "\n";
    }
    // Another key that claims this key's id.
    void TakeIdOf(const TestSigner& other) { m_id = other.m_id; }

    // The comment names the version the tests offer, as the maker's signing command does.
    static constexpr const char* kVersion = "版本号:1.0.29";
    static std::string Comment(const std::string& version = kVersion) {
        return "timestamp:1700000000\tfile:kefan.zip\tversion:" + version;
    }

    std::string Sign(const std::string& data, bool prehashed = true,
                     const std::string& trustedComment = Comment()) const {
        std::string message = data;
        if (prehashed) {
            std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
            crypto_generichash(hash.data(), hash.size(), Raw(data), data.size(), nullptr, 0);
            message = Bytes(hash);
        }
        const std::string signature = Detached(message);
        const std::string global = Detached(signature + trustedComment);
        return "untrusted comment: signature from a test key\n" +
               Base64(std::string(prehashed ? "ED" : "Ed") + Bytes(m_id) + signature) + "\n" +
               "trusted comment: " + trustedComment + "\n" + Base64(global) + "\n";
    }

private:
    static const unsigned char* Raw(const std::string& s) {
        return reinterpret_cast<const unsigned char*>(s.data());
    }
    template <std::size_t N>
    static std::string Bytes(const std::array<unsigned char, N>& a) {
        return std::string(reinterpret_cast<const char*>(a.data()), N);
    }
    std::string Detached(const std::string& message) const {
        std::array<unsigned char, crypto_sign_BYTES> sig{};
        crypto_sign_detached(sig.data(), nullptr, Raw(message), message.size(), m_secret.data());
        return Bytes(sig);
    }
    static std::string Base64(const std::string& bytes) {
        std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL),
                        '\0');
        sodium_bin2base64(out.data(), out.size(), Raw(bytes), bytes.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1);  // the terminating zero
        return out;
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> m_public{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> m_secret{};
    std::array<unsigned char, 8> m_id{};
};
