// Runs a piece of a test as an unprivileged user, so that checks of file permissions bind even
// when the tests run as root (as they do in CI).
#pragma once

#include <filesystem>
#include <functional>

namespace testing_support {

// Hands `path` and everything below it to the unprivileged user when running as root, so that
// only the files' own modes decide what that user may do there. Does nothing otherwise.
void giveToUnprivilegedUser(const std::filesystem::path& path);

// Runs `body` in a child process that has dropped every privilege first (supplementary groups,
// then group, then user, when running as root) and returns what `body` returned, or -1 when the
// child could not drop its privileges or ended otherwise. `body` must return 0 to 125.
int runUnprivileged(const std::function<int()>& body);

}  // namespace testing_support
