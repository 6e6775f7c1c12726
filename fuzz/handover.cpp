// The hand-over payload decoder of a second start. The first input byte picks
// the kind (1543, 1542 or another), the rest is the payload.
//  - Every field is valid UTF-8 and holds no NUL.
//  - What encode_handover writes of a decoded hand-over decodes (kind 1543)
//    to the same hand-over; other kinds decode to none.
#include <cstdint>

#include "fuzz_check.hpp"
#include "platform/utf8.hpp"
#include "shell/gtk/single_instance.hpp"

using namespace ovlen::shell;
using ovlen::fuzz::check;

namespace {

bool clean(const std::string& field) {
  return ovlen::is_valid_utf8(field) && field.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t kinds[] = {kHandoverKind, kHandoverKindBars, 0, kHandoverKind + 1};
  const std::uint32_t kind = kinds[data[0] % 4];
  const std::string_view payload = ovlen::fuzz::as_text(data + 1, size - 1);
  const auto handover = decode_handover(kind, payload);
  if (kind != kHandoverKind && kind != kHandoverKindBars) {
    check(!handover, "other kinds give none");
    return 0;
  }
  check(bool(handover), "both hand-over kinds decode");
  check(clean(handover->working_dir), "working folder is clean UTF-8");
  for (const auto& arg : handover->args) check(clean(arg), "every argument is clean UTF-8");
  const std::string encoded = encode_handover(handover->working_dir, handover->args);
  const auto again = decode_handover(kHandoverKind, encoded);
  check(again && *again == *handover, "hand-over round trip");
  const std::string frame = encode_frame(kind, payload);
  check(frame.size() == payload.size() + 8 && frame.substr(8) == payload, "frame carries the payload");
  return 0;
}
