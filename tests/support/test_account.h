#ifndef ZEPHALON_TESTS_SUPPORT_TEST_ACCOUNT_H_
#define ZEPHALON_TESTS_SUPPORT_TEST_ACCOUNT_H_

// An unprivileged account for tests that run as root and play the BBS
// account against the programs: trees are given to it, and processes run
// as it.

#include <sys/types.h>

#include <optional>
#include <string>

#include "support/temp_tree.h"

namespace zephalon::testing {

struct TestAccount {
  uid_t uid;
  gid_t gid;
  std::string name;  ///< empty for ids that no account of the host has
};

/// The account "zephalon-bbs" where the host has one; otherwise a user and
/// group id that no account uses (no account is made). Nothing when not
/// root.
std::optional<TestAccount> unprivilegedAccount();

/// Gives the whole tree to the account, its root readable by all (as a
/// BBS directory is), so that the account may work in it.
void giveTreeTo(const TempTree& tree, const TestAccount& account);

/// Runs `work` in a child process with the account's ids and no other
/// group, and returns the child's pid; the child ends when `work` returns.
pid_t startAs(const TestAccount& account, void (*work)(void*), void* context);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_TEST_ACCOUNT_H_
