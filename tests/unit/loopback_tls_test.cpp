#include "printerapp/loopback_tls.h"

#include <gtest/gtest.h>

namespace {

// TLS goes off only for a server no other machine can reach; the addresses are numeric or
// localhost, so nothing is looked up on the network.
TEST(LoopbackTls, OnlyALoopbackListenerRunsWithoutTls) {
  struct Case {
    const char *listen;
    bool loopbackOnly;
  };
  for (const Case &c : {Case{"localhost", true}, Case{"127.0.0.1", true}, Case{"127.0.0.2", true}, Case{"::1", true},
                        Case{"*", false}, Case{"192.0.2.1", false}, Case{"2001:db8::1", false}}) {
    SCOPED_TRACE(c.listen);
    EXPECT_EQ(listensOnLoopbackOnly(c.listen), c.loopbackOnly);
    pappl_soptions_t options = serverOptionsForListener(PAPPL_SOPTIONS_WEB_INTERFACE, c.listen);
    EXPECT_EQ((options & PAPPL_SOPTIONS_NO_TLS) != 0, c.loopbackOnly);
    EXPECT_NE(options & PAPPL_SOPTIONS_WEB_INTERFACE, 0u);
  }
}

}  // namespace
