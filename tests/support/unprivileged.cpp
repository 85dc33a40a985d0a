/*
 * Lets a test running as root do part of its work as another user: files are handed over first,
 * then a forked child drops its privileges and runs the body. Without root both steps leave the
 * identity as it is.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {
namespace {

struct Identity {
  uid_t user;
  gid_t group;
};

Identity unprivilegedIdentity() {
  const passwd* entry = getpwnam("nobody");
  if (entry == nullptr) return {65534, 65534};
  return {entry->pw_uid, entry->pw_gid};
}

bool dropPrivileges(const Identity& identity) {
  if (geteuid() != 0) return true;
  // The user goes last, because changing groups needs the privileges that this step gives up.
  // Setting the real, effective and saved ids together leaves no way back to root.
  return setgroups(0, nullptr) == 0 &&
         setresgid(identity.group, identity.group, identity.group) == 0 &&
         setresuid(identity.user, identity.user, identity.user) == 0 && geteuid() == identity.user;
}

}  // namespace

void giveToUnprivilegedUser(const std::filesystem::path& path) {
  if (geteuid() != 0) return;
  Identity identity = unprivilegedIdentity();
  auto give = [&](const std::filesystem::path& one) {
    // lchown changes a symbolic link itself, not the file it points to.
    if (lchown(one.c_str(), identity.user, identity.group) != 0)
      throw std::runtime_error("cannot hand " + one.string() + " to the unprivileged user");
  };
  give(path);
  if (!std::filesystem::is_directory(path)) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) give(entry.path());
}

int runUnprivileged(const std::function<int()>& body) {
  Identity identity = unprivilegedIdentity();
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (!dropPrivileges(identity)) _exit(126);
    // _exit keeps the child from returning into the test runner and from flushing buffers copied
    // from the parent.
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  // 126 is the child's own sign that dropping privileges failed, hence the limit of 125 for the
  // body.
  return code == 126 ? -1 : code;
}

}  // namespace testing_support
