// The presentation-language reader refuses every malformed length, flag and trailing byte.
#include <gtest/gtest.h>

#include "mls/src/codec.h"
#include "mls/src/group_structs.h"

namespace mls {
namespace {

TEST(Codec, VarintEncodingBoundaries) {
  struct Case {
    size_t value;
    const char* hex;
  } cases[] = {{0, "00"},
               {63, "3f"},
               {64, "4040"},
               {16383, "7fff"},
               {16384, "80004000"},
               {494878333, "9d7f3e7d"},
               {kMaxVectorLength, "bfffffff"}};
  for (const auto& c : cases) {
    Writer w;
    w.varint(c.value);
    EXPECT_EQ(toHex(w.bytes()), c.hex);
    Bytes b = fromHex(c.hex);
    Reader r(b);
    EXPECT_EQ(r.varint(), c.value);
    EXPECT_TRUE(r.empty());
  }
  Writer w;
  EXPECT_THROW(w.varint(kMaxVectorLength + 1), StateError);
}

TEST(Codec, RefusesMalformedInput) {
  const char* bad[] = {
      "4000",      // 0 in two bytes: not minimal
      "403f",      // 63 in two bytes
      "80003fff",  // 16383 in four bytes
      "c0",        // prefix 11
      "40",        // truncated header
      "05aabb",    // length beyond the data
  };
  for (const char* hex : bad) {
    Bytes b = fromHex(hex);
    Reader r(b);
    EXPECT_THROW(r.opaqueView(), DecodeError) << hex;
  }
  Bytes flag = fromHex("02");
  Reader r(flag);
  EXPECT_THROW(r.present(), DecodeError);
}

TEST(Codec, WholeObjectsRefuseTrailingBytesAndUnknownValues) {
  Commit c;
  c.proposals.push_back(ProposalOrRef{Proposal{RemoveProposal{7}}});
  Bytes good = encodeObject(c);
  EXPECT_EQ(decodeObject<Commit>(good), c);

  Bytes trailing = good;
  trailing.push_back(0);
  EXPECT_THROW(decodeObject<Commit>(trailing), DecodeError);

  Bytes badOptional = good;
  badOptional.back() = 2;  // the optional<UpdatePath> flag
  EXPECT_THROW(decodeObject<Commit>(badOptional), DecodeError);

  Bytes unknownProposal = fromHex(
      "07"
      "01"
      "00ff"
      "00000007"
      "00");  // proposal type 0x00ff
  EXPECT_THROW(decodeObject<Commit>(unknownProposal), DecodeError);

  // A vector whose elements do not fill it exactly.
  Bytes shortElement = fromHex(
      "0501000300"
      "00");  // 5 bytes hold an incomplete remove
  EXPECT_THROW(decodeObject<Commit>(shortElement), DecodeError);

  // Proposal references are hashes of the suite's length, nothing shorter or longer.
  Commit byRef;
  byRef.proposals.push_back(ProposalOrRef{Bytes(32, 0xab)});
  EXPECT_EQ(decodeObject<Commit>(encodeObject(byRef)), byRef);
  for (size_t length : {size_t(0), size_t(31), size_t(33)}) {
    Commit odd;
    odd.proposals.push_back(ProposalOrRef{Bytes(length, 0xab)});
    EXPECT_THROW(decodeObject<Commit>(encodeObject(odd)), DecodeError) << length;
  }

  EXPECT_THROW(decodeObject<MlsMessage>(fromHex("00020001")), DecodeError);  // version 2
  EXPECT_THROW(decodeObject<MlsMessage>(fromHex("00010009")), DecodeError);  // unknown wire format
  EXPECT_THROW(decodeObject<MlsMessage>(fromHex("0001")), DecodeError);
}

TEST(Codec, HexHelpers) {
  EXPECT_EQ(toHex(fromHex("00ffA0")), "00ffa0");
  EXPECT_THROW(fromHex("abc"), DecodeError);
  EXPECT_THROW(fromHex("zz"), DecodeError);
  EXPECT_TRUE(fromHex("").empty());
}

}  // namespace
}  // namespace mls
