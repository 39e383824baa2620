#ifndef ZEPHALON_TESTS_SUPPORT_TEST_ACCOUNT_H_
#define ZEPHALON_TESTS_SUPPORT_TEST_ACCOUNT_H_

// An unprivileged account for tests that run as root and play the BBS
// account against the programs: trees are given to it, and processes run
// as it. It is a pair of ids that no account of the machine has, so a test
// run adds no account: files may be owned by any id, and a process may take
// any id.

#include <sys/types.h>

#include <optional>

#include "support/temp_tree.h"

namespace zephalon::testing {

struct TestAccount {
  uid_t uid;
  gid_t gid;
};

/// A user and group id that no account or group of the machine uses.
/// Nothing when not root.
std::optional<TestAccount> unprivilegedAccount();
/// Another such pair, after `than`'s.
TestAccount anotherAccount(const TestAccount& than);

/// Gives the whole tree to the account, its root readable by all (as a
/// BBS directory is), so that the account may work in it.
void giveTreeTo(const TempTree& tree, const TestAccount& account);

/// Runs `work` in a child process with the account's ids and no other
/// group, and returns the child's pid; the child ends when `work` returns.
pid_t startAs(const TestAccount& account, void (*work)(void*), void* context);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_TEST_ACCOUNT_H_
