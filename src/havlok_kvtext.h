// The text format of the hand-edited files of the configuration folder, read into a chain of items.
//
// Format: a file is a sequence of items, each a key followed by either a value or a braced section
// of further items. Keys and values are tokens, quoted ("...", may span lines) or bare (up to a
// blank, a brace or a double quote). A "{" or "}" inside quotes is text. "//" where a token could
// start comments out the rest of the line; inside a bare token it is text, so that a bare
// http://host/ keeps its slashes. With escape sequences on, quoted tokens translate \n \t \\ and
// \"; any other backslash stays as written. A leading UTF-8 byte-order mark is skipped. Values are
// kept exactly as written, whatever they look like, and tokens have no length limit.
//
// Keys are looked up ignoring ASCII case (KVTextNamesEqual).
//
// Anything ill-formed (unbalanced braces, a key without value, a missing closing quote, sections
// nested deeper than KVTEXT_MAX_DEPTH levels, the top-level sections counting as the first) fails
// the read and leaves nothing behind. Open sections live on a fixed stack rather than the call
// stack, so no input can exhaust the stack.
//
// The reader is a template over the node type it builds, so that the plug-in's own tree and the
// simulator's stand-in for the platform's tree read alike. A Node offers: Node(const char *name),
// SetStringValue(const char *), SetNextKey(Node *), AddSubKey(Node *) and deleteThis() releasing
// the node, everything below it and the keys after it (ReleaseKVNodes does that on a constant
// stack).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

constexpr int KVTEXT_MAX_DEPTH = 256;

// ASCII only: names are compared byte for byte above 0x7F, whatever the locale.
inline bool KVTextNamesEqual(const char *a, const char *b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; };
    for (; *a; ++a, ++b) {
        if (lower(*a) != lower(*b))
            return false;
    }
    return *b == '\0';
}

namespace kvtext_detail {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline bool EndsBareToken(char c) { return IsBlank(c) || c == '{' || c == '}' || c == '"'; }

enum class Token { End, Open, Close, Text, Broken };

class Tokenizer {
  public:
    Tokenizer(const char *text, size_t length, bool escapes)
        : m_pos(text), m_end(text + length), m_escapes(escapes) {
        static const char kByteOrderMark[] = "\xEF\xBB\xBF";
        const size_t bom_length = sizeof kByteOrderMark - 1;
        if (length >= bom_length && memcmp(text, kByteOrderMark, bom_length) == 0)
            m_pos += bom_length;
    }

    Token Next(std::string &text) {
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

  private:
    void SkipBlanksAndComments() {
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

    Token ReadQuoted(std::string &text) {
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
            if (m_pos == m_end)
                break; // a backslash as the last byte: the quote is never closed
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
            text += c;
        }
        return Token::Broken;
    }

    void ReadBare(std::string &text) {
        const char *start = m_pos;
        while (m_pos < m_end && !EndsBareToken(*m_pos))
            ++m_pos;
        text.assign(start, (size_t)(m_pos - start));
    }

    const char *m_pos;
    const char *const m_end;
    const bool m_escapes;
};

} // namespace kvtext_detail

// Reads length bytes of text. On success *items is the first top-level item (null for a text
// without items) and the caller releases it; on failure it is null and nothing is left allocated.
template <typename Node> bool ReadKVText(const char *text, size_t length, bool escapes, Node **items) {
    using kvtext_detail::Token;
    struct Level {
        Node *section; // null: the top level
        Node *last;    // the item appended last, so that appending stays constant time
    };
    Level levels[KVTEXT_MAX_DEPTH + 1];
    int depth = 0;
    levels[0] = {nullptr, nullptr};
    Node *first = nullptr;
    *items = nullptr;

    auto append = [&](Node *item) {
        Level &level = levels[depth];
        if (level.last)
            level.last->SetNextKey(item);
        else if (level.section)
            level.section->AddSubKey(item); // its first: nothing to walk past
        else
            first = item;
        level.last = item;
    };

    kvtext_detail::Tokenizer tokens(text, length, escapes);
    std::string key;
    std::string value;
    for (;;) {
        Token token = tokens.Next(key);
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

        token = tokens.Next(value);
        if (token != Token::Text && token != Token::Open)
            break; // a key without value

        if (token == Token::Open && depth == KVTEXT_MAX_DEPTH)
            break;
        Node *item = new Node(key.c_str());
        append(item);
        if (token == Token::Text)
            item->SetStringValue(value.c_str());
        else
            levels[++depth] = {item, nullptr};
    }
    // Everything read so far hangs off the first item: nothing half-read survives.
    if (first)
        first->deleteThis();
    return false;
}

// Releases node, everything below it and the keys after it, given where a node keeps its first
// subkey and its next key, and how one is freed. Seen as a binary tree (left: first subkey, right:
// next key), each step either rotates the left child up or frees a node without one: linear time,
// constant stack, however deep the tree.
template <typename Node, typename Free>
void ReleaseKVNodes(Node *node, Node *Node::*sub, Node *Node::*next, Free free) {
    while (node) {
        if (Node *first = node->*sub) {
            node->*sub = first->*next;
            first->*next = node;
            node = first;
        } else {
            Node *after = node->*next;
            free(node);
            node = after;
        }
    }
}
