// Large-file interfaces in the 32-bit build too, so that opening never fails on the file system's
// side. Must come before any system header.
#define _FILE_OFFSET_BITS 64

#include "havlok_kvfile.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "KeyValues.h"

// Read to the end rather than trusting a size taken first: the file is someone else's and may
// change or not be a regular file at all.
static bool read_whole_file(const char *path, std::vector<char> &contents) {
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        contents.insert(contents.end(), chunk, chunk + got);
    bool failed = ferror(file) != 0;
    fclose(file);
    return !failed;
}

kvfile_result LoadKVFile(const char *path, const char *tree_name, const char *resource_name, size_t min_size,
                         KeyValues *&tree) {
    tree = nullptr;
    std::vector<char> contents;
    if (!path || !read_whole_file(path, contents))
        return KVFILE_UNREADABLE;
    if (contents.size() < min_size)
        return KVFILE_TOO_SMALL;

    static const char bom[] = "\xEF\xBB\xBF";
    size_t skip = contents.size() >= 3 && memcmp(contents.data(), bom, 3) == 0 ? 3 : 0;
    // The explicit length: a NUL inside (a damaged or UTF-16 file) fails the parse instead of
    // silently ending the text there.
    KeyValues *kv = new KeyValues(tree_name);
    kv->UsesEscapeSequences(true);
    const char *text = contents.empty() ? "" : contents.data() + skip;
    if (!kv->LoadFromBuffer(resource_name, text, contents.size() - skip)) {
        kv->deleteThis();
        return KVFILE_UNPARSABLE;
    }
    tree = kv;
    return KVFILE_LOADED;
}
