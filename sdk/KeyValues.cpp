/*
 * Keeps a tree of named text values, read from a buffer or built key by key. A node links to its
 * first child through m_pSub and to its next sibling through m_pPeer, and lookups walk those
 * links. Names live in one table shared by all nodes, which hold only a number. Deleting a node
 * frees its own text, while deleteThis also hands its links over for release.
 */
#include "KeyValues.h"

#include "../src/havlok_kvtext.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Every key name this module has seen, each kept once for the module's lifetime: a key holds its
// name's number. Trees are read on the game thread only.
class KeyNames {
  public:
    // A new name gets the next index: the first is 0, the second 1. Matching here is exact, so
    // FindKey compares texts, not numbers.
    int NumberOf(const char *name) {
        auto found = m_numbers.find(name);
        if (found != m_numbers.end())
            return found->second;
        m_names.emplace_back(new std::string(name));
        int number = (int)m_names.size() - 1;
        m_numbers.emplace(*m_names.back(), number);
        return number;
    }
    const char *NameOf(int number) { return m_names[(size_t)number]->c_str(); }

  private:
    std::vector<std::unique_ptr<std::string>> m_names; // each text stays where it is
    std::unordered_map<std::string, int> m_numbers;
};

// Released with the module, after the trees it read.
KeyNames &key_names() {
    static KeyNames names;
    return names;
}

char *CopyText(const char *text) {
    size_t length = strlen(text) + 1;
    char *copy = new char[length];
    memcpy(copy, text, length);
    return copy;
}

} // namespace

KeyValues::KeyValues(const char *setName)
    : m_iKeyName(key_names().NumberOf(setName ? setName : "")), m_sValue(nullptr), m_wsValue(nullptr),
      m_pValue(nullptr), m_iDataType(TYPE_NONE), reserved(), m_pPeer(nullptr), m_pSub(nullptr),
      m_pChain(nullptr), m_bHasEscapeSequences(false) {
    memset(reserved, 0, sizeof reserved);
}

// Children and siblings are not touched here; use deleteThis to release them too.
KeyValues::~KeyValues() {
    delete[] m_sValue;
    delete[] m_wsValue;
}

const char *KeyValues::GetName() const { return key_names().NameOf(m_iKeyName); }

void KeyValues::UsesEscapeSequences(bool state) { m_bHasEscapeSequences = state; }

void KeyValues::deleteThis() {
    ReleaseKVNodes(this, &KeyValues::m_pSub, &KeyValues::m_pPeer, [](KeyValues *node) { delete node; });
}

// Drops the following siblings as well as the children, but keeps the name and m_pChain.
void KeyValues::Clear(void) {
    if (m_pSub)
        m_pSub->deleteThis();
    if (m_pPeer)
        m_pPeer->deleteThis();
    m_pSub = nullptr;
    m_pPeer = nullptr;
    delete[] m_sValue;
    m_sValue = nullptr;
    m_iDataType = TYPE_NONE;
}

// The copy is made before the old text is freed, so strValue may point into this node's own value.
void KeyValues::SetStringValue(char const *strValue) {
    char *copy = CopyText(strValue ? strValue : "");
    delete[] m_sValue;
    m_sValue = copy;
    m_iDataType = TYPE_STRING;
}

// The old content is gone even when this returns false. Text without items succeeds and leaves the
// node empty under its old name.
bool KeyValues::LoadFromBuffer(char const *, const char *pBuffer, IBaseFileSystem *, const char *) {
    Clear();
    if (!pBuffer)
        return false;
    KeyValues *first = nullptr;
    if (!ReadKVText(pBuffer, strlen(pBuffer), m_bHasEscapeSequences != 0, &first))
        return false;
    if (!first)
        return true;
    // This object becomes the first item; the items after it stay its next keys.
    m_iKeyName = first->m_iKeyName;
    std::swap(m_sValue, first->m_sValue);
    m_iDataType = first->m_iDataType;
    m_pSub = first->m_pSub;
    m_pPeer = first->m_pPeer;
    // Detached first, or deleteThis would be handed the nodes just taken over.
    first->m_pSub = nullptr;
    first->m_pPeer = nullptr;
    first->deleteThis();
    return true;
}

void KeyValues::AddSubKey(KeyValues *pSubkey) {
    if (!m_pSub) {
        m_pSub = pSubkey;
        return;
    }
    KeyValues *last = m_pSub;
    while (last->m_pPeer)
        last = last->m_pPeer;
    last->m_pPeer = pSubkey;
}

KeyValues *KeyValues::GetFirstSubKey() { return m_pSub; }

KeyValues *KeyValues::GetNextKey() { return m_pPeer; }

void KeyValues::SetNextKey(KeyValues *pDat) { m_pPeer = pDat; }

// Skips siblings that hold a value, even an empty text: after two strings and a section, it
// returns the section.
KeyValues *KeyValues::GetNextTrueSubKey() {
    KeyValues *key = m_pPeer;
    while (key && key->m_iDataType != TYPE_NONE)
        key = key->m_pPeer;
    return key;
}

// Searches direct children only, and the first of duplicates wins. With bCreate, a missing key is
// appended here without asking m_pChain.
KeyValues *KeyValues::FindKey(const char *keyName, bool bCreate) {
    if (!keyName)
        return this;
    KeyValues *last = nullptr;
    for (KeyValues *key = m_pSub; key; key = key->m_pPeer) {
        if (KVTextNamesEqual(key->GetName(), keyName))
            return key;
        last = key;
    }
    if (!bCreate)
        return m_pChain ? m_pChain->FindKey(keyName) : nullptr; // a tree this one falls back on
    KeyValues *made = new KeyValues(keyName);
    if (last)
        last->m_pPeer = made;
    else
        m_pSub = made;
    return made;
}

// A null keyName reads this node's own value. The text returned still belongs to the node.
const char *KeyValues::GetString(const char *keyName, const char *defaultValue) {
    KeyValues *found = FindKey(keyName);
    return found && found->m_iDataType == TYPE_STRING ? found->m_sValue : defaultValue;
}
