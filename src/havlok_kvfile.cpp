// Large-file interfaces in the 32-bit build too, so that opening never fails on the file system's
// side. Must come before any system header.
#define _FILE_OFFSET_BITS 64

#include "havlok_kvfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "havlok_platform.h"

#include "havlok_kvtree.h"

// Only a regular file is read: a FIFO would block the server until someone writes to it, a device
// may never end, and a folder is no text. The file is opened without blocking and checked again once
// open, since it may have been replaced in between; and it is read to the end, never more than the
// limit, rather than trusting a size taken first.
static kvfile_result read_whole_file(const char *path, std::vector<char> &contents, unsigned *mode) {
    struct stat before;
    if (stat(path, &before) != 0)
        return KVFILE_UNREADABLE;
    if (!S_ISREG(before.st_mode))
        return KVFILE_NOT_REGULAR;
    if ((unsigned long long)before.st_size > KVFILE_MAX_SIZE)
        return KVFILE_TOO_LARGE;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return KVFILE_UNREADABLE;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        return KVFILE_NOT_REGULAR;
    }
    if (mode)
        *mode = (unsigned)(opened.st_mode & 07777);
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return KVFILE_UNREADABLE;
        }
        if (got == 0)
            break;
        if (contents.size() + (size_t)got > KVFILE_MAX_SIZE) {
            close(fd);
            return KVFILE_TOO_LARGE;
        }
        contents.insert(contents.end(), chunk, chunk + got);
    }
    close(fd);
    return KVFILE_LOADED;
}

kvfile_result LoadKVFile(const char *path, const char *tree_name, size_t min_size, KVTree *&tree) {
    return LoadKVFile(path, tree_name, min_size, tree, nullptr);
}

kvfile_result LoadKVFile(const char *path, const char *tree_name, size_t min_size, KVTree *&tree,
                         unsigned *mode) {
    tree = nullptr;
    std::vector<char> contents;
    if (!path)
        return KVFILE_UNREADABLE;
    kvfile_result read = read_whole_file(path, contents, mode);
    if (read != KVFILE_LOADED)
        return read;
    if (contents.size() < min_size)
        return KVFILE_TOO_SMALL;

    // A NUL inside (a damaged or UTF-16 file) fails the parse instead of silently ending the text
    // there; the byte-order mark the parser skips itself.
    contents.push_back('\0');
    if (memchr(contents.data(), '\0', contents.size() - 1))
        return KVFILE_UNPARSABLE;
    tree = KVTree::Read(contents.data(), tree_name);
    return tree ? KVFILE_LOADED : KVFILE_UNPARSABLE;
}
