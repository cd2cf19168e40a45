#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

// A file in the temporary folder that is removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& contents, const std::string& suffix = ".torrent") {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("kefan-test-" + std::to_string(random()) + std::to_string(random()) + suffix);
        std::ofstream(m_path, std::ios::binary)
            .write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// A fresh folder in the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("kefan-dir-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
