// libFuzzer target for the reader of the plug-in's hand-edited files: any input must read or be
// refused cleanly, and the tree it gives must be consistent. The sanitizers catch crashes,
// over-reads, leaks and undefined behaviour; the checks below catch wrong results.
#include "havlok_kvtext.h"
#include "havlok_kvtree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

void Require(bool condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "kvtree_fuzz: %s\n", what);
        abort();
    }
}

// Walks a chain the way the file readers do and checks that the views of it agree.
void Walk(KVTree *first, int depth) {
    Require(depth <= KVTEXT_MAX_DEPTH, "sections nested deeper than the limit");
    int looked_up = 0;
    for (KVTree *key = first; key; key = key->GetNextKey()) {
        if (key->GetString(nullptr, nullptr)) {
            Require(key->GetFirstSubKey() == nullptr, "a value with subkeys");
            continue;
        }
        KVTree *true_sub = key->GetFirstTrueSubKey();
        Require(!true_sub || !true_sub->GetString(nullptr, nullptr), "a true subkey that is a value");
        // Lookups are quadratic over a long chain: a few per section are enough.
        for (KVTree *sub = key->GetFirstSubKey(); sub && looked_up < 16; sub = sub->GetNextKey()) {
            ++looked_up;
            KVTree *found = key->FindKey(sub->GetName());
            Require(found && strcasecmp(found->GetName(), sub->GetName()) == 0, "FindKey misses a subkey");
        }
        Walk(key->GetFirstSubKey(), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size); // ends at its first NUL
    if (KVTree *tree = KVTree::Read(text.c_str(), "fuzz.txt")) {
        Walk(tree, 1);
        tree->deleteThis();
    }
    return 0;
}
