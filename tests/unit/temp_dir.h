// Folders for tests: a fresh one under /tmp, and the project's own files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fixture {

// A file or folder of the source tree, such as "dist" (this header lives in tests/unit/).
inline std::string SourcePath(const std::string &rel) {
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / rel).string();
}

// The text with blanks after it up to the size: a file of an exact size that still parses.
inline std::string PaddedTo(const std::string &text, size_t size) {
    return text + std::string(size - text.size(), ' ');
}

// A fresh folder under /tmp for one test, removed with everything in it afterwards.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/havlok_test_XXXXXX";
        if (mkdtemp(pattern))
            root = pattern;
        else
            ADD_FAILURE() << "mkdtemp failed";
    }
    ~TempDir() {
        std::error_code error;
        if (!root.empty())
            std::filesystem::remove_all(root, error);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return root; }

    // Writes the bytes as the file rel (below the folder), making its folders.
    void Write(const std::string &rel, const std::string &bytes) const {
        std::filesystem::path file = std::filesystem::path(root) / rel;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << file;
    }
    void Mkdir(const std::string &rel) const {
        std::filesystem::create_directories(std::filesystem::path(root) / rel);
    }

  private:
    std::string root;
};

} // namespace fixture
