// The engine's file system: paths without a leading separator are relative to the game directory.
#pragma once

#include <string>

#include "filesystem.h"

class FileService : public CBaseAppSystem<IFileSystem> {
  public:
    explicit FileService(std::string game_dir) : m_game_dir(std::move(game_dir)) {}

    void CreateDirHierarchy(const char *path, const char *path_id = nullptr) override;
    bool FileExists(const char *file_name, const char *path_id = nullptr) override;

  private:
    std::string Resolve(const char *path) const;

    std::string m_game_dir;
};
