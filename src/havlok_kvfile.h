// Reading one of the hand-edited KeyValues files of the configuration folder into a tree.
#pragma once

#include <cstddef>

class KeyValues;

enum kvfile_result {
    KVFILE_LOADED,
    KVFILE_UNREADABLE,  // missing (a dangling link too), or cannot be opened or read
    KVFILE_NOT_REGULAR, // a folder, a FIFO, a device: never opened for reading
    KVFILE_TOO_LARGE,   // above KVFILE_MAX_SIZE
    KVFILE_TOO_SMALL,   // shorter than the minimum size
    KVFILE_UNPARSABLE
};

// No hand-edited text of ours comes near this; a larger file is refused unread.
constexpr unsigned long long KVFILE_MAX_SIZE = 1024 * 1024;

// Reads the whole file, if it is a regular file of at most KVFILE_MAX_SIZE bytes, and parses it with escape sequences on, a leading UTF-8 byte-order mark
// skipped. A file shorter than min_size bytes is refused unparsed. On KVFILE_LOADED, tree is a new
// tree (named tree_name until loaded) that the caller releases with deleteThis; otherwise null.
kvfile_result LoadKVFile(const char *path, const char *tree_name, const char *resource_name, size_t min_size,
                         KeyValues *&tree);
// The same; *mode gets the permission bits of the file that was read (from the open file, not the
// path), whenever it was opened.
kvfile_result LoadKVFile(const char *path, const char *tree_name, const char *resource_name, size_t min_size,
                         KeyValues *&tree, unsigned *mode);
