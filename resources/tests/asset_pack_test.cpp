// The pack index over packs made in memory: layout checks that reject a pack whole, names, shared
// ranges and exact lookup.
#include "resources/asset_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One row of the pack table. The offset counts from the first byte of the pack, so data behind a
// one-row table starts at 80.
struct Entry {
  std::string name;  // up to 56 bytes
  uint64_t offset;
  uint64_t size;
};

// The n low bytes of v, least significant first: le(72, 4) gives 48 00 00 00.
std::string le(uint64_t v, int n) {
  std::string b;
  for (int i = 0; i < n; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
  return b;
}

// A pack with the given table and data appended after it; count defaults to the table size.
std::string makePack(const std::vector<Entry>& entries, const std::string& data, int64_t count = -1) {
  // A given count is written even when it disagrees with the rows, which lets a test promise two
  // rows and deliver one.
  std::string p = "IPK1" + le(count < 0 ? entries.size() : uint64_t(count), 4);
  for (const Entry& e : entries) {
    std::string name = e.name;
    // Zero padding fills the 56-byte field; a name of exactly 56 bytes leaves no room for a
    // terminator.
    name.resize(56, '\0');
    p += name + le(e.offset, 8) + le(e.size, 8);
  }
  return p + data;
}

// The header takes 4 + 4 bytes and a row 56 + 8 + 8 = 72, so one row ends at 80 and three end at
// 224.
size_t tableEnd(size_t n) { return 8 + 72 * n; }

bool index(const std::string& pack) {
  return vcl::indexAssetPack(reinterpret_cast<const uint8_t*>(pack.data()), pack.size());
}

std::string asset(std::string_view name) {
  // Starting at 99 shows that a failed lookup sets the size to 0 instead of leaving it alone.
  size_t size = 99;
  const uint8_t* p = vcl::findAsset(name, &size);
  if (!p) {
    EXPECT_EQ(size, 0u) << name;
    return "<none>";
  }
  return std::string(reinterpret_cast<const char*>(p), size);
}

struct Case {
  const char* what;
  std::string pack;
  bool valid;
};

TEST(AssetPack, TableOfLayouts) {
  size_t d1 = tableEnd(1), d2 = tableEnd(2);
  // With one row and "abcd" the pack is 84 bytes: 80 + 4 fits, 80 + 5 does not, and an empty entry
  // may sit at 84. A size of 0xFFFFFFFF would wrap to 79 in 32-bit arithmetic and look in range,
  // so that case must still fail.
  std::vector<Case> cases = {
      {"empty resource", "", false},
      {"shorter than the header", "IPK1\0\0\0", false},
      {"bad magic", "IPK2" + le(0, 4), false},
      {"no entries", makePack({}, ""), true},
      {"one entry", makePack({{"L:LANG", d1, 4}}, "abcd"), true},
      {"count promises more entries than fit", makePack({{"L:LANG", d1, 0}}, "", 2), false},
      {"count of 2^32 - 1", makePack({}, std::string(720, 'x'), 0xFFFFFFFF), false},
      {"truncated table", makePack({{"L:LANG", d1, 0}}, "").substr(0, 50), false},
      {"offset + size one past the end", makePack({{"L:LANG", d1, 5}}, "abcd"), false},
      {"offset past the end", makePack({{"L:LANG", d1 + 10, 0}}, "abcd"), false},
      {"empty entry at the very end", makePack({{"L:LANG", d1 + 4, 0}}, "abcd"), true},
      {"offset with a high half", makePack({{"L:LANG", (1ull << 32) + d1, 1}}, "abcd"), false},
      {"size with a high half uses the low 32 bits", makePack({{"L:LANG", d1, (1ull << 32) + 4}}, "abcd"), true},
      {"size that wraps offset + size", makePack({{"L:LANG", d1, 0xFFFFFFFF}}, "abcd"), false},
      {"second entry invalid", makePack({{"A:X", d2, 1}, {"A:Y", d2, 9}}, "abcd"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index(c.pack), c.valid) << c.what;
    if (!c.valid) {
      // The valid cases before it matter here: a refused pack must also clear the L:LANG they
      // indexed.
      EXPECT_EQ(asset("L:LANG"), "<none>") << c.what << ": the index must stay empty";
    }
  }
}

TEST(AssetPack, InvalidEntryEmptiesTheWholeIndex) {
  std::string good = makePack({{"W:ADD", tableEnd(1), 2}}, "ok");
  ASSERT_TRUE(index(good));
  EXPECT_EQ(asset("W:ADD"), "ok");
  size_t d = tableEnd(3);
  // W:DOOR claims 1000 bytes of a 2-byte data area. The two valid rows before it must go too, and
  // so must the W:ADD of the first pack.
  std::string bad = makePack({{"W:ADD", d, 2}, {"W:BUMP", d, 2}, {"W:DOOR", d, 1000}}, "ok");
  EXPECT_FALSE(index(bad));
  EXPECT_EQ(asset("W:ADD"), "<none>");
  EXPECT_EQ(asset("W:BUMP"), "<none>");
}

TEST(AssetPack, NamesAndLookup) {
  std::string longName(56, 'N');
  longName[0] = 'P';
  longName[1] = ':';
  size_t d = tableEnd(5);
  std::string data =
      "FORM"
      "PICT";
  std::string pack = makePack({{"F:TFRMMAIN", d, 4},
                               {longName, d + 4, 4},
                               {"P:E5", d + 4, 4},  // shares the range of the long name
                               {"L:LANG", d, 2},
                               {"L:LANG", d + 2, 2}},  // a later duplicate replaces the earlier
                              data);
  ASSERT_TRUE(index(pack));
  EXPECT_EQ(asset("F:TFRMMAIN"), "FORM");
  EXPECT_EQ(asset("f:tfrmmain"), "<none>");
  EXPECT_EQ(asset("F:TFRMMAI"), "<none>");
  EXPECT_EQ(asset("F:TFRMMAIN "), "<none>");
  EXPECT_EQ(asset(longName), "PICT");  // 56 bytes without a terminator
  EXPECT_EQ(asset(longName.substr(0, 55)), "<none>");
  // Comparing pointers shows that both names lead to the same bytes.
  EXPECT_EQ(vcl::findAsset(longName), vcl::findAsset("P:E5"));
  // The two L:LANG rows cover "FO" and "RM" of "FORM".
  EXPECT_EQ(asset("L:LANG"), "RM");
  EXPECT_EQ(vcl::findAsset("none"), nullptr);  // size pointer is optional
}

TEST(AssetPack, NameEndsAtFirstZeroByte) {
  // The length 9 is explicit because a plain literal conversion would stop at the zero after P:AB.
  std::string name = std::string("P:AB\0junk", 9);
  size_t d = tableEnd(1);
  std::string pack = makePack({{name, d, 1}}, "x");
  ASSERT_TRUE(index(pack));
  EXPECT_EQ(asset("P:AB"), "x");
}

}  // namespace
