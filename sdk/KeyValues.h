// KeyValues: a tree read from the hand-edited text files of the configuration folder.
//
// Format: a file is a sequence of items, each a key followed by either a value or a braced section
// of further items. Keys and values are tokens, quoted ("...", may span lines) or bare (up to a
// blank, a brace or a double quote). A "{" or "}" inside quotes is text. "//" where a token could
// start comments out the rest of the line; inside a bare token it is text, so that a bare
// http://host/ keeps its slashes. With escape sequences on, quoted tokens translate \n \t \\ and
// \"; any other backslash stays as written. A leading UTF-8 byte-order mark is skipped.
//
// After a load the object itself is the file's first item (its name is that item's key) and the
// file's further top-level items follow it as its next keys, so a walk over the top-level
// sections starts at the tree and goes on with GetNextTrueSubKey. A file with no items (blank or
// comments only) loads as an empty tree.
//
// Anything ill-formed (unbalanced braces, a key without value, a missing closing quote, sections
// nested deeper than kMaxDepth) fails the load and leaves the tree empty. Neither parsing nor
// releasing recurses, so no input can exhaust the stack.
#pragma once

#include <cstddef>
#include <string>

class IFileSystem;

class KeyValues {
  public:
    // Sections may nest this deep, the top-level sections counting as depth 1.
    static constexpr int kMaxDepth = 256;

    explicit KeyValues(const char *name);
    KeyValues(const KeyValues &) = delete;
    KeyValues &operator=(const KeyValues &) = delete;

    // Releases this tree: the object, everything below it and the top-level items that follow it.
    // Only for a tree created with new by its user, never for a key found inside one.
    void deleteThis();

    void UsesEscapeSequences(bool state) { m_escapes = state; }

    // Replaces the tree with the items of a zero-terminated text; the text ends at its first NUL.
    // The resource name, file system and path id are accepted for the caller's sake: the format
    // has no includes, so nothing else is ever opened.
    bool LoadFromBuffer(const char *resource_name, const char *buffer, IFileSystem *fs = nullptr,
                        const char *path_id = nullptr);
    // The same for exactly `length` bytes, read no further. A NUL byte among them fails the load:
    // no text file holds one, so it is a damaged or non-UTF-8 file.
    bool LoadFromBuffer(const char *resource_name, const char *buffer, size_t length,
                        IFileSystem *fs = nullptr, const char *path_id = nullptr);

    const char *GetName() const { return m_name.c_str(); }

    KeyValues *GetFirstSubKey() const { return m_sub; }
    KeyValues *GetNextKey() const { return m_next; }
    // The same, passing over plain values: only sections.
    KeyValues *GetFirstTrueSubKey() const;
    KeyValues *GetNextTrueSubKey() const;

    // The first direct subkey named `name`, compared ignoring ASCII case; null if none.
    // A null name means this key itself.
    KeyValues *FindKey(const char *name) const;

    // The value of the subkey `key` (null: of this key). A missing key or a section gives the default.
    const char *GetString(const char *key = nullptr, const char *default_value = "") const;
    // The value read as a base-10 number (leading blanks and a sign allowed, reading stops at the
    // first non-digit, no digits give 0, out-of-range values are clamped).
    int GetInt(const char *key = nullptr, int default_value = 0) const;
    float GetFloat(const char *key = nullptr, float default_value = 0.0f) const;

  private:
    class Parser;

    ~KeyValues() = default;

    // Releases `head`, everything below it and every key that follows it, without recursion.
    static void ReleaseChain(KeyValues *head);
    // Empties this tree, keeping its name.
    void Clear();
    // A plain value of a found key, or null for a section or a missing key.
    const char *FindValue(const char *key) const;

    std::string m_name;
    std::string m_value;
    bool m_is_section = true; // braces, no value; a fresh tree is an empty section
    bool m_escapes = false;
    KeyValues *m_sub = nullptr;
    KeyValues *m_next = nullptr;
};
