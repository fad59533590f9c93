// The fuzz input is the attached payload, byte for byte: outer layer, frame, and whatever follows.
// The reader and the unpacking loop must end every input in one of the launcher's own ways, and a
// start that succeeded must succeed again over the tree it left.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/test_product.h"
#include "unpack_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshProcess process;
  // The fuzzer's own copy has exactly `size` bytes, so a read past the payload's end is caught.
  test_product().payload = data;
  test_product().payload_size = size;

  FuzzEnd first = start_unpacking(fuzz_target_directory);
  check_handles(first);
  bool has_magic = size >= 3 && std::memcmp(data, "QEV", 3) == 0;
  if (!has_magic) {
    require(is_failure(first, FailureKind::header_missing),
            "a payload without the magic was not refused with the header failure", first);
    return 0;
  }
  require(succeeded(first) || is_failure(first, FailureKind::decode_failed) ||
              is_failure(first, FailureKind::bound_passed) || is_silent_abort(first) ||
              is_open_failure_below(first, fuzz_target_directory),
          "an end that unpacking cannot have", first);
  if (!succeeded(first)) return 0;
  check_returned_start(first);

  FuzzEnd second = start_unpacking(fuzz_target_directory);
  require(succeeded(second), "a second start over the tree that the first left did not succeed",
          second);
  check_returned_start(second);
  return 0;
}
