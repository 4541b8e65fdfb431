// The host's reader of KeyValues text, as in its plug-in entries (addons/metamod/*.vdf): names and
// values are double-quoted or bare words, a block is a name followed by { ... }, and // starts a
// comment to the end of the line. Quoted text runs to the next double quote, without escapes, as
// the host reads these files. The host's own copy: the plug-in brings its parser, the host has
// this one.
#pragma once

#include <string>
#include <vector>

struct KeyValuesNode {
    std::string name;
    bool block = false;
    std::string value;                   // of a key
    std::vector<KeyValuesNode> children; // of a block, in the order written
    int line = 0;                        // where the name stands

    // The first key (not block) of that name in this block, names compared without case; null if none.
    const KeyValuesNode *FindKey(const std::string &key) const;
};

// The top-level blocks of the text, in order. False, with the line and the reason in `why`, when
// the text is not KeyValues: a quote or block left open, a "}" that closes nothing, a name without
// a value, a top-level name without a block, or a NUL byte.
bool ReadKeyValuesText(const std::string &text, std::vector<KeyValuesNode> &roots, std::string &why);

// Names compared as KeyValues compares them: without case (ASCII).
bool SameKeyValuesName(const std::string &a, const std::string &b);
