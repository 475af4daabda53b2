/*
 * Checks the path of a request from text to parsed JSON, through the typed field readers, to the
 * written reply and the final wipe. Two kinds of failure are kept apart: limits of the request
 * format itself are rejected under a short name such as "depth", "id" or "hex", while malformed
 * JSON, missing fields and wrong types mostly surface as the JSON library's own exceptions. A
 * change that swaps one kind for the other breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "e2ee/request_frame.h"
#include "e2ee/tests/failure_expect.h"

namespace ivra::e2ee {
namespace {

std::string nested(int arrays, const std::string& inner) {
  return "{\"method\":\"x\",\"a\":" + std::string(size_t(arrays), '[') + inner + std::string(size_t(arrays), ']') + "}";
}

TEST(RequestFrame, NestingLimit) {
  // The outer object starts at depth 0 and array number k at depth k. A value inside 15 arrays is
  // thus at depth 16, the deepest accepted, and inside 16 arrays it is at 17.
  EXPECT_NO_THROW(parseRequest(nested(15, "1")));
  EXPECT_REJECTS(parseRequest(nested(16, "1")), "depth");
  // Start and end of a container sit at the depth of its start.
  EXPECT_NO_THROW(parseRequest(nested(16, "")));
  EXPECT_REJECTS(parseRequest(nested(17, "")), "depth");
  EXPECT_REJECTS(parseRequest("{\"a\":" + nested(40, "{}") + "}"), "depth");
}

TEST(RequestFrame, OneDocumentAndNothingElse) {
  EXPECT_NO_THROW(parseRequest("{\"method\":\"info\"}"));
  EXPECT_NO_THROW(parseRequest("{\"method\":\"info\"} \n"));  // whitespace belongs to the document
  EXPECT_THROW(parseRequest("{\"method\":\"info\"}x"), Json::parse_error);
  EXPECT_THROW(parseRequest("{\"method\":\"info\"}{}"), Json::parse_error);
  // The explicit lengths, 20 here and 18 below, keep the zero byte in the string; without them it
  // would end at 17 characters. A zero byte must not count as the end of the document.
  EXPECT_THROW(parseRequest(std::string("{\"method\":\"info\"}\0{}", 20)), Json::parse_error);
  EXPECT_THROW(parseRequest(std::string("{\"method\":\"info\"}\0", 18)), Json::parse_error);
  EXPECT_THROW(parseRequest("{\"method\":/* no */\"info\"}"), Json::parse_error);
  EXPECT_THROW(parseRequest("{\"method\":\"\xff\"}"), Json::parse_error);  // not UTF-8
}

TEST(RequestFrame, IdField) {
  EXPECT_EQ(readIdField(Json{{"id", std::string(128, 'g')}}), std::string(128, 'g'));
  EXPECT_EQ(readIdField(Json{{"id", "\xd8\xba"}}), "\xd8\xba");
  // Too long, empty, with an embedded zero byte, and not a text at all: each is the same "id"
  // rejection. A missing field is not, as the check after the loop shows.
  for (const Json& bad : {Json{{"id", std::string(129, 'g')}}, Json{{"id", ""}}, Json{{"id", std::string("a\0b", 3)}},
                          Json{{"id", 5}}, Json{{"id", Json::array()}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_REJECTS(readIdField(bad), "id");
  }
  EXPECT_THROW(readIdField(Json{{"other", "g"}}), Json::out_of_range);
  EXPECT_THROW(readIdField(Json::array()), Json::type_error);
}

TEST(RequestFrame, HexField) {
  EXPECT_EQ(readHexField(Json{{"h", "00ff7a"}}, "h"), (std::vector<uint8_t>{0x00, 0xff, 0x7a}));
  EXPECT_TRUE(readHexField(Json{{"h", ""}}, "h").empty());
  for (const Json& bad :
       {Json{{"h", "AB"}}, Json{{"h", "abc"}}, Json{{"h", "0g"}}, Json{{"h", 12}}, Json{{"h", " 0"}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_REJECTS(readHexField(bad, "h"), "hex");
  }
  // The limit counts hex digits, not decoded bytes. The case below adds two digits, not one, so
  // the length stays even and only the limit can refuse it.
  EXPECT_EQ(readHexField(Json{{"h", std::string(kMaxHexLength, 'a')}}, "h").size(), kMaxHexLength / 2);
  EXPECT_REJECTS(readHexField(Json{{"h", std::string(kMaxHexLength + 2, 'a')}}, "h"), "hex");
}

TEST(RequestFrame, NumbersAndTexts) {
  struct Case {
    Json value;
    uint32_t expect;
  };
  // Numbers are converted, not range-checked: 0x100000005 keeps its low 32 bits, 5, and -2.5
  // becomes -2 and then 0xfffffffe. Callers that need a range must check it themselves.
  const Case cases[] = {{Json(7u), 7},
                        {Json(0x1'0000'0005ull), 5},  // low 32 bits
                        {Json(-1), 0xffffffffu},
                        {Json(3.9), 3},
                        {Json(-2.5), 0xfffffffeu},  // truncated toward zero
                        {Json(true), 1},
                        {Json(false), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(readU32(Json{{"n", c.value}}, "n"), c.expect);
  }
  EXPECT_THROW(readU32(Json{{"n", "5"}}, "n"), Json::type_error);
  EXPECT_THROW(readU32(Json{{"n", nullptr}}, "n"), Json::type_error);
  // Too large for any integer type, so it is refused instead of converted.
  EXPECT_THROW(readU32(Json{{"n", 1e300}}, "n"), Json::type_error);
  EXPECT_THROW(readText(Json{{"t", 5}}, "t"), Json::type_error);
  EXPECT_EQ(readTextArray(Json{{"a", {"x", "y"}}}, "a"), (std::vector<std::string>{"x", "y"}));
  EXPECT_THROW(readTextArray(Json{{"a", {"x", 1}}}, "a"), Json::type_error);
  EXPECT_THROW(readTextArray(Json{{"a", "x"}}, "a"), Json::type_error);
}

TEST(RequestFrame, ReplyIsCompactSortedAndUtf8) {
  // The keys are given out of order, also inside the roster entry, to show that the writer sorts
  // at each level. The epoch is the largest unsigned 64-bit value and must come out digit for
  // digit, which a detour through a double would lose.
  Json reply = {{"roster", Json::array({Json{{"leafIndex", 0}, {"identity", "\xd8\xa3 \"q\""}}})},
                {"index", 0u},
                {"epoch", 18446744073709551615ull},
                {"authenticator", "ab"}};
  reply["ok"] = true;
  EXPECT_EQ(writeReply(reply),
            "{\"authenticator\":\"ab\",\"epoch\":18446744073709551615,\"index\":0,\"ok\":true,"
            "\"roster\":[{\"identity\":\"\xd8\xa3 \\\"q\\\"\",\"leafIndex\":0}]}");
  // 0xc3 opens a two-byte UTF-8 sequence that never ends; writing throws instead of sending broken
  // text.
  EXPECT_THROW(writeReply(Json{{"identity", "a\xc3"}}), Json::type_error);
  // A reply larger than the first buffer grows without changing.
  Json big = {{"data", std::string(100000, 'f')}};
  EXPECT_EQ(writeReply(big), big.dump());
}

TEST(RequestFrame, WipeOverwritesEveryText) {
  Json j = {{"a", "secret"}, {"b", Json::array({"more", 5, Json{{"c", "deep"}}})}};
  wipeJson(j);
  // The text keeps its length and holds zero bytes, so the six characters were overwritten and not
  // just dropped. Numbers keep their value.
  EXPECT_EQ(j["a"].get<std::string>(), std::string(6, '\0'));
  EXPECT_EQ(j["b"][0].get<std::string>(), std::string(4, '\0'));
  EXPECT_EQ(j["b"][2]["c"].get<std::string>(), std::string(4, '\0'));
  EXPECT_EQ(j["b"][1].get<int>(), 5);
}

}  // namespace
}  // namespace ivra::e2ee
