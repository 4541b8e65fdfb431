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
// nested deeper than 256 levels, the top-level sections counting as the first) fails the load and
// leaves the tree empty. Neither parsing nor releasing recurses, so no input can exhaust the stack.
#pragma once

#include <cstddef>

class IBaseFileSystem;

class KeyValues {
  public:
    KeyValues(const char *setName);

    const char *GetName() const;
    void SetName(const char *setName);
    void UsesEscapeSequences(bool state);

    // Replaces the tree with the items of a zero-terminated text. The resource name, file system
    // and path id are accepted for the caller's sake: the format has no includes, so nothing else
    // is ever opened.
    bool LoadFromBuffer(char const *resourceName, const char *pBuffer, IBaseFileSystem *pFileSystem = NULL,
                        const char *pPathID = NULL);

    // The first direct subkey named keyName, compared ignoring ASCII case; made as an empty
    // section at the end when missing and bCreate is set, else null. A null name means this key.
    KeyValues *FindKey(const char *keyName, bool bCreate = false);

    // Appends a key that belongs to no other tree.
    void AddSubKey(KeyValues *pSubkey);
    // Unhooks a direct subkey, without releasing it.
    void RemoveSubKey(KeyValues *subKey);

    KeyValues *GetFirstSubKey();
    KeyValues *GetNextKey();
    void SetNextKey(KeyValues *pDat);
    // The same, passing over plain values: only sections.
    KeyValues *GetFirstTrueSubKey();
    KeyValues *GetNextTrueSubKey();

    // The value of the subkey keyName (null: of this key). A missing key or a section gives the
    // default. The number is read in base 10 (leading blanks and a sign allowed, reading stops at
    // the first non-digit, no digits give 0, out-of-range values are clamped).
    int GetInt(const char *keyName = NULL, int defaultValue = 0);
    float GetFloat(const char *keyName = NULL, float defaultValue = 0.0f);
    const char *GetString(const char *keyName = NULL, const char *defaultValue = "");

    // Empties this tree, keeping its name: its value, its subkeys and the keys after it.
    void Clear(void);

    enum types_t {
        TYPE_NONE = 0, // a section
        TYPE_STRING,
        TYPE_INT,
        TYPE_FLOAT,
        TYPE_PTR,
        TYPE_WSTRING,
        TYPE_COLOR,
        TYPE_UINT64,
        TYPE_NUMTYPES,
    };

    // Releases this tree: the object, everything below it and the keys that follow it. Only for a
    // tree created with new by its user, never for a key found inside one.
    void deleteThis();

    // A plain value (TYPE_STRING) in place of whatever the key held.
    void SetStringValue(char const *strValue);

  private:
    KeyValues(KeyValues &) = delete;
    KeyValues &operator=(KeyValues &src) = delete;
    ~KeyValues();

    int m_iKeyName; // the name's number in this module's table of key names
    char *m_sValue;
    wchar_t *m_wsValue;
    union {
        int m_iValue;
        float m_flValue;
        void *m_pValue;
        unsigned char m_Color[4];
    };
    char m_iDataType;
    char reserved[5];
    KeyValues *m_pPeer;
    KeyValues *m_pSub;
    KeyValues *m_pChain;
    char m_bHasEscapeSequences;
};
