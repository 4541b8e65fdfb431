/*
 * Gives file access by real paths: both operations first resolve their path against the game
 * directory, and the path id plays no part.
 */
#include "file_service.h"

#include <filesystem>
#include <system_error>

std::string FileService::Resolve(const char *path) const {
    if (!path || !*path)
        return m_game_dir;
    if (path[0] == '/')
        return path;
    return m_game_dir + "/" + path;
}

void FileService::CreateDirHierarchy(const char *path, const char *) {
    std::error_code error;
    std::filesystem::create_directories(Resolve(path), error);
}

bool FileService::FileExists(const char *file_name, const char *) {
    if (!file_name || !*file_name)
        return false;
    // With an error code passed in, a failed check is reported as false rather than thrown.
    std::error_code error;
    return std::filesystem::exists(Resolve(file_name), error);
}
