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

// How deep sections may nest, as KeyValues.h states it.
constexpr int kMaxDepth = 256;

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

// Walks a chain the way the file readers do and checks that the views of it agree.
void Walk(KeyValues *first, int depth) {
    Require(depth <= kMaxDepth, "sections nested deeper than the limit");
    int looked_up = 0;
    for (KeyValues *key = first; key; key = key->GetNextKey()) {
        const char *value = key->GetString(nullptr, nullptr);
        (void)key->GetInt();
        (void)key->GetFloat();
        if (value) {
            Require(key->GetFirstSubKey() == nullptr, "a value with subkeys");
            continue;
        }
        KeyValues *true_sub = key->GetFirstTrueSubKey();
        Require(!true_sub || !true_sub->GetString(nullptr, nullptr), "a true subkey that is a value");
        // Lookups are quadratic over a long chain: a few per section are enough.
        for (KeyValues *sub = key->GetFirstSubKey(); sub && looked_up < 16; sub = sub->GetNextKey()) {
            ++looked_up;
            KeyValues *found = key->FindKey(sub->GetName());
            Require(found && strcasecmp(found->GetName(), sub->GetName()) == 0, "FindKey misses a subkey");
        }
        Walk(key->GetFirstSubKey(), depth + 1);
    }
}

void RequireEmpty(KeyValues *kv) {
    Require(!kv->GetFirstSubKey() && !kv->GetNextKey(), "a failed load left keys behind");
    Require(strcmp(kv->GetName(), "fuzz.txt") == 0, "a failed load renamed the tree");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size); // ends at its first NUL
    for (bool escapes : {true, false}) {
        Tree tree(escapes);
        if (tree.kv->LoadFromBuffer("fuzz.txt", text.c_str()))
            Walk(tree.kv, 1);
        else
            RequireEmpty(tree.kv);
    }
    return 0;
}
