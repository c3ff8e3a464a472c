#include "FileSystem.h"

#include <algorithm>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace platform
{
#ifdef _WIN32

std::string nativePath(const std::string& path)
{
    return path;
}

bool pathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::FILE* openForReading(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return nullptr;
    return std::fopen(path.c_str(), "rb");
}

std::FILE* openForWriting(const std::string& path)
{
    return std::fopen(path.c_str(), "wb");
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

std::vector<std::string> listSubfolders(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
    {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && entry.cFileName[0] != '.')
            names.emplace_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeFile(const std::string& path)
{
    return DeleteFileA(path.c_str()) != 0;
}

#else

std::string nativePath(const std::string& path)
{
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(nativePath(path).c_str(), &info) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(nativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::FILE* openForReading(const std::string& path)
{
    if (path.empty())
        return nullptr;
    std::FILE* file = std::fopen(nativePath(path).c_str(), "rb");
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

std::vector<std::string> listSubfolders(const std::string& folder)
{
    std::vector<std::string> names;
    const std::string base = nativePath(folder);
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
