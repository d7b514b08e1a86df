#pragma once
// Owners of Windows handles: each closes its handle when destroyed or reassigned.

#include <windows.h>

/// A handle from CreateFile and its kin, whose "none" is INVALID_HANDLE_VALUE.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(HANDLE handle) : m_hHandle(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : m_hHandle(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    ~FileHandle() { Reset(INVALID_HANDLE_VALUE); }

    /// Whether a handle is held.
    bool IsValid() const { return m_hHandle != INVALID_HANDLE_VALUE; }
    /// The handle, still owned.
    HANDLE Get() const { return m_hHandle; }
    /// Gives up ownership and returns the handle.
    HANDLE Release()
    {
        HANDLE handle = m_hHandle;
        m_hHandle = INVALID_HANDLE_VALUE;
        return handle;
    }
    /// Closes the held handle, if any, and holds `handle` instead.
    void Reset(HANDLE handle)
    {
        if (m_hHandle != INVALID_HANDLE_VALUE)
            CloseHandle(m_hHandle);
        m_hHandle = handle;
    }

private:
    HANDLE m_hHandle = INVALID_HANDLE_VALUE;
};

/// A kernel object handle (process, mutex, event) whose "none" is null.
class KernelHandle {
public:
    KernelHandle() = default;
    explicit KernelHandle(HANDLE handle) : m_hHandle(handle) {}
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;
    KernelHandle(KernelHandle&& other) noexcept : m_hHandle(other.Release()) {}
    KernelHandle& operator=(KernelHandle&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    ~KernelHandle() { Reset(nullptr); }

    /// Whether a handle is held.
    bool IsValid() const { return m_hHandle != nullptr; }
    /// The handle, still owned.
    HANDLE Get() const { return m_hHandle; }
    /// Gives up ownership and returns the handle.
    HANDLE Release()
    {
        HANDLE handle = m_hHandle;
        m_hHandle = nullptr;
        return handle;
    }
    /// Closes the held handle, if any, and holds `handle` instead.
    void Reset(HANDLE handle)
    {
        if (m_hHandle != nullptr)
            CloseHandle(m_hHandle);
        m_hHandle = handle;
    }

private:
    HANDLE m_hHandle = nullptr;
};

/// A loaded library, freed when the holder goes.
class ModuleHandle {
public:
    ModuleHandle() = default;
    explicit ModuleHandle(HMODULE module) : m_hModule(module) {}
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;
    ModuleHandle(ModuleHandle&& other) noexcept : m_hModule(other.Release()) {}
    ModuleHandle& operator=(ModuleHandle&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    ~ModuleHandle() { Reset(nullptr); }

    /// Whether a library is held.
    bool IsValid() const { return m_hModule != nullptr; }
    /// The module, still owned.
    HMODULE Get() const { return m_hModule; }
    /// Gives up ownership and returns the module.
    HMODULE Release()
    {
        HMODULE module = m_hModule;
        m_hModule = nullptr;
        return module;
    }
    /// Frees the held library, if any, and holds `module` instead.
    void Reset(HMODULE module)
    {
        if (m_hModule != nullptr)
            FreeLibrary(m_hModule);
        m_hModule = module;
    }

private:
    HMODULE m_hModule = nullptr;
};

/// A directory listing from FindFirstFileW, closed with FindClose.
class FindHandle {
public:
    FindHandle() = default;
    explicit FindHandle(HANDLE handle) : m_hHandle(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    FindHandle(FindHandle&& other) noexcept : m_hHandle(other.Release()) {}
    FindHandle& operator=(FindHandle&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    ~FindHandle() { Reset(INVALID_HANDLE_VALUE); }

    /// Whether a listing is open.
    bool IsValid() const { return m_hHandle != INVALID_HANDLE_VALUE; }
    /// The listing, still owned.
    HANDLE Get() const { return m_hHandle; }
    /// Gives up ownership and returns the listing.
    HANDLE Release()
    {
        HANDLE handle = m_hHandle;
        m_hHandle = INVALID_HANDLE_VALUE;
        return handle;
    }
    /// Closes the open listing, if any, and holds `handle` instead.
    void Reset(HANDLE handle)
    {
        if (m_hHandle != INVALID_HANDLE_VALUE)
            FindClose(m_hHandle);
        m_hHandle = handle;
    }

private:
    HANDLE m_hHandle = INVALID_HANDLE_VALUE;
};
