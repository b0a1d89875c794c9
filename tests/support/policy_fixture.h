// The outside world of a policy-checked job: a real HTTPS policy server, a private system bus
// with the desktop message service's stand-in, and the printer option file lines that point a
// filter at them.
#pragma once

#include "support/policy_server.h"
#include "support/private_bus.h"

#include <memory>
#include <string>

// The login the option files carry, and its password (with characters a form body reserves).
inline const char kPolicyLogin[] = "alice.w";
inline const char kPolicyPassword[] = "s3cret&x=1 %";

// "JAS_*" lines for a server on 127.0.0.1:port trusted through the test CA; extra lines
// (for example "JAS_notify=OFF\n") go first, so they win over the defaults.
std::string policyOptionLines(int port, const std::string &extra = "");

// A reply answer whose "Policies" object holds the given JSON members (plus a password token).
std::string policyAnswer(const std::string &members);
inline const char kPasswordToken[] = "tok-7f3a";

// Server, bus and listener for one test; the environment entries a filter needs to reach them.
struct PolicyWorld {
  std::unique_ptr<PolicyServer> server;
  PrivateBus bus;
  MessageListener listener{bus.address()};

  // busPolicy and busInclude as for PrivateBus.
  explicit PolicyWorld(const PolicyServerOptions &options, const std::string &busPolicy = "",
                       const std::string &busInclude = "")
      : server(std::make_unique<PolicyServer>(options)), bus(busPolicy, busInclude) {}
  explicit PolicyWorld(const std::string &members) : PolicyWorld(PolicyServerOptions{policyAnswer(members)}) {}
  std::string busEnv() const { return bus.address(); }
};
