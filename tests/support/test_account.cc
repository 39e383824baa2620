#include "support/test_account.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace zephalon::testing {

namespace {

std::optional<TestAccount> unusedIdsFrom(uid_t first) {
  for (uid_t id = first; id < 60000; ++id) {
    if (getpwuid(id) == nullptr && getgrgid(id) == nullptr) return TestAccount{id, id};
  }
  return std::nullopt;
}

}  // namespace

std::optional<TestAccount> unprivilegedAccount() {
  if (geteuid() != 0) return std::nullopt;
  return unusedIdsFrom(4100);
}

TestAccount anotherAccount(const TestAccount& than) {
  const std::optional<TestAccount> other = unusedIdsFrom(than.uid + 1);
  if (!other) throw std::runtime_error("no other unused ids");
  return *other;
}

void giveTreeTo(const TempTree& tree, const TestAccount& account) {
  const std::string command = "chown -R " + std::to_string(account.uid) + ":" + std::to_string(account.gid) + " '" +
                              tree.root() + "'";
  if (std::system(command.c_str()) != 0 || chmod(tree.root().c_str(), 0755) != 0) {
    throw std::runtime_error("cannot give the tree to the test account");
  }
}

pid_t startAs(const TestAccount& account, void (*work)(void*), void* context) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid != 0) return pid;
  if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0) _exit(125);
  work(context);
  _exit(0);
}

}  // namespace zephalon::testing
