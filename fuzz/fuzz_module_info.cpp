// introtool info on any bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/introtool/module_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  introtool::ModuleInfo info;
  std::string error;
  if (introtool::DescribeModule(bytes, &info, &error)) introtool::FormatModuleInfo(info);
  return 0;
}
