#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

// The few file-system services the instrument needs. Paths travel through the
// product in their stored form, where "\" and "/" both separate folders (bank
// records hold backslashes); every function here turns them into the system's
// own form first, so callers never deal with the difference.
//
// The reading side (pathExists, isDirectory, openForReading, listSubfolders)
// matches names whatever their ASCII case, as Windows does, for which the
// instruments are made: where a name is missing as written, the entry of its
// folder that differs only in case is taken. An exact name always wins.
namespace platform
{
// The folders that names in another case sent the reading side to, with
// their entries, kept for one import: however many names are looked up, each
// folder is then listed at most once. The reading functions take it where a
// caller has one; one instance is for one thread at a time. Windows, where
// names match whatever their case, never fills it.
struct FolderListings
{
    // Folder (native form) -> its entry names with ASCII letters lowered ->
    // the bytewise first entry spelled so.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> byFolder;
};

// The stored form of a path in the system's own form: on POSIX every "\"
// becomes "/"; on Windows the path is kept as it is.
std::string nativePath(const std::string& path);

// True when a file or folder of that name exists.
bool pathExists(const std::string& path, FolderListings* folders = nullptr);

// True when the path names an existing folder.
bool isDirectory(const std::string& path);

// Opens an existing regular file for binary reading; null for folders, missing
// files and files that cannot be opened.
std::FILE* openForReading(const std::string& path, FolderListings* folders = nullptr);

// Creates or truncates a file for binary writing; null on failure.
std::FILE* openForWriting(const std::string& path);

// Size in bytes of an open file, or -1 when it cannot be told. The read
// position is back at the start afterwards.
int64_t fileSize(std::FILE* file);

// Names of the sub-folders of folder, sorted bytewise. Names beginning with
// "." are left out (this also drops "." and "..").
std::vector<std::string> listSubfolders(const std::string& folder, FolderListings* folders = nullptr);

// Moves from over to, replacing an existing file in one step.
bool replaceFile(const std::string& from, const std::string& to);

// Deletes a file; false when it could not be deleted.
bool removeFile(const std::string& path);
} // namespace platform
