// Reading one of the hand-edited text files of the configuration folder into a tree.
#pragma once

#include <cstddef>

class KVTree;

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

// Reads the whole file, if it is a regular file of at most KVFILE_MAX_SIZE bytes, and parses it
// (KVTree::Read). A file shorter than min_size bytes is refused unparsed. On KVFILE_LOADED, tree is
// a new tree (named tree_name if the file has no items) that the caller releases with deleteThis;
// otherwise null.
kvfile_result LoadKVFile(const char *path, const char *tree_name, size_t min_size, KVTree *&tree);
// The same; *mode gets the permission bits of the file that was read (from the open file, not the
// path), whenever it was opened.
kvfile_result LoadKVFile(const char *path, const char *tree_name, size_t min_size, KVTree *&tree,
                         unsigned *mode);
