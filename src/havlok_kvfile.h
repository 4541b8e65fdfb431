// Reading one of the hand-edited KeyValues files of the configuration folder into a tree.
#pragma once

#include <cstddef>

class KeyValues;

enum kvfile_result {
    KVFILE_LOADED,
    KVFILE_UNREADABLE, // cannot be opened or read
    KVFILE_TOO_SMALL,  // shorter than the minimum size
    KVFILE_UNPARSABLE
};

// Reads the whole file and parses it with escape sequences on, a leading UTF-8 byte-order mark
// skipped. A file shorter than min_size bytes is refused unparsed. On KVFILE_LOADED, tree is a new
// tree (named tree_name until loaded) that the caller releases with deleteThis; otherwise null.
kvfile_result LoadKVFile(const char *path, const char *tree_name, const char *resource_name, size_t min_size,
                         KeyValues *&tree);
