// The minisign check: signatures made here with a key the test generates, and signatures made
// by the minisign tool itself, so the format is the one the maker's tool writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../support/minisign.h"
#include "../support/tempfile.h"
#include "platform/files.h"
#include "update/signature.h"

using namespace kefan;

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(Minisign, SignaturesFromATestKey) {
    TempDir dir;
    const std::string file = (dir.Path() / "kefan.zip").string();
    const std::string data = "PK\x03\x04 a package " + std::string(100'000, 'x');
    ASSERT_TRUE(WriteWholeFile(file, data));
    const TestSigner maker;
    TestSigner other;
    TestSigner impostor;
    impostor.TakeIdOf(maker);
    std::string tampered = data;
    tampered[5000] ^= 1;

    struct Case {
        const char* name;
        std::string signature;
        std::string key;
        SignatureCheck expected;
    };
    const std::vector<Case> cases = {
        {"prehashed", maker.Sign(data), maker.PublicKey(), SignatureCheck::Valid},
        {"legacy", maker.Sign(data, false), maker.PublicKey(), SignatureCheck::Valid},
        {"key as a whole file", maker.Sign(data), maker.PublicKeyFile(), SignatureCheck::Valid},
        {"CR LF lines", WithCrLf(maker.Sign(data)), maker.PublicKey(), SignatureCheck::Valid},
        {"tampered byte", maker.Sign(tampered), maker.PublicKey(), SignatureCheck::Invalid},
        {"tampered byte, legacy", maker.Sign(tampered, false), maker.PublicKey(),
         SignatureCheck::Invalid},
        {"trusted comment changed",
         Replace(maker.Sign(data), "file:kefan.zip", "file:kefan.zip!"), maker.PublicKey(),
         SignatureCheck::Invalid},
        {"other key", other.Sign(data), maker.PublicKey(), SignatureCheck::WrongKey},
        {"other key with our id", impostor.Sign(data), maker.PublicKey(), SignatureCheck::Invalid},
        {"empty signature", "", maker.PublicKey(), SignatureCheck::Malformed},
        {"error page", "<html><body>404 Not Found</body></html>\r\n", maker.PublicKey(),
         SignatureCheck::Malformed},
        {"no trusted comment line",
         Replace(maker.Sign(data), "trusted comment: ", "comment: "), maker.PublicKey(),
         SignatureCheck::Malformed},
        {"no key in the build", maker.Sign(data), "", SignatureCheck::NoKey},
        {"key that is no key", maker.Sign(data), "RWQ=", SignatureCheck::BadKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VerifyMinisign(file, c.signature, c.key), c.expected);
    }
    EXPECT_EQ(VerifyMinisign((dir.Path() / "gone.zip").string(), maker.Sign(data),
                             maker.PublicKey()),
              SignatureCheck::Unreadable);
}

TEST(Minisign, SignaturesFromTheMinisignTool) {
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign not installed";
    TempDir dir;
    const auto at = [&](const char* name) { return (dir.Path() / name).string(); };
    ASSERT_TRUE(WriteWholeFile(at("kefan.zip"), std::string(300'000, 'k') + "end"));
    const std::string quiet = " >/dev/null 2>&1";
    ASSERT_EQ(std::system(("minisign -G -W -p '" + at("key.pub") + "' -s '" + at("key.sec") + "'" +
                           quiet).c_str()),
              0);
    std::string key;
    ASSERT_TRUE(ReadWholeFile(at("key.pub"), key));
    for (const std::string legacy : {"", " -l"}) {
        SCOPED_TRACE(legacy.empty() ? "prehashed" : "legacy");
        ASSERT_EQ(std::system(("minisign -S" + legacy + " -s '" + at("key.sec") + "' -m '" +
                               at("kefan.zip") + "' -t 'release 1.0.29'" + quiet).c_str()),
                  0);
        std::string signature;
        ASSERT_TRUE(ReadWholeFile(at("kefan.zip.minisig"), signature));
        EXPECT_EQ(VerifyMinisign(at("kefan.zip"), signature, key), SignatureCheck::Valid);
        ASSERT_TRUE(WriteWholeFile(at("other.zip"), std::string(300'000, 'k') + "End"));
        EXPECT_EQ(VerifyMinisign(at("other.zip"), signature, key), SignatureCheck::Invalid);
    }
}

}  // namespace
