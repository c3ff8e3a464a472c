#include "FileSystem.h"

#include <algorithm>

#include "WindowsApi.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace platform
{
#ifdef _WIN32

namespace
{
// Paths arrive as UTF-8 from the editor, the host and our own files; paths
// stored by older programs may be in the system code page. Text that is valid
// UTF-8 goes through the wide-character calls, so no character is lost on the
// way; anything else goes to the narrow calls, which read the code page.
bool toWide(const std::string& text, std::wstring& out)
{
    out.clear();
    if (text.empty())
        return true;
    if (text.size() > 0x7fffffff)
        return false;
    const int length = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (n <= 0)
        return false;
    out.resize(static_cast<size_t>(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, &out[0], n) == n;
}

std::string toUtf8(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

DWORD attributesOf(const std::string& path)
{
    std::wstring wide;
    return toWide(path, wide) ? GetFileAttributesW(wide.c_str()) : GetFileAttributesA(path.c_str());
}

std::FILE* openFile(const std::string& path, const wchar_t* wideMode, const char* mode)
{
    std::wstring wide;
    return toWide(path, wide) ? _wfopen(wide.c_str(), wideMode) : std::fopen(path.c_str(), mode);
}

template <typename FindData>
void addFolder(std::vector<std::string>& names, const FindData& entry, std::string name)
{
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !name.empty() && name[0] != '.')
        names.push_back(std::move(name));
}
} // namespace

std::string nativePath(const std::string& path)
{
    return path;
}

bool pathExists(const std::string& path, FolderListings*)
{
    return !path.empty() && attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::string& path)
{
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::FILE* openForReading(const std::string& path, FolderListings*)
{
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return nullptr;
    return openFile(path, L"rb", "rb");
}

std::FILE* openForWriting(const std::string& path)
{
    if (path.empty())
        return nullptr;
    return openFile(path, L"wb", "wb");
}

int64_t fileSize(std::FILE* file)
{
    if (file == nullptr || _fseeki64(file, 0, SEEK_END) != 0)
        return -1;
    const int64_t size = _ftelli64(file);
    if (_fseeki64(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

std::vector<std::string> listSubfolders(const std::string& folder, FolderListings*)
{
    std::vector<std::string> names;
    const std::string pattern = folder + "\\*";
    std::wstring widePattern;
    if (toWide(pattern, widePattern))
    {
        WIN32_FIND_DATAW entry;
        const HANDLE search = FindFirstFileW(widePattern.c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do
            addFolder(names, entry, toUtf8(entry.cFileName));
        while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    else
    {
        WIN32_FIND_DATAA entry;
        const HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do
            addFolder(names, entry, std::string(entry.cFileName));
        while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    std::wstring wideFrom, wideTo;
    if (toWide(from, wideFrom) && toWide(to, wideTo))
        return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags) != 0;
    return MoveFileExA(from.c_str(), to.c_str(), flags) != 0;
}

bool removeFile(const std::string& path)
{
    std::wstring wide;
    return toWide(path, wide) ? DeleteFileW(wide.c_str()) != 0 : DeleteFileA(path.c_str()) != 0;
}

#else

std::string nativePath(const std::string& path)
{
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

namespace
{
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Other bytes (UTF-8 sequences among them) stay as they are.
std::string asciiLowered(std::string text)
{
    for (char& c : text)
        c = asciiLower(c);
    return text;
}

// The entry of folder whose name matches name ignoring ASCII case (the
// bytewise first, should several), or empty when there is none. The folder is
// listed only the first time folders is asked about it.
std::string entryIgnoringCase(const std::string& folder, const std::string& name, FolderListings& folders)
{
    auto listed = folders.byFolder.find(folder);
    if (listed == folders.byFolder.end())
    {
        listed = folders.byFolder.emplace(folder, std::unordered_map<std::string, std::string>()).first;
        if (DIR* directory = opendir(folder.empty() ? "." : folder.c_str()))
        {
            while (const dirent* entry = readdir(directory))
            {
                std::string& first = listed->second[asciiLowered(entry->d_name)];
                if (first.empty() || first > entry->d_name)
                    first = entry->d_name;
            }
            closedir(directory);
        }
    }
    const auto match = listed->second.find(asciiLowered(name));
    return match == listed->second.end() ? std::string() : match->second;
}

// Instruments are made on Windows, where file names match whatever their
// case. A path that does not exist as written is looked up one component at a
// time, each missing component replaced by the entry of its folder that
// matches it ignoring case; an exact name always wins. Returns the native
// path as written when nothing better is found.
std::string existingPath(const std::string& path, FolderListings* folders)
{
    const std::string native = nativePath(path);
    struct stat info;
    if (native.empty() || stat(native.c_str(), &info) == 0)
        return native;

    FolderListings once;
    FolderListings& listings = folders != nullptr ? *folders : once;

    std::string resolved = native[0] == '/' ? "/" : "";
    size_t from = resolved.size();
    while (from <= native.size())
    {
        size_t to = native.find('/', from);
        if (to == std::string::npos)
            to = native.size();
        const std::string part = native.substr(from, to - from);
        if (!part.empty())
        {
            std::string candidate = resolved + part;
            if (part != "." && part != ".." && stat(candidate.c_str(), &info) != 0)
            {
                const std::string match = entryIgnoringCase(resolved, part, listings);
                if (match.empty())
                    return native;
                candidate = resolved + match;
            }
            resolved = candidate;
        }
        if (to < native.size())
            resolved += '/';
        from = to + 1;
    }
    return resolved;
}
} // namespace

bool pathExists(const std::string& path, FolderListings* folders)
{
    struct stat info;
    return !path.empty() && stat(existingPath(path, folders).c_str(), &info) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(existingPath(path, nullptr).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::FILE* openForReading(const std::string& path, FolderListings* folders)
{
    if (path.empty())
        return nullptr;
    std::FILE* file = std::fopen(existingPath(path, folders).c_str(), "rb");
    if (file == nullptr)
        return nullptr;
    // Test the opened file, not the name, so a swap between the test and the
    // open cannot hand a folder to the readers.
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
    {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

std::FILE* openForWriting(const std::string& path)
{
    if (path.empty())
        return nullptr;
    return std::fopen(nativePath(path).c_str(), "wb");
}

int64_t fileSize(std::FILE* file)
{
    if (file == nullptr || fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const int64_t size = static_cast<int64_t>(ftello(file));
    if (fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

std::vector<std::string> listSubfolders(const std::string& folder, FolderListings* folders)
{
    std::vector<std::string> names;
    const std::string base = existingPath(folder, folders);
    DIR* directory = opendir(base.empty() ? "." : base.c_str());
    if (directory == nullptr)
        return names;
    while (const dirent* entry = readdir(directory))
    {
        if (entry->d_name[0] == '.')
            continue;
        bool folderEntry = false;
#ifdef DT_DIR
        if (entry->d_type == DT_DIR)
            folderEntry = true;
        else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
            folderEntry = isDirectory(base + "/" + entry->d_name);
#else
        folderEntry = isDirectory(base + "/" + entry->d_name);
#endif
        if (folderEntry)
            names.emplace_back(entry->d_name);
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    return std::rename(nativePath(from).c_str(), nativePath(to).c_str()) == 0;
}

bool removeFile(const std::string& path)
{
    return std::remove(nativePath(path).c_str()) == 0;
}

#endif
} // namespace platform
