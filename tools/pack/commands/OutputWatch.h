#pragma once
// A pass-through sink that notes whether the output file itself failed, so
// that a command can say which file a failed write was about: the package or
// archive being written, or an input read on the way.

#include <string>

#include "PeResources.h"
#include "ToolOutput.h"

namespace pack {

/// Passes what is written on to `file`, noting whether the file itself failed and why,
/// and counting what is appended on `progress` where there is one.
class OutputWatch : public ByteSink {
public:
    explicit OutputWatch(ByteSink& file, Progress* progress = nullptr) : m_file(file), m_progress(progress) {}
    bool Write(const uint8_t* data, size_t size, std::string& error) override
    {
        if (!failed && !m_file.Write(data, size, error)) {
            failed = true;
            why = error;
        }
        if (!failed && m_progress != nullptr)
            m_progress->Add(0, size);
        return !failed;
    }
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error) override
    {
        if (!failed && !m_file.WriteAt(offset, data, size, error)) {
            failed = true;
            why = error;
        }
        return !failed;
    }
    uint64_t Size() const override { return m_file.Size(); }

    /// Whether a write to the file failed.
    bool failed = false;
    /// The file's own reason for the first failed write.
    std::string why;

private:
    ByteSink& m_file;
    Progress* m_progress;
};

}  // namespace pack
