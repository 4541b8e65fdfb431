// The host's plug-in entries: each addons/metamod/*.vdf of the game directory holding a
// "Metamod Plugin" block names a library by its "file" key, relative to the game directory;
// a file without an extension gets kPluginLibrarySuffix. They are read in file-name order.
#pragma once

#include <string>
#include <vector>

// What the host appends to a "file" without an extension.
constexpr const char kPluginLibrarySuffix[] = "_i486.so";

// Only regular files up to this size are read as entries.
constexpr long kPluginEntryMaxBytes = 64 * 1024;

struct PluginEntry {
    std::string vdf;     // relative to the game directory: "addons/metamod/havlok.vdf"
    std::string alias;   // empty when the block gives none
    std::string file;    // the library as the block names it, with the suffix when it had no extension
    std::string library; // absolute and normalised: what the host opens
    // Why the entry is not loaded, said of its .vdf ("holds no ..."); empty when it can be. A file
    // that cannot be used at all is one entry with its problem. `duplicate`: it names the library
    // of an earlier entry.
    std::string problem;
    bool duplicate = false;
};

// Every entry of <game_dir>/addons/metamod/*.vdf, files in name order and each file's blocks in
// the order written; empty when there is no .vdf. Never blocks on a FIFO or device named *.vdf.
std::vector<PluginEntry> ReadPluginEntries(const std::string &game_dir);
