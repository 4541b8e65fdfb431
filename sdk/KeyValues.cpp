#include "KeyValues.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool EndsBareToken(char c) { return IsBlank(c) || c == '{' || c == '}' || c == '"'; }

// ASCII only: names are compared byte for byte above 0x7F, whatever the locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char *a, const char *b) {
    for (; *a; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
    }
    return *b == '\0';
}

// Sections may nest this deep, the top-level sections counting as depth 1.
constexpr int kMaxDepth = 256;

// Every key name this module has seen, each kept once for the module's lifetime: a key holds its
// name's number. Trees are read on the game thread only.
class KeyNames {
  public:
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

const char kByteOrderMark[] = "\xEF\xBB\xBF";

} // namespace

// Reads one text into a chain of top-level items. Open sections live on a fixed stack rather than
// the call stack, which is what bounds the nesting.
class Parser {
  public:
    Parser(const char *text, size_t length, bool escapes)
        : m_pos(text), m_end(text + length), m_escapes(escapes) {}

    // On success *items is the first top-level item (null for a text without items).
    bool Parse(KeyValues **items);

  private:
    enum class Token { End, Open, Close, Text, Broken };

    struct Level {
        KeyValues *section; // null: the top level
        KeyValues *last;    // the item appended last, so that appending stays constant time
    };

    Token Next(std::string &text);
    void SkipBlanksAndComments();
    Token ReadQuoted(std::string &text);
    void ReadBare(std::string &text);

    const char *m_pos;
    const char *const m_end;
    const bool m_escapes;
};

bool Parser::Parse(KeyValues **items) {
    Level levels[kMaxDepth + 1];
    int depth = 0;
    levels[0] = {nullptr, nullptr};
    KeyValues *first = nullptr;

    auto append = [&](KeyValues *item) {
        Level &level = levels[depth];
        if (level.last)
            level.last->SetNextKey(item);
        else if (level.section)
            level.section->AddSubKey(item); // its first: nothing to walk past
        else
            first = item;
        level.last = item;
    };

    std::string key;
    std::string value;
    for (;;) {
        Token token = Next(key);
        if (token == Token::End) {
            if (depth != 0)
                break; // a section left open
            *items = first;
            return true;
        }
        if (token == Token::Close) {
            if (depth == 0)
                break; // nothing to close
            --depth;
            continue;
        }
        if (token != Token::Text)
            break; // a section without a key, or a missing closing quote

        token = Next(value);
        if (token != Token::Text && token != Token::Open)
            break; // a key without value

        if (token == Token::Open && depth == kMaxDepth)
            break;
        KeyValues *item = new KeyValues(key.c_str());
        append(item);
        if (token == Token::Text) {
            item->SetStringValue(value.c_str());
        } else {
            levels[++depth] = {item, nullptr};
        }
    }
    // Everything read so far hangs off the first item: nothing half-read survives.
    if (first)
        first->deleteThis();
    return false;
}

Parser::Token Parser::Next(std::string &text) {
    text.clear();
    SkipBlanksAndComments();
    if (m_pos == m_end)
        return Token::End;
    switch (*m_pos) {
    case '{':
        ++m_pos;
        return Token::Open;
    case '}':
        ++m_pos;
        return Token::Close;
    case '"':
        return ReadQuoted(text);
    default:
        ReadBare(text);
        return Token::Text;
    }
}

void Parser::SkipBlanksAndComments() {
    while (m_pos < m_end) {
        if (IsBlank(*m_pos)) {
            ++m_pos;
        } else if (*m_pos == '/' && m_end - m_pos >= 2 && m_pos[1] == '/') {
            // A lone carriage return ends a line too, for files saved with old line ends.
            while (m_pos < m_end && *m_pos != '\n' && *m_pos != '\r')
                ++m_pos;
        } else {
            return;
        }
    }
}

Parser::Token Parser::ReadQuoted(std::string &text) {
    ++m_pos; // the opening quote
    while (m_pos < m_end) {
        // Plain runs go in whole: a token may be megabytes long.
        const char *run = m_pos;
        while (m_pos < m_end && *m_pos != '"' && !(*m_pos == '\\' && m_escapes))
            ++m_pos;
        text.append(run, (size_t)(m_pos - run));
        if (m_pos == m_end)
            break;
        char c = *m_pos++;
        if (c == '"')
            return Token::Text;
        if (c == '\\' && m_escapes) {
            if (m_pos == m_end)
                break;
            char escaped = *m_pos++;
            switch (escaped) {
            case 'n':
                c = '\n';
                break;
            case 't':
                c = '\t';
                break;
            case '\\':
            case '"':
                c = escaped;
                break;
            default:
                // Not an escape: kept as written, so that a path like C:\dir survives.
                text += '\\';
                c = escaped;
                break;
            }
        }
        text += c;
    }
    return Token::Broken;
}

void Parser::ReadBare(std::string &text) {
    const char *start = m_pos;
    while (m_pos < m_end && !EndsBareToken(*m_pos))
        ++m_pos;
    text.assign(start, (size_t)(m_pos - start));
}

KeyValues::KeyValues(const char *setName)
    : m_iKeyName(key_names().NumberOf(setName ? setName : "")), m_sValue(nullptr), m_wsValue(nullptr),
      m_pValue(nullptr), m_iDataType(TYPE_NONE), reserved(), m_pPeer(nullptr), m_pSub(nullptr),
      m_pChain(nullptr), m_bHasEscapeSequences(false) {
    memset(reserved, 0, sizeof reserved);
}

KeyValues::~KeyValues() {
    delete[] m_sValue;
    delete[] m_wsValue;
}

const char *KeyValues::GetName() const { return key_names().NameOf(m_iKeyName); }

void KeyValues::SetName(const char *setName) { m_iKeyName = key_names().NumberOf(setName ? setName : ""); }

void KeyValues::UsesEscapeSequences(bool state) { m_bHasEscapeSequences = state; }

void KeyValues::deleteThis() {
    // Seen as a binary tree (left: first subkey, right: next key), each step either rotates the
    // left child up or frees a node without one: linear time, constant stack.
    KeyValues *node = this;
    while (node) {
        if (KeyValues *sub = node->m_pSub) {
            node->m_pSub = sub->m_pPeer;
            sub->m_pPeer = node;
            node = sub;
        } else {
            KeyValues *next = node->m_pPeer;
            delete node;
            node = next;
        }
    }
}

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

void KeyValues::SetStringValue(char const *strValue) {
    char *copy = CopyText(strValue ? strValue : "");
    delete[] m_sValue;
    m_sValue = copy;
    m_iDataType = TYPE_STRING;
}

bool KeyValues::LoadFromBuffer(char const *, const char *pBuffer, IBaseFileSystem *, const char *) {
    Clear();
    if (!pBuffer)
        return false;
    size_t length = strlen(pBuffer);
    const size_t bom_length = sizeof kByteOrderMark - 1;
    if (length >= bom_length && memcmp(pBuffer, kByteOrderMark, bom_length) == 0) {
        pBuffer += bom_length;
        length -= bom_length;
    }

    KeyValues *first = nullptr;
    if (!Parser(pBuffer, length, m_bHasEscapeSequences).Parse(&first))
        return false;
    if (!first)
        return true;
    // This object becomes the first item; the items after it stay its next keys.
    m_iKeyName = first->m_iKeyName;
    std::swap(m_sValue, first->m_sValue);
    m_iDataType = first->m_iDataType;
    m_pSub = first->m_pSub;
    m_pPeer = first->m_pPeer;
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

void KeyValues::RemoveSubKey(KeyValues *subKey) {
    for (KeyValues **link = &m_pSub; *link; link = &(*link)->m_pPeer) {
        if (*link == subKey) {
            *link = subKey->m_pPeer;
            subKey->m_pPeer = nullptr;
            return;
        }
    }
}

KeyValues *KeyValues::GetFirstSubKey() { return m_pSub; }

KeyValues *KeyValues::GetNextKey() { return m_pPeer; }

void KeyValues::SetNextKey(KeyValues *pDat) { m_pPeer = pDat; }

KeyValues *KeyValues::GetFirstTrueSubKey() {
    KeyValues *key = m_pSub;
    while (key && key->m_iDataType != TYPE_NONE)
        key = key->m_pPeer;
    return key;
}

KeyValues *KeyValues::GetNextTrueSubKey() {
    KeyValues *key = m_pPeer;
    while (key && key->m_iDataType != TYPE_NONE)
        key = key->m_pPeer;
    return key;
}

KeyValues *KeyValues::FindKey(const char *keyName, bool bCreate) {
    if (!keyName)
        return this;
    KeyValues *last = nullptr;
    for (KeyValues *key = m_pSub; key; key = key->m_pPeer) {
        if (EqualIgnoringCase(key->GetName(), keyName))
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

const char *KeyValues::GetString(const char *keyName, const char *defaultValue) {
    KeyValues *found = FindKey(keyName);
    return found && found->m_iDataType == TYPE_STRING ? found->m_sValue : defaultValue;
}

int KeyValues::GetInt(const char *keyName, int defaultValue) {
    const char *value = GetString(keyName, nullptr);
    if (!value)
        return defaultValue;
    long number = strtol(value, nullptr, 10);
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return (int)number;
}

float KeyValues::GetFloat(const char *keyName, float defaultValue) {
    const char *value = GetString(keyName, nullptr);
    return value ? strtof(value, nullptr) : defaultValue;
}
