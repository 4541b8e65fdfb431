// The engine's file system.
#pragma once

#define FILESYSTEM_INTERFACE_VERSION "VFileSystem017"

class IFileSystem {
  public:
    // Creates the directory with all missing parents; the path id selects a search path (null: none).
    virtual void CreateDirHierarchy(const char *path, const char *path_id = nullptr) = 0;
    virtual bool FileExists(const char *file_name, const char *path_id = nullptr) = 0;

  protected:
    ~IFileSystem() {}
};
