#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/device_identity.h"

namespace {

// Builds a RawSMBIOSData buffer from structures.
struct Table {
  std::vector<uint8_t> data;

  Table& structure(uint8_t type, std::vector<uint8_t> formatted, std::vector<std::string> strings) {
    data.push_back(type);
    data.push_back(uint8_t(formatted.size() + 4));
    data.push_back(0x34);
    data.push_back(0x12);
    data.insert(data.end(), formatted.begin(), formatted.end());
    for (const auto& s : strings) {
      data.insert(data.end(), s.begin(), s.end());
      data.push_back(0);
    }
    if (strings.empty()) data.push_back(0);
    data.push_back(0);
    return *this;
  }
  Table& baseboard(uint8_t serialIndex, std::vector<std::string> strings) {
    std::vector<uint8_t> f(4, 1);  // manufacturer, product, version, serial
    f[3] = serialIndex;
    f.push_back(0);
    return structure(2, f, strings);
  }
  Table& system(std::vector<uint8_t> uuid) {
    std::vector<uint8_t> f = {1, 2, 3, 4};
    f.insert(f.end(), uuid.begin(), uuid.end());
    f.push_back(6);
    f.push_back(0);
    f.push_back(0);
    f.push_back(0);
    return structure(1, f, {"Maker", "Model", "1.0", "SYS-1"});
  }
  Table& end() { return structure(127, {}, {}); }
  Table& raw(std::vector<uint8_t> bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
  }

  std::vector<uint8_t> bytes(int64_t lengthAdjust = 0) const {
    std::vector<uint8_t> out = {0, 3, 4, 0};
    uint32_t n = uint32_t(int64_t(data.size()) + lengthAdjust);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
  std::string identity(int64_t lengthAdjust = 0) const {
    auto b = bytes(lengthAdjust);
    return app::firmwareIdentityText(b.data(), b.size());
  }
};

const std::vector<uint8_t> kUuid = {0x4c, 0x4c, 0x45, 0x44, 0x00, 0x10, 0x31, 0x80,
                                    0x80, 0x35, 0xb2, 0xc0, 0x4f, 0x33, 0x32, 0x31};
const std::string kUuidHex = "4c4c4544001031808035b2c04f333231";

TEST(DeviceIdentity, SerialNormalisation) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" To be filled by O.E.M. ", ""},
      {"Default string", ""},
      {"System Serial Number", ""},
      {"None", ""},
      {"0123456789", ""},
      {"AAAAAA", ""},
      {"aaaaaa", ""},
      {"ab-12 34", "AB-1234"},
      {"\x01M\tB\x7f"
       "123\xC3\xA9"
       "45",
       "MB12345"},
      {"abc12", ""},                     // five characters
      {std::string(128, 'x') + "", ""},  // one character repeated
      {"Z" + std::string(127, 'x'), "Z" + std::string(127, 'X')},
      {"Z" + std::string(128, 'x'), ""},  // longer than 128 bytes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app::normalizeFirmwareSerial(c.in), c.out) << c.in;
}

TEST(DeviceIdentity, FirmwareTableForms) {
  EXPECT_EQ(Table().baseboard(4, {"Maker", "Board", "1", "mb-777 x1"}).system(kUuid).end().identity(),
            "ivra.windows.firmware.v1|board:MB-777X1|uuid:" + kUuidHex);
  // A placeholder serial leaves the board part empty; the UUID still counts.
  EXPECT_EQ(Table().baseboard(1, {"To be filled by O.E.M."}).system(kUuid).identity(),
            "ivra.windows.firmware.v1|board:|uuid:" + kUuidHex);
  // All-FF and all-zero UUIDs are absent.
  EXPECT_EQ(Table().baseboard(1, {"SERIAL-42"}).system(std::vector<uint8_t>(16, 0xFF)).identity(),
            "ivra.windows.firmware.v1|board:SERIAL-42|uuid:");
  EXPECT_EQ(Table().baseboard(1, {"None"}).system(std::vector<uint8_t>(16, 0)).identity(), "");
  // The first baseboard with a usable serial wins; the first UUID wins.
  EXPECT_EQ(Table().baseboard(1, {"NONE"}).baseboard(1, {"SECOND-1"}).baseboard(1, {"THIRD-1"}).identity(),
            "ivra.windows.firmware.v1|board:SECOND-1|uuid:");
  std::vector<uint8_t> other(16, 0x11);
  EXPECT_EQ(Table().system(kUuid).system(other).identity(), "ivra.windows.firmware.v1|board:|uuid:" + kUuidHex);
  // A serial string number beyond the set, or 0, gives no serial.
  EXPECT_EQ(Table().baseboard(3, {"A-SERIAL"}).identity(), "");
  EXPECT_EQ(Table().baseboard(0, {"A-SERIAL"}).identity(), "");
  // Structures after the end-of-table structure are not read.
  EXPECT_EQ(Table().end().system(kUuid).identity(), "");
}

TEST(DeviceIdentity, ShortFormattedAreasAreNotRead) {
  // A baseboard of 7 formatted bytes has no serial field; a system structure of 23 no full UUID.
  EXPECT_EQ(Table().structure(2, {1, 2, 3}, {"SERIAL-42"}).identity(), "");
  std::vector<uint8_t> shortSystem = {1, 2, 3, 4};
  shortSystem.insert(shortSystem.end(), kUuid.begin(), kUuid.begin() + 15);
  EXPECT_EQ(Table().structure(1, shortSystem, {}).identity(), "");
}

TEST(DeviceIdentity, MalformedTablesGiveNothing) {
  const Table good = Table().baseboard(1, {"SERIAL-42"}).system(kUuid);
  ASSERT_NE(good.identity(), "");

  // A formatted length below 4, or reaching past the end, drops everything found.
  EXPECT_EQ(Table(good).raw({2, 2, 0, 0, 0, 0}).identity(), "");
  EXPECT_EQ(Table().raw({2, 2, 0, 0, 0, 0}).raw(good.data).identity(), "");
  EXPECT_EQ(Table(good).raw({2, 200, 0, 0, 1, 1, 1, 1, 0, 0}).identity(), "");
  // A string set without its closing NUL pair before the end.
  EXPECT_EQ(Table(good).raw({2, 8, 0, 0, 1, 1, 1, 1, 'a', 'b', 0}).identity(), "");
  // The declared length cuts the last structure's string set short.
  EXPECT_EQ(good.identity(-1), "");
  // The declared length reaches past the buffer.
  EXPECT_EQ(good.identity(+1), "");
  // Bytes behind the declared length are ignored.
  EXPECT_EQ(Table(good).raw({0xFF, 0xFF}).identity(-2), good.identity());

  auto b = good.bytes();
  EXPECT_EQ(app::firmwareIdentityText(b.data(), 7), "");
  EXPECT_EQ(app::firmwareIdentityText(nullptr, 0), "");
  std::vector<uint8_t> header = {0, 3, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(app::firmwareIdentityText(header.data(), header.size()), "");
  std::vector<uint8_t> tiny = {0, 3, 4, 0, 3, 0, 0, 0, 1, 4, 0};
  EXPECT_EQ(app::firmwareIdentityText(tiny.data(), tiny.size()), "");
}

TEST(DeviceIdentity, OversizedTablesAreRefused) {
  Table big = Table().baseboard(1, {"SERIAL-42"});
  std::vector<uint8_t> b = big.bytes();
  b.resize(app::kMaxFirmwareTableBytes + 1, 0);
  EXPECT_EQ(app::firmwareIdentityText(b.data(), b.size()), "");
  b.resize(app::kMaxFirmwareTableBytes);
  EXPECT_EQ(app::firmwareIdentityText(b.data(), b.size()), "ivra.windows.firmware.v1|board:SERIAL-42|uuid:");
}

TEST(DeviceIdentity, KeysAreDigestsOfTheIdentityText) {
  EXPECT_EQ(app::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(app::deviceKeyFromIdentity(""), "");
  EXPECT_EQ(app::deviceKeyFromIdentity("ivra.windows.os.v1|guid"), app::sha256Hex("ivra.windows.os.v1|guid"));
  EXPECT_EQ(app::installationIdentityText("4f2b-11"), "ivra.windows.os.v1|4f2b-11");
  EXPECT_EQ(app::installationIdentityText(""), "");
}

}  // namespace
