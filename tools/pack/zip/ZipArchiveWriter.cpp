#include "ZipArchiveWriter.h"

#include <string.h>

#include <algorithm>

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

// The archive in memory, written through minizip's file function table.
struct ZipArchiveWriter::Memory {
    Bytes bytes;
    uint64_t position = 0;

    static voidpf ZCALLBACK Open(voidpf opaque, const void*, int) { return opaque; }

    static uLong ZCALLBACK Read(voidpf, voidpf, void*, uLong) { return 0; }

    static uLong ZCALLBACK Write(voidpf, voidpf stream, const void* buffer, uLong size)
    {
        Memory* m = static_cast<Memory*>(stream);
        if (m->position + size > m->bytes.size())
            m->bytes.resize(m->position + size);
        memcpy(m->bytes.data() + m->position, buffer, size);
        m->position += size;
        return size;
    }

    static ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<Memory*>(stream)->position; }

    static long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        Memory* m = static_cast<Memory*>(stream);
        uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? m->position
                        : origin == ZLIB_FILEFUNC_SEEK_END ? m->bytes.size()
                                                           : 0;
        m->position = base + offset;
        return 0;
    }

    static int ZCALLBACK Close(voidpf, voidpf) { return 0; }

    static int ZCALLBACK Error(voidpf, voidpf) { return 0; }
};

ZipArchiveWriter::ZipArchiveWriter(bool store) : m_memory(new Memory), m_store(store)
{
    zlib_filefunc64_def functions = {};
    functions.zopen64_file = Memory::Open;
    functions.zread_file = Memory::Read;
    functions.zwrite_file = Memory::Write;
    functions.ztell64_file = Memory::Tell;
    functions.zseek64_file = Memory::Seek;
    functions.zclose_file = Memory::Close;
    functions.zerror_file = Memory::Error;
    functions.opaque = m_memory;
    m_zip = zipOpen2_64("archive.zip", APPEND_STATUS_CREATE, nullptr, &functions);
}

ZipArchiveWriter::~ZipArchiveWriter()
{
    if (m_zip != nullptr)
        zipClose(m_zip, nullptr);
    delete m_memory;
}

bool ZipArchiveWriter::Add(const std::string& name, bool folder, const Bytes& data, std::string& error)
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
    size_t done = 0;
    while (result == ZIP_OK && done < data.size()) {
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(data.size() - done, 1u << 24));
        result = zipWriteInFileInZip(m_zip, data.data() + done, chunk);
        done += chunk;
    }
    int closed = zipCloseFileInZip(m_zip);
    if (result != ZIP_OK || closed != ZIP_OK) {
        error = "the zip writer failed on " + name + " (" + std::to_string(result != ZIP_OK ? result : closed) + ")";
        return false;
    }
    return true;
}

bool ZipArchiveWriter::AddFolder(const std::string& name, std::string& error) { return Add(name, true, {}, error); }

bool ZipArchiveWriter::AddFile(const std::string& name, const Bytes& data, std::string& error)
{
    return Add(name, false, data, error);
}

bool ZipArchiveWriter::Finish(Bytes& archive, std::string& error)
{
    int result = m_zip != nullptr ? zipClose(m_zip, nullptr) : ZIP_ERRNO;
    m_zip = nullptr;
    if (result != ZIP_OK) {
        error = "the zip writer could not end the archive (" + std::to_string(result) + ")";
        return false;
    }
    archive = std::move(m_memory->bytes);
    return true;
}

}  // namespace pack
