// The libFuzzer entry of one target, chosen when it is built (GB_FUZZ_TARGET).
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

#ifndef GB_FUZZ_TARGET
#error "GB_FUZZ_TARGET names the target"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return Fuzz::GB_FUZZ_TARGET(data, size);
}
