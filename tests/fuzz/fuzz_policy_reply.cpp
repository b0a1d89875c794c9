// The policy server's answer parser over arbitrary answers.
#include "common/policy_reply.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view answer(reinterpret_cast<const char *>(data), size);
  auto json = extractReplyJson(answer);
  if (json && json->size() > size) __builtin_trap();
  parsePolicyReply(answer);
  return 0;
}
