// libFuzzer target for the KeyValues parser: any input must load or fail cleanly, and the tree
// it leaves must be consistent. The sanitizers catch crashes, over-reads, leaks and undefined
// behaviour; the checks below catch wrong results.
#include "KeyValues.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

void Require(bool condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "keyvalues_fuzz: %s\n", what);
        abort();
    }
}

struct Tree {
    explicit Tree(bool escapes) : kv(new KeyValues("fuzz.txt")) { kv->UsesEscapeSequences(escapes); }
    ~Tree() { kv->deleteThis(); }
    KeyValues *kv;
};

// An unambiguous picture of a chain of keys, for comparing two loads.
void Describe(const KeyValues *key, std::string &out) {
    for (; key; key = key->GetNextKey()) {
        const std::string name = key->GetName();
        out += std::to_string(name.size()) + ':' + name;
        if (const char *value = key->GetString(nullptr, nullptr)) {
            out += '=' + std::to_string(strlen(value)) + ':' + value;
        } else {
            out += '{';
            Describe(key->GetFirstSubKey(), out);
            out += '}';
        }
    }
}

// Walks a chain the way the file readers do and checks that the views of it agree.
void Walk(const KeyValues *first, int depth) {
    Require(depth <= KeyValues::kMaxDepth, "sections nested deeper than the limit");
    int looked_up = 0;
    for (const KeyValues *key = first; key; key = key->GetNextKey()) {
        const char *value = key->GetString(nullptr, nullptr);
        (void)key->GetInt();
        (void)key->GetFloat();
        if (value) {
            Require(key->GetFirstSubKey() == nullptr, "a value with subkeys");
            continue;
        }
        const KeyValues *true_sub = key->GetFirstTrueSubKey();
        Require(!true_sub || !true_sub->GetString(nullptr, nullptr), "a true subkey that is a value");
        // Lookups are quadratic over a long chain: a few per section are enough.
        for (const KeyValues *sub = key->GetFirstSubKey(); sub && looked_up < 16; sub = sub->GetNextKey()) {
            ++looked_up;
            const KeyValues *found = key->FindKey(sub->GetName());
            Require(found && strcasecmp(found->GetName(), sub->GetName()) == 0, "FindKey misses a subkey");
        }
        Walk(key->GetFirstSubKey(), depth + 1);
    }
}

void RequireEmpty(const KeyValues *kv) {
    Require(!kv->GetFirstSubKey() && !kv->GetNextKey(), "a failed load left keys behind");
    Require(strcmp(kv->GetName(), "fuzz.txt") == 0, "a failed load renamed the tree");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy without a terminator, so that any read past the length is caught.
    char *bytes = static_cast<char *>(malloc(size ? size : 1));
    if (size)
        memcpy(bytes, data, size);
    const bool has_nul = memchr(bytes, '\0', size) != nullptr;

    std::string by_length, by_terminator;
    {
        Tree tree(true);
        bool loaded = tree.kv->LoadFromBuffer("fuzz.txt", bytes, size);
        Require(!(loaded && has_nul), "a text with a NUL byte loaded");
        if (loaded) {
            Walk(tree.kv, 1);
            Describe(tree.kv, by_length);
        } else {
            RequireEmpty(tree.kv);
        }
    }
    {
        const std::string text(bytes, size); // ends at its first NUL for the zero-terminated load
        Tree tree(true);
        bool loaded = tree.kv->LoadFromBuffer("fuzz.txt", text.c_str());
        if (loaded) {
            Walk(tree.kv, 1);
            Describe(tree.kv, by_terminator);
        } else {
            RequireEmpty(tree.kv);
        }
        if (!has_nul)
            Require(by_length == by_terminator, "the two loads of one text disagree");
    }
    {
        Tree tree(false);
        if (tree.kv->LoadFromBuffer("fuzz.txt", bytes, size))
            Walk(tree.kv, 1);
        else
            RequireEmpty(tree.kv);
    }
    free(bytes);
    return 0;
}
