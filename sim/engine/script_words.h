// The words of a script line: separated by blanks; double quotes group, and inside them \" \\ \n
// and \xHH stand for a double quote, a backslash, a line break and any byte. Outside quotes every
// byte is itself, so a single quote (O'Brien) or a backslash needs no quoting.
#pragma once

#include <string>
#include <vector>

// False, with the reason, for a line that cannot be read (a missing closing quote, an unknown
// escape, a NUL byte).
bool SplitScriptWords(const std::string &line, std::vector<std::string> &words, std::string &why);
