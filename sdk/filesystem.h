// The engine's file system: the file operations every file system offers, then the search paths.
// Slots that nothing here calls have a body, so that an implementation need not provide them.
#pragma once

#include "IAppSystem.h"
#include "engine_generation.h"

// Declares the engine's file system as two layers: plain operations on files in IBaseFileSystem,
// and search path handling added by IFileSystem. A path id names a group of search paths and
// limits a call to them. Only FileExists and CreateDirHierarchy must be implemented here; the
// remaining slots hold the engine's order and answer with neutral values.
class CUtlBuffer;

typedef void *FileHandle_t;
typedef void *(*FSAllocFunc_t)(const char *file_name, unsigned bytes);

// Fixing the underlying type lets these enums be passed and returned by value without listing
// their enumerators.
enum FileSystemSeek_t : int;
enum FilesystemMountRetval_t : int;
enum SearchPathAdd_t : int;

#if HAVLOK_ENGINE_CSS
enum PathTypeFilter_t : int;
typedef unsigned int PathTypeQuery_t;

#define FILESYSTEM_INTERFACE_VERSION "VFileSystem022"
#else
#define FILESYSTEM_INTERFACE_VERSION "VFileSystem017"
#endif

class IBaseFileSystem {
  public:
    virtual int Read(void *, int, FileHandle_t) { return 0; }
    virtual int Write(const void *, int, FileHandle_t) { return 0; }
    virtual FileHandle_t Open(const char *, const char *, const char * = nullptr) { return nullptr; }
    virtual void Close(FileHandle_t) {}
    virtual void Seek(FileHandle_t, int, FileSystemSeek_t) {}
    virtual unsigned int Tell(FileHandle_t) { return 0; }
    virtual unsigned int Size(FileHandle_t) { return 0; }
    virtual unsigned int Size(const char *, const char * = nullptr) { return 0; }
    virtual void Flush(FileHandle_t) {}
    virtual bool Precache(const char *, const char * = nullptr) { return false; }
    // A null path id looks through all search paths except those marked as by request only.
    virtual bool FileExists(const char *file_name, const char *path_id = nullptr) = 0;
};

// With two base classes, converting to IBaseFileSystem may change the address. Convert between
// typed pointers and do not go through void.
class IFileSystem : public IAppSystem, public IBaseFileSystem {
  public:
#if !HAVLOK_ENGINE_CSS
    // These four slots exist in this generation only, so IsSteam and everything after it lie four
    // places later than under css.
    virtual bool ConnectApp(CreateInterfaceFn) { return true; }
    virtual InitReturnVal_t InitApp() { return INIT_OK; }
    virtual void ShutdownApp() {}
    virtual void DisconnectApp() {}
#endif
    virtual bool IsSteam() const { return false; }
    virtual FilesystemMountRetval_t MountSteamContent(int = -1) { return FilesystemMountRetval_t(0); }
    virtual void AddSearchPath(const char *, const char *, SearchPathAdd_t = SearchPathAdd_t(1)) {}
    virtual bool RemoveSearchPath(const char *, const char * = nullptr) { return false; }
    virtual void RemoveAllSearchPaths() {}
    virtual void RemoveSearchPaths(const char *) {}
    virtual void MarkPathIDByRequestOnly(const char *, bool) {}
#if HAVLOK_ENGINE_CSS
    // The two extra parameters have defaults, so a call with four arguments compiles for both
    // generations.
    virtual const char *RelativePathToFullPath(const char *, const char *, char *, int,
                                               PathTypeFilter_t = PathTypeFilter_t(0),
                                               PathTypeQuery_t * = nullptr) {
        return nullptr;
    }
#else
    virtual const char *RelativePathToFullPath(const char *, const char *, char *, int) { return nullptr; }
#endif
    virtual int GetSearchPath(const char *, bool, char *, int) { return 0; }
    virtual bool AddPackFile(const char *, const char *) { return false; }
    virtual void RemoveFile(const char *, const char * = nullptr) {}
#if HAVLOK_ENGINE_CSS
    // Reports success here, while the other generation returns nothing; code shared by both cannot
    // use the result.
    virtual bool RenameFile(const char *, const char *, const char * = nullptr) { return false; }
#else
    virtual void RenameFile(const char *, const char *, const char * = nullptr) {}
#endif
    // Creates the directory with all missing parents; the path id selects a search path (null: none).
    virtual void CreateDirHierarchy(const char *path, const char *path_id = nullptr) = 0;
};
