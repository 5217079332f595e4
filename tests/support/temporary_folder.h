#pragma once

// A fresh temporary folder of its own for a test, removed with everything in it when the object
// goes (kept when the test failed, so what it left can be looked at).

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace ostiv::test {

class TTemporaryFolder
{
public:
    // A folder named "<stem>-XXXXXX" (made unique) under `base`, by default the system's
    // temporary folder (TMPDIR), readable by its owner only.
    explicit TTemporaryFolder(const std::string& stem, const std::filesystem::path& base =
                                                           std::filesystem::temp_directory_path())
    {
        std::string pattern = (base / (stem + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder " + pattern);
        m_path = pattern;
    }
    ~TTemporaryFolder()
    {
        if (m_keepOnFailure && ::testing::Test::HasFailure())
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TTemporaryFolder(const TTemporaryFolder&) = delete;
    TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const
    {
        return m_path / name;
    }
    // Removes the folder even after a failure (for tests that leave large files).
    void RemoveAlways() { m_keepOnFailure = false; }

private:
    std::filesystem::path m_path;
    bool m_keepOnFailure = true;
};

} // namespace ostiv::test
