/*
 * Builds a tree from text through ReadKVText, which links nodes by SetNextKey and AddSubKey, and
 * answers lookups by walking the m_next chains. A node counts as a section until SetStringValue
 * gives it a value. The whole tree is released at once, starting from its first item.
 */
#include "havlok_kvtree.h"

#include <cstring>

#include "havlok_kvtext.h"

KVTree *KVTree::Read(const char *text, const char *empty_name) {
    if (!text)
        return nullptr;
    KVTree *first = nullptr;
    if (!ReadKVText(text, strlen(text), true, &first))
        return nullptr;
    return first ? first : new KVTree(empty_name ? empty_name : "");
}

void KVTree::deleteThis() {
    // Frees this object too, so nothing may touch it afterwards.
    ReleaseKVNodes(this, &KVTree::m_sub, &KVTree::m_next, [](KVTree *node) { delete node; });
}

void KVTree::SetStringValue(const char *value) {
    m_value = value;
    m_is_section = false;
}

void KVTree::AddSubKey(KVTree *sub) {
    KVTree **link = &m_sub;
    while (*link)
        link = &(*link)->m_next;
    *link = sub;
}

KVTree *KVTree::GetFirstTrueSubKey() {
    KVTree *key = m_sub;
    while (key && !key->m_is_section)
        key = key->m_next;
    return key;
}

KVTree *KVTree::GetNextTrueSubKey() {
    KVTree *key = m_next;
    while (key && !key->m_is_section)
        key = key->m_next;
    return key;
}

KVTree *KVTree::FindKey(const char *keyName) {
    if (!keyName)
        return this;
    for (KVTree *key = m_sub; key; key = key->m_next) {
        if (KVTextNamesEqual(key->GetName(), keyName))
            return key;
    }
    return nullptr;
}

const char *KVTree::GetString(const char *keyName, const char *defaultValue) {
    KVTree *found = FindKey(keyName);
    // A key holding an empty text returns that text, not the default.
    return found && !found->m_is_section ? found->m_value.c_str() : defaultValue;
}
