// Files named on standard error as a user would type them at the shell: a line that names a
// file can be copied into a command as it stands.
#pragma once

#include <string>
#include <string_view>

namespace services {

// `text` as one shell word: as it stands when it holds only letters, digits and ._-/+,:@%=,
// otherwise in single quotes, a single quote inside written '\''.
std::string shellWord(std::string_view text);

// The file `openedPath` names (absolute, or relative to `workingDirectory`, itself absolute):
// relative to the working directory when it lies below it, otherwise absolute, as one shell word,
// with "./" before a name that would begin with '-'.
std::string fileForShell(std::string_view openedPath, std::string_view workingDirectory);
// The same against the process's working directory ("/" when it cannot be had).
std::string fileForShell(std::string_view openedPath);

// `path` as an absolute path (below the absolute `workingDirectory` unless it is absolute
// itself), its "." and ".." taken away as the words alone have them, without a final "/".
std::string absolutePath(std::string_view path, std::string_view workingDirectory);

}  // namespace services
