#include "KeyValues.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool EndsBareToken(char c) { return IsBlank(c) || c == '{' || c == '}' || c == '"'; }

// ASCII only: names are compared byte for byte above 0x7F, whatever the locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == '\0' || LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return b[i] == '\0';
}

const char kByteOrderMark[] = "\xEF\xBB\xBF";

} // namespace

// Reads one text into a chain of top-level items. Open sections live on a fixed stack rather than
// the call stack, which is what bounds the nesting.
class KeyValues::Parser {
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

bool KeyValues::Parser::Parse(KeyValues **items) {
    Level levels[kMaxDepth + 1];
    int depth = 0;
    levels[0] = {nullptr, nullptr};
    KeyValues *first = nullptr;

    auto append = [&](KeyValues *item) {
        Level &level = levels[depth];
        if (level.last)
            level.last->m_next = item;
        else if (level.section)
            level.section->m_sub = item;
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
        KeyValues *item = new KeyValues(nullptr);
        item->m_name.swap(key);
        append(item);
        if (token == Token::Text) {
            item->m_value.swap(value);
            item->m_is_section = false;
        } else {
            levels[++depth] = {item, nullptr};
        }
    }
    // Everything read so far hangs off the first item: nothing half-read survives.
    ReleaseChain(first);
    return false;
}

KeyValues::Parser::Token KeyValues::Parser::Next(std::string &text) {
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

void KeyValues::Parser::SkipBlanksAndComments() {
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

KeyValues::Parser::Token KeyValues::Parser::ReadQuoted(std::string &text) {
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

void KeyValues::Parser::ReadBare(std::string &text) {
    const char *start = m_pos;
    while (m_pos < m_end && !EndsBareToken(*m_pos))
        ++m_pos;
    text.assign(start, (size_t)(m_pos - start));
}

KeyValues::KeyValues(const char *name) : m_name(name ? name : "") {}

void KeyValues::deleteThis() { ReleaseChain(this); }

void KeyValues::ReleaseChain(KeyValues *head) {
    // Seen as a binary tree (left: first subkey, right: next key), each step either rotates the
    // left child up or frees a node without one: linear time, constant stack.
    KeyValues *node = head;
    while (node) {
        if (KeyValues *sub = node->m_sub) {
            node->m_sub = sub->m_next;
            sub->m_next = node;
            node = sub;
        } else {
            KeyValues *next = node->m_next;
            delete node;
            node = next;
        }
    }
}

void KeyValues::Clear() {
    ReleaseChain(m_sub);
    ReleaseChain(m_next);
    m_sub = nullptr;
    m_next = nullptr;
    m_value.clear();
    m_is_section = true;
}

bool KeyValues::LoadFromBuffer(const char *resource_name, const char *buffer, IFileSystem *fs,
                               const char *path_id) {
    if (!buffer) {
        Clear();
        return false;
    }
    return LoadFromBuffer(resource_name, buffer, strlen(buffer), fs, path_id);
}

bool KeyValues::LoadFromBuffer(const char *resource_name, const char *buffer, size_t length, IFileSystem *fs,
                               const char *path_id) {
    (void)resource_name;
    (void)fs;
    (void)path_id;
    Clear();
    if (!buffer || memchr(buffer, '\0', length))
        return false;
    const size_t bom_length = sizeof kByteOrderMark - 1;
    if (length >= bom_length && memcmp(buffer, kByteOrderMark, bom_length) == 0) {
        buffer += bom_length;
        length -= bom_length;
    }

    KeyValues *first = nullptr;
    if (!Parser(buffer, length, m_escapes).Parse(&first))
        return false;
    if (!first)
        return true;
    // This object becomes the first item; the items after it stay its next keys.
    m_name.swap(first->m_name);
    m_value.swap(first->m_value);
    m_is_section = first->m_is_section;
    m_sub = first->m_sub;
    m_next = first->m_next;
    first->m_sub = nullptr;
    first->m_next = nullptr;
    delete first;
    return true;
}

KeyValues *KeyValues::GetFirstTrueSubKey() const {
    KeyValues *key = m_sub;
    while (key && !key->m_is_section)
        key = key->m_next;
    return key;
}

KeyValues *KeyValues::GetNextTrueSubKey() const {
    KeyValues *key = m_next;
    while (key && !key->m_is_section)
        key = key->m_next;
    return key;
}

KeyValues *KeyValues::FindKey(const char *name) const {
    if (!name)
        return const_cast<KeyValues *>(this);
    for (KeyValues *key = m_sub; key; key = key->m_next) {
        if (EqualIgnoringCase(key->m_name, name))
            return key;
    }
    return nullptr;
}

const char *KeyValues::FindValue(const char *key) const {
    const KeyValues *found = FindKey(key);
    return (found && !found->m_is_section) ? found->m_value.c_str() : nullptr;
}

const char *KeyValues::GetString(const char *key, const char *default_value) const {
    const char *value = FindValue(key);
    return value ? value : default_value;
}

int KeyValues::GetInt(const char *key, int default_value) const {
    const char *value = FindValue(key);
    if (!value)
        return default_value;
    long number = strtol(value, nullptr, 10);
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return (int)number;
}

float KeyValues::GetFloat(const char *key, float default_value) const {
    const char *value = FindValue(key);
    return value ? strtof(value, nullptr) : default_value;
}
