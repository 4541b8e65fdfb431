/*
 * Parses text made of named blocks, which hold name and value pairs and further blocks, into a
 * tree of KeyValuesNode. The Tokenizer cuts the text into words and braces and counts lines;
 * ReadKeyValuesText reads the top level and ReadBlock the inside of each block, calling itself for
 * nested ones. The first error stops everything: each level returns false and leaves the message,
 * with its line number, in why.
 */
#include "keyvalues_text.h"

#include <cctype>

namespace {

// The line is where the token starts, even when a quoted text runs over several lines.
struct Token {
    enum Kind { Text, Open, Close, End } kind;
    std::string text;
    int line;
};

class Tokenizer {
  public:
    explicit Tokenizer(const std::string &text) : m_text(text) {
        // A byte-order mark from an editor is not part of the first name.
        if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            m_at = 3;
    }

    // False, with `why`, on text that cannot be a token.
    bool Next(Token &token, std::string &why) {
        SkipBlanksAndComments();
        token.line = m_line;
        token.text.clear();
        if (m_at >= m_text.size()) {
            token.kind = Token::End;
            return true;
        }
        char c = m_text[m_at];
        if (c == '\0') {
            why = Where() + "a NUL byte";
            return false;
        }
        if (c == '{' || c == '}') {
            token.kind = c == '{' ? Token::Open : Token::Close;
            ++m_at;
            return true;
        }
        token.kind = Token::Text;
        if (c == '"') {
            // There are no escapes: the next quote ends the text, even after a backslash. Braces,
            // line breaks and // inside the quotes are plain text, and "" gives an empty token.
            size_t close = m_text.find('"', m_at + 1);
            if (close == std::string::npos) {
                why = Where() + "a quoted text is not closed";
                return false;
            }
            token.text = m_text.substr(m_at + 1, close - m_at - 1);
            if (token.text.find('\0') != std::string::npos) {
                why = Where() + "a NUL byte";
                return false;
            }
            // Adds 1 for each line break inside the quotes, so that later messages name the right
            // line. An unclosed quote returned earlier, so its message names the line of the
            // opening quote.
            for (char inside : token.text)
                m_line += inside == '\n';
            m_at = close + 1;
            return true;
        }
        // A bare word runs to the next separator. Comments are looked for only between tokens, so
        // a//b is one word, while a //b is the word a and a comment.
        size_t start = m_at;
        while (m_at < m_text.size() && !Separates(m_text[m_at]))
            ++m_at;
        token.text = m_text.substr(start, m_at - start);
        return true;
    }

    std::string Where() const { return "line " + std::to_string(m_line) + ": "; }

  private:
    static bool Separates(char c) {
        // The cast is required because isspace is undefined for negative values other than EOF,
        // which bytes above 0x7F can be. A NUL ends the word so that the next call can report it.
        return c == '"' || c == '{' || c == '}' || c == '\0' || isspace((unsigned char)c);
    }

    void SkipBlanksAndComments() {
        while (m_at < m_text.size()) {
            char c = m_text[m_at];
            if (c == '\n') {
                ++m_line;
                ++m_at;
            } else if (isspace((unsigned char)c)) {
                ++m_at;
            } else if (m_text.compare(m_at, 2, "//") == 0) {
                // Stops at the line break and not after it, so that the branch above counts the
                // line.
                size_t end = m_text.find('\n', m_at);
                m_at = end == std::string::npos ? m_text.size() : end;
            } else {
                return;
            }
        }
    }

    // Only a reference: the text must outlive the tokenizer.
    const std::string &m_text;
    size_t m_at = 0;
    int m_line = 1;
};

std::string Quote(const std::string &text) { return "\"" + text + "\""; }

// The rest of a block whose "{" has been read, up to and with its "}".
bool ReadBlock(Tokenizer &tokens, KeyValuesNode &block, std::string &why) {
    Token token;
    while (true) {
        if (!tokens.Next(token, why))
            return false;
        switch (token.kind) {
        case Token::Close:
            return true;
        case Token::End:
            why = tokens.Where() + "the block " + Quote(block.name) + " of line " +
                  std::to_string(block.line) + " is not closed";
            return false;
        case Token::Open:
            why = tokens.Where() + "a \"{\" without a name";
            return false;
        case Token::Text:
            break;
        }
        // A name is followed by a value or a block. In "b" "1" "c" { } the first child has the
        // value 1, and the second is a block without children.
        KeyValuesNode child;
        child.name = token.text;
        child.line = token.line;
        Token value;
        if (!tokens.Next(value, why))
            return false;
        if (value.kind == Token::Open) {
            child.block = true;
            // Each level of nesting is one more call, which returns once it has read its own
            // closing brace.
            if (!ReadBlock(tokens, child, why))
                return false;
        } else if (value.kind == Token::Text) {
            child.value = value.text;
        } else {
            // A closing brace or the end of the text came where the value belongs. The message
            // gives the line of the name, not the line where reading stopped.
            why = "line " + std::to_string(child.line) + ": " + Quote(child.name) + " has no value";
            return false;
        }
        // Children keep the order of the text, and repeated names stay as separate entries.
        block.children.push_back(std::move(child));
    }
}

} // namespace

// Ignores case byte by byte through tolower, so the result for bytes above 0x7F depends on the C
// locale.
bool SameKeyValuesName(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return false;
    }
    return true;
}

// Returns the first match and skips blocks of the same name. The pointer leads into children, so
// changing that vector can invalidate it.
const KeyValuesNode *KeyValuesNode::FindKey(const std::string &key) const {
    for (const KeyValuesNode &child : children) {
        if (!child.block && SameKeyValuesName(child.name, key))
            return &child;
    }
    return nullptr;
}

// Empty text, or text with only comments, succeeds with no roots. On failure, roots holds the
// blocks completed before the error, so the result must be checked before they are used.
bool ReadKeyValuesText(const std::string &text, std::vector<KeyValuesNode> &roots, std::string &why) {
    roots.clear();
    Tokenizer tokens(text);
    Token token;
    while (true) {
        if (!tokens.Next(token, why))
            return false;
        if (token.kind == Token::End)
            return true;
        if (token.kind != Token::Text) {
            why = tokens.Where() +
                  (token.kind == Token::Open ? "a \"{\" without a name" : "a \"}\" that closes no block");
            return false;
        }
        KeyValuesNode root;
        root.name = token.text;
        root.line = token.line;
        root.block = true;
        Token open;
        if (!tokens.Next(open, why))
            return false;
        // At the top level a name must open a block; a plain name and value pair is refused here.
        if (open.kind != Token::Open) {
            why = "line " + std::to_string(root.line) + ": " + Quote(root.name) + " has no block";
            return false;
        }
        if (!ReadBlock(tokens, root, why))
            return false;
        roots.push_back(std::move(root));
    }
}
