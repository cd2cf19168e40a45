// The minisign check: signatures made here with a key the test generates, and signatures made
// by the minisign tool itself, so the format is the one the maker's tool writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../support/memory.h"
#include "../support/minisign.h"
#include "../support/tempfile.h"
#include "system/files.h"
#include "system/signature.h"

using namespace kefan;

namespace {

// Only the first occurrence is changed, and a text without it comes back as it was. A row whose
// search text no longer matches what the signer writes would therefore carry an untouched
// signature and fail by coming out Valid.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Expects bare LF line ends, since a line already ending in CR LF would come out with two CRs.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(Minisign, SignaturesFromATestKey) {
    PeakMemory peak;
    TempDir dir;
    const auto at = [&](const char* name) { return (dir.Path() / name).string(); };
    const std::string file = at("kefan.zip");
    // The heading takes 15 bytes, so the package has 100,015 and every offset from 15 on is an
    // 'x'.
    const std::string data = "PK\x03\x04 a package " + std::string(100'000, 'x');
    ASSERT_TRUE(WriteWholeFile(file, data));
    // Both sides of the size up to which a legacy signature is checked.
    const std::string atLimit(static_cast<std::size_t>(kMaxLegacySignedBytes), 'l');
    // The pair differs by one byte, so the rows using them show that the limit itself is still
    // accepted and the next size is not.
    const std::string overLimit = atLimit + "l";
    ASSERT_TRUE(WriteWholeFile(at("at-limit.zip"), atLimit));
    ASSERT_TRUE(WriteWholeFile(at("over-limit.zip"), overLimit));
    // A package far larger than memory should hold, without taking room on disk.
    std::filesystem::resize_file(
        [&] {
            // resize_file works on a file that exists, so it is created empty first and only then
            // stretched. The size needs the LL: 3 << 30 is 3,221,225,472, more than a 32-bit int
            // holds.
            WriteWholeFile(at("huge.zip"), "");
            return at("huge.zip");
        }(),
        3LL << 30);
    const TestSigner maker;
    TestSigner other;
    TestSigner impostor;
    // The impostor signs with its own secret key under the maker's key id. The check gets past the
    // comparison of ids and has to fail on the signature itself, which is why its row expects
    // Invalid while the plain other key gives WrongKey.
    impostor.TakeIdOf(maker);
    std::string tampered = data;
    // Flips the lowest bit of one 'x', which makes it a 'y'; the length stays the same.
    tampered[5000] ^= 1;
    // Each row is checked against this version. Rows that give Sign no comment rely on its default
    // comment naming it.
    const std::string version = TestSigner::kVersion;

    struct Case {
        const char* name;
        std::string signature;
        std::string key;
        SignatureCheck expected;
        std::string file;  // the package's when empty
    };
    // Each row changes one thing, so the result names the rule that refused it. The tampered rows
    // sign the changed copy while the file on disk keeps the original. The forged row signs other
    // text, yet expects LegacyTooLarge and not Invalid: the size has to be refused before the
    // signature is judged. The same oversized file passes when prehashed, so the limit belongs to
    // the legacy form alone.
    const std::vector<Case> cases = {
        {"prehashed", maker.Sign(data), maker.PublicKey(), SignatureCheck::Valid},
        {"legacy", maker.Sign(data, false), maker.PublicKey(), SignatureCheck::Valid},
        {"key as a whole file", maker.Sign(data), maker.PublicKeyFile(), SignatureCheck::Valid},
        {"CR LF lines", WithCrLf(maker.Sign(data)), maker.PublicKey(), SignatureCheck::Valid},
        {"tampered byte", maker.Sign(tampered), maker.PublicKey(), SignatureCheck::Invalid},
        {"tampered byte, legacy", maker.Sign(tampered, false), maker.PublicKey(),
         SignatureCheck::Invalid},
        {"trusted comment changed", Replace(maker.Sign(data), "file:kefan.zip", "file:kefan.zip!"),
         maker.PublicKey(), SignatureCheck::Invalid},
        {"other key", other.Sign(data), maker.PublicKey(), SignatureCheck::WrongKey},
        {"other key with our id", impostor.Sign(data), maker.PublicKey(), SignatureCheck::Invalid},
        {"empty signature", "", maker.PublicKey(), SignatureCheck::Malformed},
        {"error page", "<html><body>404 Not Found</body></html>\r\n", maker.PublicKey(),
         SignatureCheck::Malformed},
        {"no trusted comment line", Replace(maker.Sign(data), "trusted comment: ", "comment: "),
         maker.PublicKey(), SignatureCheck::Malformed},
        {"no key in the build", maker.Sign(data), "", SignatureCheck::NoKey},
        {"key that is no key", maker.Sign(data), "RWQ=", SignatureCheck::BadKey},
        // The trusted comment binds the package to the version offered.
        {"version field alone", maker.Sign(data, true, "version:" + version), maker.PublicKey(),
         SignatureCheck::Valid},
        {"signed for an earlier version",
         maker.Sign(data, true, TestSigner::Comment("版本号:1.0.27")), maker.PublicKey(),
         SignatureCheck::WrongVersion},
        {"no version named", maker.Sign(data, true, "timestamp:1700000000\tfile:kefan.zip"),
         maker.PublicKey(), SignatureCheck::WrongVersion},
        {"version with more after it", maker.Sign(data, true, TestSigner::Comment(version + " ")),
         maker.PublicKey(), SignatureCheck::WrongVersion},
        {"version named twice",
         maker.Sign(data, true, TestSigner::Comment(version) + "\tversion:" + version),
         maker.PublicKey(), SignatureCheck::WrongVersion},
        {"version inside another field",
         maker.Sign(data, true, "timestamp:1700000000\tfile:version:" + version), maker.PublicKey(),
         SignatureCheck::WrongVersion},
        {"legacy at its size limit", maker.Sign(atLimit, false), maker.PublicKey(),
         SignatureCheck::Valid, at("at-limit.zip")},
        {"legacy one byte over its size limit", maker.Sign(overLimit, false), maker.PublicKey(),
         SignatureCheck::LegacyTooLarge, at("over-limit.zip")},
        {"prehashed one byte over the legacy limit", maker.Sign(overLimit), maker.PublicKey(),
         SignatureCheck::Valid, at("over-limit.zip")},
        // Forged: anyone can write a legacy signature with the maker's public key id.
        {"legacy over a 3 GiB sparse file", maker.Sign("another file", false), maker.PublicKey(),
         SignatureCheck::LegacyTooLarge, at("huge.zip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows that leave out the last field get an empty string there and are checked against the
        // ordinary package.
        EXPECT_EQ(VerifyMinisign(c.file.empty() ? file : c.file, c.signature, c.key, version),
                  c.expected);
    }
    // The bound is 256 MiB, a twelfth of the sparse file, so loading that file whole would break
    // it. The largest file with a Valid row is one byte over the legacy limit.
    EXPECT_LT(peak.GrowthBytes(), std::int64_t{256} << 20)
        << "no package is read into memory whole";
    // Signature, key and version would all pass for the package, so the missing file alone decides
    // this result.
    EXPECT_EQ(VerifyMinisign((dir.Path() / "gone.zip").string(), maker.Sign(data),
                             maker.PublicKey(), version),
              SignatureCheck::Unreadable);
}

// The comment is a list of fields parted by tabs. It names the version when exactly one field
// begins with "version:" and the rest of that field equals the version byte for byte.
TEST(Minisign, VersionRule) {
    struct Case {
        std::string comment;
        std::string version;
        bool names;
    };
    // An empty version matches an empty field, but not a comment without the field. "1.0.2" is
    // refused against "1.0.29" because the whole value is compared, not its beginning. A space
    // does not part fields, so "timestamp:1 version:1.0.29" is a single timestamp field.
    const std::vector<Case> cases = {
        {"version:1.0.29", "1.0.29", true},
        {"timestamp:1\tversion:1.0.29\tfile:kefan.zip", "1.0.29", true},
        {"version:", "", true},
        {"version:1.0.29", "1.0.2", false},
        {"version: 1.0.29", "1.0.29", false},
        {"Version:1.0.29", "1.0.29", false},
        {"version:1.0.29\tversion:1.0.29", "1.0.29", false},
        {"", "", false},
        {"timestamp:1 version:1.0.29", "1.0.29", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(TrustedCommentNamesVersion(c.comment, c.version), c.names);
    }
}

TEST(Minisign, SignaturesFromTheMinisignTool) {
    // The shell returns a non-zero status when it cannot find the command, so a machine without
    // the tool skips the test instead of failing it.
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign not installed";
    TempDir dir;
    const auto at = [&](const char* name) { return (dir.Path() / name).string(); };
    ASSERT_TRUE(WriteWholeFile(at("kefan.zip"), std::string(300'000, 'k') + "end"));
    const std::string quiet = " >/dev/null 2>&1";
    // -W makes a secret key without a password; otherwise the tool would stop to ask for one.
    ASSERT_EQ(
        std::system(("minisign -G -W -p '" + at("key.pub") + "' -s '" + at("key.sec") + "'" + quiet)
                        .c_str()),
        0);
    // The public key file is passed on whole, with its comment line, as in the "key as a whole
    // file" row above.
    std::string key;
    ASSERT_TRUE(ReadWholeFile(at("key.pub"), key));
    // The option carries its own leading space because it is joined directly to "-S". Both rounds
    // use the same key pair and package, and only the signature is made anew.
    for (const std::string legacy : {"", " -l"}) {
        SCOPED_TRACE(legacy.empty() ? "prehashed" : "legacy");
        // The version itself contains a colon here, so only the "version:" at the start of the
        // field may be cut off, and "版本号:1.0.29" has to remain.
        ASSERT_EQ(std::system(("minisign -S" + legacy + " -s '" + at("key.sec") + "' -m '" +
                               at("kefan.zip") + "' -t 'version:版本号:1.0.29'" + quiet)
                                  .c_str()),
                  0);
        std::string signature;
        ASSERT_TRUE(ReadWholeFile(at("kefan.zip.minisig"), signature));
        EXPECT_EQ(VerifyMinisign(at("kefan.zip"), signature, key, "版本号:1.0.29"),
                  SignatureCheck::Valid);
        EXPECT_EQ(VerifyMinisign(at("kefan.zip"), signature, key, "版本号:1.0.30"),
                  SignatureCheck::WrongVersion);
        // Same length and the same first 300,000 bytes; only the third byte from the end differs.
        // A check that stopped early would accept it.
        ASSERT_TRUE(WriteWholeFile(at("other.zip"), std::string(300'000, 'k') + "End"));
        EXPECT_EQ(VerifyMinisign(at("other.zip"), signature, key, "版本号:1.0.29"),
                  SignatureCheck::Invalid);
    }
}

}  // namespace
