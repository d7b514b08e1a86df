#include "ZipArchiveWriter.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "zip.h"

namespace pack {

namespace {

/// 1 January 1980, 00:00, the first time a zip record can hold: no entry
/// carries the time it was made, so the same folder gives the same bytes.
constexpr uLong kFixedDosTime = (0u << 25) | (1u << 21) | (1u << 16);

/// General-purpose flag bit 11: the name is UTF-8.
constexpr uLong kUtf8Flag = 0x800;

/// The MS-DOS attribute bits: directory, and archive for a file.
constexpr uLong kDirectoryAttribute = 0x10;
constexpr uLong kArchiveAttribute = 0x20;

/// "Made by" MS-DOS: the attributes are read as MS-DOS attributes everywhere.
constexpr uLong kMadeByDos = 0;

}  // namespace

// Where the archive goes, written through minizip's file function table:
// appended at the end, and a record's sizes and CRC-32 changed in place once
// its data is written.
struct ZipArchiveWriter::Output {
    MemorySink memory;
    ByteSink* sink = &memory;
    uint64_t position = 0;
    std::string error;

    static voidpf ZCALLBACK Open(voidpf opaque, const void*, int) { return opaque; }

    static uLong ZCALLBACK Read(voidpf, voidpf, void*, uLong) { return 0; }

    static uLong ZCALLBACK Write(voidpf, voidpf stream, const void* buffer, uLong size)
    {
        Output* o = static_cast<Output*>(stream);
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        uint64_t end = o->sink->Size();
        bool ok = o->position == end ? o->sink->Write(bytes, size, o->error)
                  : o->position < end && size <= end - o->position
                      ? o->sink->WriteAt(o->position, bytes, size, o->error)
                      : false;
        if (!ok)
            return 0;
        o->position += size;
        return size;
    }

    static ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<Output*>(stream)->position; }

    static long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        Output* o = static_cast<Output*>(stream);
        uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? o->position
                        : origin == ZLIB_FILEFUNC_SEEK_END ? o->sink->Size()
                                                           : 0;
        o->position = base + offset;
        return 0;
    }

    static int ZCALLBACK Close(voidpf, voidpf) { return 0; }

    static int ZCALLBACK Error(voidpf, voidpf) { return 0; }
};

ZipArchiveWriter::ZipArchiveWriter(bool store) : m_output(new Output), m_store(store)
{
    zlib_filefunc64_def functions = {};
    functions.zopen64_file = Output::Open;
    functions.zread_file = Output::Read;
    functions.zwrite_file = Output::Write;
    functions.ztell64_file = Output::Tell;
    functions.zseek64_file = Output::Seek;
    functions.zclose_file = Output::Close;
    functions.zerror_file = Output::Error;
    functions.opaque = m_output;
    m_zip = zipOpen2_64("archive.zip", APPEND_STATUS_CREATE, nullptr, &functions);
}

ZipArchiveWriter::ZipArchiveWriter(ByteSink& out, bool store) : ZipArchiveWriter(store)
{
    m_output->sink = &out;
}

ZipArchiveWriter::~ZipArchiveWriter()
{
    if (m_zip != nullptr)
        zipClose(m_zip, nullptr);
    delete m_output;
}

bool ZipArchiveWriter::Add(const std::string& name, bool folder, const Bytes* bytes, const ByteSource* source,
                           std::string& error)
{
    if (m_zip == nullptr) {
        error = "the zip writer could not start";
        return false;
    }
    zip_fileinfo info = {};
    info.dosDate = kFixedDosTime;
    info.external_fa = folder ? kDirectoryAttribute : kArchiveAttribute;
    // Files of 2 GiB or more are never read, so no entry needs zip64 fields.
    int method = folder || m_store ? 0 : Z_DEFLATED;
    int result = zipOpenNewFileInZip4_64(m_zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                         Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                         nullptr, 0, kMadeByDos, kUtf8Flag, 0);
    // Deflate's output does not depend on how its input is cut into pieces,
    // so a file read a piece at a time gives the bytes it gives whole.
    uint64_t size = bytes != nullptr ? bytes->size() : source != nullptr ? source->Size() : 0;
    std::vector<uint8_t> piece;
    std::string readError;
    uint64_t done = 0;
    while (result == ZIP_OK && done < size) {
        unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(size - done, bytes != nullptr ? 1u << 24 : 1u << 20));
        const uint8_t* data = nullptr;
        if (bytes != nullptr) {
            data = bytes->data() + done;
        } else {
            piece.resize(chunk);
            if (!source->ReadAt(done, piece.data(), chunk, readError))
                break;
            data = piece.data();
        }
        result = zipWriteInFileInZip(m_zip, data, chunk);
        done += chunk;
    }
    int closed = zipCloseFileInZip(m_zip);
    if (!readError.empty()) {
        error = "cannot read " + name + ": " + readError;
        return false;
    }
    if (result != ZIP_OK || closed != ZIP_OK) {
        error = "the zip writer failed on " + name + " (" +
                (m_output->error.empty() ? std::to_string(result != ZIP_OK ? result : closed) : m_output->error) + ")";
        return false;
    }
    return true;
}

bool ZipArchiveWriter::AddFolder(const std::string& name, std::string& error)
{
    return Add(name, true, nullptr, nullptr, error);
}

bool ZipArchiveWriter::AddFile(const std::string& name, const Bytes& data, std::string& error)
{
    return Add(name, false, &data, nullptr, error);
}

bool ZipArchiveWriter::AddFile(const std::string& name, const ByteSource& data, std::string& error)
{
    return Add(name, false, nullptr, &data, error);
}

bool ZipArchiveWriter::Finish(std::string& error)
{
    int result = m_zip != nullptr ? zipClose(m_zip, nullptr) : ZIP_ERRNO;
    m_zip = nullptr;
    if (result != ZIP_OK) {
        error = "the zip writer could not end the archive (" +
                (m_output->error.empty() ? std::to_string(result) : m_output->error) + ")";
        return false;
    }
    return true;
}

bool ZipArchiveWriter::Finish(Bytes& archive, std::string& error)
{
    if (!Finish(error))
        return false;
    archive = std::move(m_output->memory.bytes);
    return true;
}

}  // namespace pack
