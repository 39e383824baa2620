#include "support/test_account.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace zephalon::testing {
namespace {

constexpr const char* kName = "zephalon-bbs";

std::optional<TestAccount> named() {
  const passwd* entry = getpwnam(kName);
  if (entry == nullptr) return std::nullopt;
  return TestAccount{entry->pw_uid, entry->pw_gid, kName};
}

}  // namespace

std::optional<TestAccount> unprivilegedAccount() {
  if (geteuid() != 0) return std::nullopt;
  // An account the host already has serves; none is made: files may
  // belong to ids that no account has.
  if (std::optional<TestAccount> account = named()) return account;
  for (uid_t id = 4100; id < 60000; ++id) {
    if (getpwuid(id) == nullptr && getgrgid(id) == nullptr) return TestAccount{id, id, ""};
  }
  return std::nullopt;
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
