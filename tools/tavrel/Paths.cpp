/*
 * Converts names between the tool's UTF-8 strings and what the system calls take, in one set of
 * functions for Windows and one for other systems. On Windows, Wide and Utf8 do the conversion for
 * opening, identifying and path building, while LibraryName seeks a spelling in the ANSI code page
 * and may fail. Elsewhere the bytes pass through unchanged and LibraryName always succeeds.
 */
#include "Paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tavrel {

#if defined(_WIN32)

namespace {

std::wstring Wide(const std::string& s)
{
    // MultiByteToWideChar fails on a length of 0, so an empty name is answered here.
    if (s.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Utf8(const wchar_t* w)
{
    // Length -1 makes the count include the terminating zero: 1 means an empty string, 0 a failed
    // conversion.
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.pop_back(); // the terminating zero
    return s;
}

// `w` in the ANSI code page, when every character of it is there.
bool Ansi(const std::wstring& w, std::string& out)
{
    out.clear();
    if (w.empty())
        return true;
    BOOL lost = FALSE;
    const int length = static_cast<int>(w.size());
    // WC_NO_BEST_FIT_CHARS keeps a character from being swapped for a lookalike, which would name
    // another file; such a character sets `lost` instead.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), length, nullptr, 0, nullptr, &lost);
    if (n <= 0 || lost)
        return false;
    out.assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), length, out.data(), n, nullptr, &lost);
    return !lost;
}

} // namespace

std::filesystem::path PathOf(const std::string& name)
{
    // A path built from the narrow string would be read in the ANSI code page, hence the wide one.
    return std::filesystem::path(Wide(name));
}

bool LibraryName(const std::string& name, std::string& narrow)
{
    if (GetACP() == CP_UTF8) { // the runtime takes UTF-8 names as they are
        narrow = name;
        return true;
    }
    const std::filesystem::path path = PathOf(name);
    if (Ansi(path.wstring(), narrow))
        return true;
    // Only the folder is shortened: a short name exists just for something already on disk, and
    // the file may be yet to be written.
    const std::wstring folder = path.parent_path().wstring();
    if (folder.empty())
        return false;
    DWORD n = GetShortPathNameW(folder.c_str(), nullptr, 0);
    if (n == 0)
        return false;
    std::wstring shortFolder(n, L'\0');
    n = GetShortPathNameW(folder.c_str(), shortFolder.data(), n);
    // The first call counts the terminating zero, the second does not: for a 10-character result
    // they return 11 and 10. A value not below the buffer size means the name no longer fits.
    if (n == 0 || n >= shortFolder.size())
        return false;
    shortFolder.resize(n);
    std::string a, b;
    // The file's own name gets no short form, so it must fit the code page by itself.
    if (!Ansi(shortFolder, a) || !Ansi(path.filename().wstring(), b))
        return false;
    narrow = a + "\\" + b;
    return true;
}

std::string NameOf(const std::filesystem::path& path)
{
    return Utf8(path.c_str());
}

std::FILE* OpenFile(const std::string& name, const char* mode)
{
    return _wfopen(Wide(name).c_str(), Wide(mode).c_str());
}

bool IdentifyFile(const std::string& name, FileIdentity& id)
{
    // No access asked for: also a file open elsewhere, or a folder, is looked at.
    HANDLE h = CreateFileW(Wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    // Closed before the result is looked at, so that the failure path does not leak the handle.
    CloseHandle(h);
    if (!ok)
        return false;
    id.device = info.dwVolumeSerialNumber;
    // The index comes in two 32-bit halves: high 1 and low 2 give 0x100000002.
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(Utf8(argv[i]));
    return args;
}

#else

std::filesystem::path PathOf(const std::string& name)
{
    return std::filesystem::path(name);
}

std::string NameOf(const std::filesystem::path& path)
{
    return path.string();
}

bool LibraryName(const std::string& name, std::string& narrow)
{
    narrow = name;
    return true;
}

std::FILE* OpenFile(const std::string& name, const char* mode)
{
    return std::fopen(name.c_str(), mode);
}

bool IdentifyFile(const std::string& name, FileIdentity& id)
{
    // stat follows symbolic links, so a link and its target get the same identity; on failure `id`
    // is left as it was.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return false;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

#endif

} // namespace tavrel
