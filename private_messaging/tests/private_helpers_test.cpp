/*
 * Each test gives one group of helpers input they must accept and input they must refuse: hex and
 * Base64 conversion, identifiers and digests, the security code, audio payloads and JSON building.
 * The converting and extracting helpers refuse by throwing std::runtime_error, which errorOf turns
 * into text to compare, while the checks return false. The tests share no state and can run in any
 * order.
 */
#include "private_messaging/private_helpers.h"
#include "base/hex.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/hex.h"

namespace {

using namespace app;

// Returns an empty string when f does not throw, so comparing the result with an expected message
// also fails when nothing was refused. An exception of another type passes through to GoogleTest.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(PrivateHelpers, HexToBase64AcceptsOnlyLowerEvenHex) {
  struct Case {
    std::string hex, base64;
  } ok[] = {{"00", "AA=="}, {"ff00", "/wA="}, {"666f6f", "Zm9v"}};
  for (const auto& c : ok) EXPECT_EQ(hexToBase64(c.hex), c.base64) << c.hex;
  // The last entry has an even number of valid digits, so only its size can get it refused.
  for (std::string bad : std::vector<std::string>{"", "0", "FF", "0g", "abc", std::string(4194306, 'a')})
    EXPECT_EQ(errorOf([&] { hexToBase64(bad); }), "Private packet rejected") << bad.substr(0, 8);
  // 4194304 digits are 2097152 bytes. That is 699050 groups of three with two bytes left over, so
  // 699051 groups of four characters, 2796204 in all.
  EXPECT_EQ(hexToBase64(std::string(4194304, 'a')).size(), 2796204u);
}

TEST(PrivateHelpers, Base64ToHexRefusesEveryNonCanonicalText) {
  EXPECT_EQ(base64ToHex("AA=="), "00");
  EXPECT_EQ(base64ToHex("Zm9v"), "666f6f");
  EXPECT_EQ(base64ToHex("/wA="), "ff00");
  // In AB== the B is 000001, and its low four bits belong to no byte, so they must be zero; in
  // /wB= the same goes for the low two bits. Accepting such texts would let several spellings
  // stand for the same bytes.
  struct Case {
    const char* text;
    const char* why;
  } bad[] = {
      {"", "empty"},
      {"AA=", "length not a multiple of 4"},
      {"AB==", "unused bits set (canonical is AA==)"},
      {"/wB=", "unused bits set (canonical is /wA=)"},
      {"A===", "three padding characters"},
      {"AA=A", "padding inside"},
      {"AA==AAAA", "padding before the end"},
      {"Zm9v\n", "white space"},
      {"Zm-v", "URL-safe alphabet"},
      {"====", "nothing decoded"},
  };
  for (const auto& c : bad) EXPECT_EQ(errorOf([&] { base64ToHex(c.text); }), "Private packet rejected") << c.why;
  EXPECT_EQ(errorOf([&] { base64ToHex(std::string(3145732, 'A')); }), "Private packet rejected");
}

TEST(PrivateHelpers, Base64DecodeExactNeedsTheExactLength) {
  EXPECT_EQ(base64DecodeExact("Zm9v", 3), "foo");
  EXPECT_EQ(base64DecodeExact("Zm8=", 2), "fo");
  // Zm9= has the right length but is not canonical: its 9 is 111101, with an unused bit set, where
  // the 8 of Zm8= is 111100. The other rows ask for a length that the text does not decode to.
  for (auto [text, n] : {std::pair<const char*, size_t>{"Zm9v", 2}, {"Zm8=", 3}, {"Zm9=", 2}, {"", 1}, {"Zm9vAA==", 3}})
    EXPECT_EQ(errorOf([&] { base64DecodeExact(text, n); }), "Private blob rejected") << text << " " << n;
}

TEST(PrivateHelpers, UuidsAreLowerCaseVersionFour) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = newUuid();
    ASSERT_TRUE(isUuid(id)) << id;
    // Position 14 is the version digit. Position 19 carries the variant, whose top bits 10 leave
    // only 8, 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
  for (const char* bad : {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "6f9619ff8b86-d011-b42d-00c04fc964ff0",
                          "6f9619ff-8b86-d011-b42d-00c04fc964f", "6f9619ff-8b86-d011-b42d_00c04fc964ff",
                          "6f9619ff-8b86-d011-b42d-00c04fc964fg"})
    EXPECT_FALSE(isUuid(bad)) << bad;
  // The version digit here is d, so isUuid checks the shape and the lower case but not the version
  // that newUuid writes.
  EXPECT_TRUE(isUuid("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
}

TEST(PrivateHelpers, DigestDeviceIdAndHexChecks) {
  EXPECT_EQ(privateSha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string key = "04" + std::string(128, 'a');
  // The zero bytes keep the fields apart, so moving a character from one field to the next changes
  // the hash. They are appended as single characters because a C string would end at the first
  // one.
  std::string input = std::string("Ivra.MLS.session.v1") + '\0' + "s-1" + '\0' + key;
  EXPECT_EQ(mlsDeviceId("s-1", key), privateSha256Hex(input));
  EXPECT_NE(mlsDeviceId("s-1", key), mlsDeviceId("s-2", key));
  EXPECT_TRUE(isLowerHex("00af", 4));
  EXPECT_FALSE(isLowerHex("00AF", 4));
  EXPECT_FALSE(isLowerHex("00af", 3));
  EXPECT_EQ(lowerHex(std::string("\x00\xff\x10", 3)), "00ff10");
}

TEST(PrivateHelpers, SecurityCodeIsEightUpperCaseGroups) {
  JsonValue info;
  ASSERT_TRUE(parseJson("{\"authenticator\":\"" + std::string(64, '7') + "\"}", info));
  const std::string code = securityCode("ctx-1", info);
  // Eight groups of four characters and seven spaces make 39; the spaces fall at 4, 9 and so on up
  // to 34.
  ASSERT_EQ(code.size(), 39u);
  for (size_t i = 0; i < code.size(); ++i) {
    if (i % 5 == 4)
      EXPECT_EQ(code[i], ' ') << i;
    else
      EXPECT_NE(std::string("0123456789ABCDEF").find(code[i]), std::string::npos) << code;
  }
  std::string input = std::string("Ivra.verify.v1") + '\0' + "ctx-1" + '\0' + std::string(64, '7');
  std::string expected = privateSha256Hex(input).substr(0, 4);
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(code.substr(0, 4), expected);
  EXPECT_NE(securityCode("ctx-2", info), code);
  for (const char* bad : {"{}", "{\"authenticator\":7}", "{\"authenticator\":\"abc\"}"}) {
    JsonValue v;
    ASSERT_TRUE(parseJson(bad, v));
    EXPECT_EQ(errorOf([&] { securityCode("ctx-1", v); }), "Private verification unavailable") << bad;
  }
  JsonValue upper;
  ASSERT_TRUE(parseJson("{\"authenticator\":\"" + std::string(64, 'A') + "\"}", upper));
  EXPECT_EQ(errorOf([&] { securityCode("ctx-1", upper); }), "Private verification unavailable");
}

// One ADTS frame of the given length with a 7-byte header (no CRC) or a 9-byte one.
std::string adts(size_t length, bool crc = false, int frequency = 4) {
  // The 13-bit frame length is split into two, eight and three bits. A length of 20 gives 0, 2 and
  // 0x80: 20 >> 3 is 2, and the remaining 4 moves up five bits. The length must be at least 6,
  // since the writes reach f[5].
  std::string f(length, '\0');
  f[0] = '\xFF';
  f[1] = static_cast<char>(crc ? 0xF0 : 0xF1);
  f[2] = static_cast<char>(frequency << 2);
  f[3] = static_cast<char>((length >> 11) & 3);
  f[4] = static_cast<char>((length >> 3) & 0xFF);
  f[5] = static_cast<char>((length & 7) << 5);
  return f;
}

TEST(PrivateHelpers, AudioPayloadWalksWholeAdtsFrames) {
  // The MP4 literals are split after \x18 because a hex escape takes in the hex digits that follow
  // it, and the f of ftyp is one. Their explicit lengths keep the leading zero bytes.
  struct Case {
    std::string mime, bytes;
    bool valid;
    const char* what;
  } cases[] = {
      {"audio/aac", adts(20), true, "one frame"},
      {"audio/aac", adts(20) + adts(30, true), true, "two frames, the second with CRC"},
      {"audio/aac", adts(20) + std::string(6, '\0'), false, "a tail shorter than a header"},
      {"audio/aac", adts(20) + adts(10).substr(0, 8), false, "a frame longer than the bytes left"},
      {"audio/aac", adts(7), false, "a frame no longer than its header"},
      {"audio/aac", adts(9, true), false, "a CRC frame no longer than its header"},
      {"audio/aac", adts(20, false, 13), false, "sampling frequency index 13"},
      {"audio/aac", adts(20, false, 12), true, "sampling frequency index 12"},
      {"audio/aac", std::string("\xFE") + adts(20).substr(1), false, "no sync byte"},
      {"audio/aac", adts(7).substr(0, 7), false, "fewer than 8 bytes"},
      {"audio/mp4",
       std::string("\0\0\0\x18"
                   "ftypM4A ",
                   12),
       true, "mp4 with ftyp"},
      {"audio/mp4",
       std::string("\0\0\0\x18"
                   "moovM4A ",
                   12),
       false, "mp4 without ftyp"},
      {"audio/mp4",
       std::string("\0\0\0\x18"
                   "ftypM4A",
                   11),
       false, "mp4 of 11 bytes"},
      {"audio/ogg", adts(20), false, "other type"},
  };
  for (const auto& c : cases) EXPECT_EQ(isAudioPayload(c.mime, c.bytes), c.valid) << c.what;
}

TEST(PrivateHelpers, IntFieldAndJsonBuilders) {
  JsonValue v;
  ASSERT_TRUE(parseJson(R"({"a":3,"b":3.5,"c":"3","d":-1,"e":100001})", v));
  EXPECT_EQ(intField(v, "a", 0, 3), 3);
  for (const char* m : {"b", "c", "d", "e", "missing"})
    EXPECT_EQ(errorOf([&] { intField(v, m, 0, 100000); }), "Private integer rejected") << m;
  EXPECT_EQ(jsonStringArray({"a", "b\"c"}), R"(["a","b\"c"])");
  EXPECT_EQ(jsonStringArray({}), "[]");
  EXPECT_EQ(appendJsonMembers(R"({"id":"x"})", R"("members":[])"), R"({"id":"x","members":[]})");
  EXPECT_EQ(appendJsonMembers("{}", R"("a":1)"), R"({"a":1})");
  EXPECT_TRUE(isImageMime("image/webp"));
  EXPECT_FALSE(isImageMime("image/svg+xml"));
  std::string secret = "key";
  wipeString(secret);
  EXPECT_TRUE(secret.empty());
}

}  // namespace
