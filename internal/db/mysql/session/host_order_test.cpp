// Which errors count as a node refusing the run, and the order in which the hosts are then
// tried.

#include "internal/db/mysql/statements/node_refusal.h"

#include <gtest/gtest.h>
#include <mysqld_error.h>

#include <string>
#include <vector>

#include "internal/db/mysql/session/host_list.h"
#include "internal/db/mysql/statements/transaction_end.h"

namespace valdrith::db::mysql {
namespace {

// Error 1290 covers several server options, so its code alone cannot decide. The first three cases
// share that code and differ in the option named in the message. The last case has the right words
// under another code, so the words alone must not decide either.
TEST(NodeRefusal, OnlyTheReadOnlyOptionMakesA1290ALostSession) {
  struct Case {
    const char* message;
    unsigned int code;
    bool lost;
  };
  const Case cases[] = {
      {"Error 1290 (HY000): The MariaDB server is running with the --read-only option so it "
       "cannot execute this statement", ER_OPTION_PREVENTS_STATEMENT, true},
      {"Error 1290 (HY000): The MySQL server is running with the --super-read-only option so it "
       "cannot execute this statement", ER_OPTION_PREVENTS_STATEMENT, true},
      {"Error 1290 (HY000): The MariaDB server is running with the --secure-file-priv option so "
       "it cannot execute this statement", ER_OPTION_PREVENTS_STATEMENT, false},
      {"Error 1047 (08S01): WSREP has not yet prepared node for application use",
       ER_UNKNOWN_COM_ERROR, true},
      {"Error 1062 (23000): Duplicate entry 'read-only option' for key 'PRIMARY'", ER_DUP_ENTRY,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const platform::Error error = AsNodeRefusal(platform::Error(c.message, c.code));
    EXPECT_EQ(error.Message(), c.message);
    // LosesConnection sees the code and not the message, so the two kinds of 1290 can differ here
    // only if AsNodeRefusal changed the code of one of them. The message has to stay as the server
    // sent it.
    EXPECT_EQ(LosesConnection(error.Code()), c.lost);
    EXPECT_EQ(EndsTransaction(error), c.lost || c.code == ER_LOCK_DEADLOCK);
    EXPECT_EQ(RefusedByNode(error), c.lost);
  }
}

TEST(NodeRefusal, ANodeThatRefusedTheRunIsTriedAfterTheOthers) {
  // node3 listens on another port than the rest, which lets a case below name a known host with a
  // port that is not listed.
  const std::vector<Address> hosts{{"node1", 3306}, {"node2", 3306}, {"node3", 3307}};
  struct Case {
    const char* name;
    Address lostOn;
    platform::Error loss;
    std::vector<std::string> tried;  // every host refuses, so each is tried once
  };
  const platform::Error notReady("not ready", ER_UNKNOWN_COM_ERROR);
  const platform::Error readOnly = ReadOnlyError();
  // A lost connection is no refusal by the node, so the order starts at the first host again, even
  // when that session was on node2.
  const platform::Error network("Error 2013 (HY000): Lost connection", 2013);
  // For the middle host, node2 is at index 1, so the search starts at index 2 and gives node3,
  // node1, node2. For the last host, (2 + 1) % 3 is 0, which is the list's own order. The port
  // that is not listed matches no entry and falls back to 0.
  const Case cases[] = {
      {"not ready, middle host", {"node2", 3306}, notReady, {"node3", "node1", "node2"}},
      {"read-only, last host", {"node3", 3307}, readOnly, {"node1", "node2", "node3"}},
      {"read-only, first host", {"node1", 3306}, readOnly, {"node2", "node3", "node1"}},
      {"the network, middle host", {"node2", 3306}, network, {"node1", "node2", "node3"}},
      {"not ready, a port not in the list", {"node3", 3306}, notReady, {"node1", "node2", "node3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> tried;
    // Fails for every host, so OpenFirstHost goes through the whole list and the recorded names
    // show its full order.
    const HostOpener refuse = [&tried](const Address& address) -> platform::Result<MYSQL*> {
      tried.push_back(address.host);
      return platform::Fail("refused");
    };
    const LostSession lost{c.lostOn, c.loss};
    EXPECT_FALSE(OpenFirstHost(hosts, refuse, FirstHostToTry(hosts, lost)));
    EXPECT_EQ(tried, c.tried);
  }
  // Only the read-only refusal calls for a writable replacement; a node that is not ready says
  // nothing about writing.
  EXPECT_TRUE(NeedsWritable(readOnly));
  EXPECT_FALSE(NeedsWritable(notReady));
}

}  // namespace
}  // namespace valdrith::db::mysql
