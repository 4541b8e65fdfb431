#include "plugin_entries.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "keyvalues_text.h"

namespace fs = std::filesystem;

namespace {

const char kEntryFolder[] = "addons/metamod";
const char kBlockName[] = "Metamod Plugin";

std::string Quote(const std::string &text) { return "\"" + text + "\""; }

// Exactly 65536 bytes still pass; 65537 are too many.
bool TooLarge(off_t size) { return size > (off_t)kPluginEntryMaxBytes; }

// The file's text, or false with the problem. Only a regular file is opened, and without waiting,
// so that a FIFO put there (or swapped in after the check) cannot hold the server up.
bool ReadEntryFile(const std::string &path, std::string &text, std::string &problem) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        problem = std::string("cannot be read (") + strerror(errno) + ")";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = "is not a regular file";
        return false;
    }
    // Refuses a large file before reading any of it. The read loop checks again, because the file
    // may grow after this.
    if (TooLarge(info.st_size)) {
        problem = "is larger than 64 KiB";
        return false;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("cannot be read (") + strerror(errno) + ")";
        return false;
    }
    // Asks the descriptor itself, since the path may by now name another file than the one stat
    // saw.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok)
        problem = "is not a regular file";
    char buffer[4096];
    while (ok) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is no failure and is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = std::string("cannot be read (") + strerror(errno) + ")";
            ok = false;
        } else if (got == 0) {
            break;
        } else {
            text.append(buffer, (size_t)got);
            // The text can pass the limit by at most one buffer before reading stops.
            if (TooLarge((off_t)text.size())) {
                problem = "is larger than 64 KiB";
                ok = false;
            }
        }
    }
    close(fd);
    return ok;
}

bool EndsWith(const std::string &text, const std::string &tail) {
    // The size comparison comes first: without it the subtraction would wrap around for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The .vdf files of the folder, by name; hidden files are not among them.
std::vector<std::string> EntryFiles(const fs::path &folder) {
    std::vector<std::string> names;
    // With an error code in place of exceptions, a missing folder gives an empty list, and an
    // error midway ends the walk with the names found so far.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name[0] != '.' && EndsWith(name, ".vdf"))
            names.push_back(name);
    }
    // Directory order is unspecified; sorting by bytes makes the order of the entries repeatable,
    // with "B.vdf" before "a.vdf".
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the file's last path component has an extension: a dot that is not its last character.
bool HasExtension(const std::string &file) {
    for (size_t i = file.size(); i-- > 0;) {
        if (file[i] == '/' || file[i] == '\\')
            return false;
        if (file[i] == '.' && i != file.size() - 1)
            return true;
    }
    return false;
}

// The library a block names, checked to be a file there. As the host of this server generation
// does: always inside the game directory, and a name without an extension is the 32-bit x86 build's.
void ResolveLibrary(const std::string &game_dir, const KeyValuesNode &block, PluginEntry &entry) {
    const KeyValuesNode *file = block.FindKey("file");
    if (!file || file->value.empty()) {
        entry.problem = "has a " + Quote(kBlockName) + " block without " + Quote("file") + " (line " +
                        std::to_string(block.line) + ")";
        return;
    }
    entry.file = file->value;
    if (!HasExtension(entry.file))
        entry.file += kPluginLibrarySuffix;
    entry.library = fs::path(game_dir + "/" + entry.file).lexically_normal().string();
    struct stat info;
    if (stat(entry.library.c_str(), &info) != 0)
        entry.problem = "names " + entry.file + ", which is not there";
    else if (!S_ISREG(info.st_mode))
        entry.problem = "names " + entry.file + ", which is not a regular file";
}

} // namespace

std::vector<PluginEntry> ReadPluginEntries(const std::string &game_dir) {
    std::vector<PluginEntry> entries;
    fs::path folder = fs::path(game_dir) / kEntryFolder;
    for (const std::string &name : EntryFiles(folder)) {
        // Carries the problems of the file as a whole; usable text gets one separate entry per
        // matching block instead.
        PluginEntry file_entry;
        file_entry.vdf = std::string(kEntryFolder) + "/" + name;
        std::string text, why;
        std::vector<KeyValuesNode> roots;
        if (!ReadEntryFile((folder / name).string(), text, file_entry.problem)) {
            entries.push_back(file_entry);
            continue;
        }
        if (!ReadKeyValuesText(text, roots, why)) {
            file_entry.problem = "is not KeyValues text (" + why + ")";
            entries.push_back(file_entry);
            continue;
        }
        bool any = false;
        for (const KeyValuesNode &root : roots) {
            if (!SameKeyValuesName(root.name, kBlockName))
                continue;
            any = true;
            PluginEntry entry;
            entry.vdf = file_entry.vdf;
            if (const KeyValuesNode *alias = root.FindKey("alias"))
                entry.alias = alias->value;
            ResolveLibrary(game_dir, root, entry);
            entries.push_back(entry);
        }
        if (!any) {
            file_entry.problem = "holds no " + Quote(kBlockName) + " block";
            entries.push_back(file_entry);
        }
    }
    // The same library twice would be one loaded object for two plug-ins: a link or another
    // spelling of the path counts as the same file.
    for (size_t i = 0; i < entries.size(); ++i) {
        // An entry with a problem may have no library path, so it is neither checked here nor
        // compared against below. When three entries name one library, the second is marked as a
        // duplicate of the first, and so is the third, as the second no longer counts.
        if (!entries[i].problem.empty())
            continue;
        for (size_t j = 0; j < i; ++j) {
            std::error_code error;
            if (entries[j].problem.empty() && fs::equivalent(entries[i].library, entries[j].library, error)) {
                entries[i].problem = "names " + entries[i].file + ", the library of " + entries[j].vdf;
                entries[i].duplicate = true;
                break;
            }
        }
    }
    return entries;
}
