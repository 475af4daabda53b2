// Test helper: a well-formed pack image in memory, from entry names and their bytes, for tests
// that need particular entries in the pack (vcl::indexAssetPack indexes it).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace packtest {

inline std::string makePackImage(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto le = [](uint64_t v, int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
    return b;
  };
  std::string table = "IPK1" + le(entries.size(), 4);
  std::string data;
  const uint64_t dataStart = 8 + 72 * uint64_t(entries.size());
  for (const auto& [name, bytes] : entries) {
    std::string field = name;
    field.resize(56, '\0');
    table += field + le(dataStart + data.size(), 8) + le(bytes.size(), 8);
    data += bytes;
  }
  return table + data;
}

}  // namespace packtest
