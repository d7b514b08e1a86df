// A scratch folder for the Linux tool's tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace test {

/// A fresh folder under the temporary path, named after `prefix`, removed with its contents.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        m_path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    /// The path of `relative` inside the folder.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }
    /// The folder's own path.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace test
