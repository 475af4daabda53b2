// Fuzzes the form stream reader and the getters over whatever tree it returns.
#include <cstddef>
#include <cstdint>

#include "resources/form_stream.h"

namespace {

volatile uint8_t sink;  // keeps the reads of binary data

void walk(const vcl::FormNode& node, int& budget) {
  if (--budget < 0) return;
  for (const auto& [name, value] : node.properties) {
    vcl::propInt(node, name, 0);
    vcl::propBool(node, name, false);
    vcl::propText(node, name, u"");
    vcl::propIdent(node, name);
    vcl::propSetHas(node, name, "fsBold");
    uint8_t sum = 0;
    for (size_t i = 0; i < value.dataLength; ++i) sum = uint8_t(sum + value.data[i]);
    sink = sum;
  }
  for (const auto& child : node.children) walk(*child, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto root = vcl::readFormStream(data, size);
  if (root) {
    int budget = 10000;
    walk(*root, budget);
  }
  return 0;
}
