// A tree read from one of the hand-edited text files of the configuration folder (the format is in
// havlok_kvtext.h), with the lookups the file readers do.
//
// A read gives the file's first item; the file's further top-level items follow it as its next
// keys, so a walk over the top-level sections starts at the tree and goes on with
// GetNextTrueSubKey. A file with no items reads as an empty section under the name given for it.
#pragma once

#include <cstddef>
#include <string>

class KVTree {
  public:
    // Reads a zero-terminated text with escape sequences on; null when it is ill-formed. The
    // caller releases the tree with deleteThis.
    static KVTree *Read(const char *text, const char *empty_name);

    const char *GetName() const { return m_name.c_str(); }

    // The first direct subkey named keyName, compared ignoring ASCII case, else null. A null name
    // means this key.
    KVTree *FindKey(const char *keyName);

    KVTree *GetFirstSubKey() { return m_sub; }
    KVTree *GetNextKey() { return m_next; }
    // The same, passing over plain values: only sections.
    KVTree *GetFirstTrueSubKey();
    KVTree *GetNextTrueSubKey();

    // The value of the subkey keyName (null: of this key), as written. A missing key or a section
    // gives the default.
    const char *GetString(const char *keyName = nullptr, const char *defaultValue = "");

    // Releases this tree: the object, everything below it and the keys that follow it. Only for a
    // tree Read returned, never for a key found inside one.
    void deleteThis();

  private:
    template <typename Node> friend bool ReadKVText(const char *, size_t, bool, Node **);

    explicit KVTree(const char *name) : m_name(name) {}
    ~KVTree() = default;
    KVTree(const KVTree &) = delete;
    KVTree &operator=(const KVTree &) = delete;

    void SetStringValue(const char *value);
    void SetNextKey(KVTree *next) { m_next = next; }
    void AddSubKey(KVTree *sub);

    std::string m_name;
    std::string m_value;
    bool m_is_section = true;
    KVTree *m_next = nullptr;
    KVTree *m_sub = nullptr;
};
