#pragma once

#include <memory>
#include <string>

// A registry for one test, on each system the program's own: on Linux an empty store in a
// private folder; on Windows the system's registry with the keys the tests use removed before
// and after, and the navigation sound's value put back as it was.
class FreshRegistry {
public:
    FreshRegistry();
    ~FreshRegistry();
    FreshRegistry(const FreshRegistry&) = delete;
    FreshRegistry& operator=(const FreshRegistry&) = delete;

    // Removes everything the tests wrote.
    void Clear();
    // Everything the tests can have written, to compare before and after an operation.
    std::string Snapshot() const;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

// Keys the tests write below; Clear removes them.
inline const std::string kTestKey = "HKEY_CURRENT_USER\\Software\\kefan-test";
inline const std::string kSoundKey =
    "HKEY_CURRENT_USER\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";
