// KeyValues: the platform's tree of keys read from text. The simulator's libraries stand in for the
// platform's with this one, which reads the text format of havlok_kvtext.h (the plug-in's own
// reader, so both read alike) and offers what is used of it here.
//
// After a load the object itself is the text's first item (its name is that item's key) and the
// text's further top-level items follow it as its next keys, so a walk over the top-level
// sections starts at the tree and goes on with GetNextTrueSubKey. A text with no items loads as an
// empty tree; an ill-formed one fails the load and leaves the tree empty.
#pragma once

#include <cstddef>

#include "engine_generation.h"

class IBaseFileSystem;

class KeyValues {
  public:
    KeyValues(const char *setName);

    const char *GetName() const;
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

    KeyValues *GetFirstSubKey();
    KeyValues *GetNextKey();
    void SetNextKey(KeyValues *pDat);
    // The same, passing over plain values: only sections.
    KeyValues *GetNextTrueSubKey();

    // The value of the subkey keyName (null: of this key). A missing key or a section gives the
    // default.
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
#if HAVLOK_ENGINE_CSS
    char m_bHasEscapeSequences;
    char m_bEvaluateConditionals;
    char unused[1];
#else
    char reserved[5];
#endif
    KeyValues *m_pPeer;
    KeyValues *m_pSub;
    KeyValues *m_pChain;
#if !HAVLOK_ENGINE_CSS
    char m_bHasEscapeSequences;
#endif
};
