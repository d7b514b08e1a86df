#pragma once
// Zip archives as the zip command makes them: minizip's own writer (zip.c, of
// the same source as the unpacker's reader) into a file or memory, each file
// read and deflated a piece at a time, every name flagged
// as UTF-8, files deflated (or stored, for a package that compresses its
// payload whole), folders stored, one fixed time on every entry, so
// that the same entries give the same bytes on every system.

#include <string>

#include "PeResources.h"

namespace pack {

/// An archive being written; entries go in in the order they are added.
class ZipArchiveWriter {
public:
    /// An empty archive in memory whose files are deflated, or with `store` stored as they are.
    explicit ZipArchiveWriter(bool store = false);
    /// The same written to `out` as it is made, each record's sizes and
    /// CRC-32 put in when its data is written; `out` outlives the writer.
    ZipArchiveWriter(ByteSink& out, bool store);
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    /// Adds a folder entry named `name` (UTF-8, "/" between parts and at the
    /// end) with the directory attribute; false with a reason in `error`.
    bool AddFolder(const std::string& name, std::string& error);

    /// Adds a file entry named `name` (UTF-8, "/" between parts) holding
    /// `data`, deflated or stored; false with a reason in `error`.
    bool AddFile(const std::string& name, const Bytes& data, std::string& error);

    /// The same for the bytes of `data`, read and deflated a piece at a time.
    bool AddFile(const std::string& name, const ByteSource& data, std::string& error);

    /// Ends the archive in memory and hands out its bytes; false with a reason in `error`.
    bool Finish(Bytes& archive, std::string& error);

    /// Ends the archive in its sink; false with a reason in `error`.
    bool Finish(std::string& error);

private:
    bool Add(const std::string& name, bool folder, const Bytes* bytes, const ByteSource* source, std::string& error);

    struct Output;
    Output* m_output;
    bool m_store;
    void* m_zip;
};

}  // namespace pack
