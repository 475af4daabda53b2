/*
 * Converts private-chat data between hex and Base64, makes and checks identifiers, derives digests
 * and codes, and tests media and number fields. Input is checked for size and alphabet before it
 * is converted, and the intermediate bytes of a conversion are wiped before it returns or rejects.
 * The device id and the security code are both built as a label and fields separated by zero
 * bytes, then hashed by privateSha256Hex. The functions share no state, so they need no order of
 * calls.
 */
#include "private_messaging/private_helpers.h"

#include <openssl/evp.h>

#include <cmath>
#include <stdexcept>

#include "base/hex.h"
#include "base/openssl_handles.h"
#include "base/secure_wipe.h"
#include "base/text.h"

namespace app {
namespace {

// Both limits count characters, not bytes: 4194304 hex characters stand for 2097152 bytes.
constexpr size_t kMaxHexPacket = 4194304;
constexpr size_t kMaxBase64Packet = 3145728;

// Upper-case digits give -1 too, which is why isLowerHex and isUuid refuse them.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool isLowerHex(std::string_view text, size_t n) {
  if (text.size() != n) return false;
  for (char c : text)
    if (hexValue(c) < 0) return false;
  return true;
}

std::string hexToBase64(std::string_view hex) {
  // After this test hexValue cannot return -1 in the loop below. The pair "4f" becomes 4 << 4 |
  // 15, which is 79.
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() > kMaxHexPacket || !isLowerHex(hex, hex.size()))
    throw std::runtime_error("Private packet rejected");
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(hexValue(hex[i]) << 4 | hexValue(hex[i + 1])));
  std::string out = base64Encode(bytes);
  wipeString(bytes);
  return out;
}

bool base64DecodeCanonical(std::string_view text, std::string& out) {
  // The old content is wiped first, so a failed decode leaves out empty and not with earlier
  // bytes.
  secureWipe(out);
  out.clear();
  auto bytes = base64Decode(text);
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}

std::string base64ToHex(std::string_view base64) {
  std::string bytes;
  if (base64.empty() || base64.size() % 4 != 0 || base64.size() > kMaxBase64Packet ||
      !base64DecodeCanonical(base64, bytes) || bytes.empty()) {
    wipeString(bytes);
    throw std::runtime_error("Private packet rejected");
  }
  std::string out = lowerHex(bytes);
  wipeString(bytes);
  return out;
}

std::string base64DecodeExact(std::string_view base64, size_t n) {
  std::string bytes;
  // For n = 32 the text must have 4 * (34 / 3) = 44 characters. 31 and 33 bytes also need 44, so
  // the decoded size is compared as well.
  if (base64.size() != 4 * ((n + 2) / 3) || !base64DecodeCanonical(base64, bytes) || bytes.size() != n) {
    wipeString(bytes);
    throw std::runtime_error("Private blob rejected");
  }
  return bytes;
}

std::string newUuid() {
  uint8_t b[16];
  if (!secureRandom(b, sizeof b)) throw std::runtime_error("Private randomness unavailable");
  // Sets the version and variant bits: 0xA7 in byte 6 becomes 0x47, and 0xFF in byte 8 becomes
  // 0xBF. The other 122 bits stay random.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  const std::string hex = lowerHex(b, sizeof b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

bool isUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
    } else if (hexValue(text[i]) < 0) {
      return false;
    }
  }
  return true;
}

std::string privateSha256Hex(std::string_view bytes) {
  ivra::MdCtxPtr ctx(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length != 32)
    throw std::runtime_error("Private digest unavailable");
  return lowerHex(digest, length);
}

std::string mlsDeviceId(std::string_view sessionId, std::string_view publicKeyHex) {
  std::string input = "Ivra.MLS.session.v1";
  // The zero byte is pushed separately because a C string literal would end at it. It keeps the
  // fields apart, so "ab" with "c" and "a" with "bc" hash differently. Any change to the label or
  // order changes every device id.
  input.push_back('\0');
  input.append(sessionId);
  input.push_back('\0');
  input.append(publicKeyHex);
  return privateSha256Hex(input);
}

std::string securityCode(std::string_view contextId, const JsonValue& info) {
  const JsonValue* auth = info.find("authenticator");
  if (!auth || !auth->isString() || !isLowerHex(auth->text(), 64))
    throw std::runtime_error("Private verification unavailable");
  std::string input = "Ivra.verify.v1";
  input.push_back('\0');
  input.append(contextId);
  input.push_back('\0');
  input.append(auth->text());
  const std::string digest = privateSha256Hex(input);
  std::string code;
  // Uses the first 32 of the 64 digits. With seven blanks the code is 39 characters long.
  for (size_t i = 0; i < 32; ++i) {
    if (i > 0 && i % 4 == 0) code.push_back(' ');
    const char c = digest[i];
    code.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return code;
}

bool isImageMime(std::string_view mime) {
  return mime == "image/jpeg" || mime == "image/png" || mime == "image/gif" || mime == "image/webp";
}

bool isAudioPayload(std::string_view mime, std::string_view bytes) {
  if (mime == "audio/mp4") return bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp";
  if (mime != "audio/aac" || bytes.size() < 8) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t pos = 0;
  while (true) {
    const size_t left = bytes.size() - pos;
    // Running out exactly at a frame's end is success. One to six bytes left over cannot hold a
    // header and fail the recording.
    if (left < 7) return left == 0;
    const uint8_t* f = p + pos;
    // Wants the twelve sync bits and a zero layer, and leaves the version and checksum bits free,
    // so 0xF1 and 0xF9 both pass. Sampling indexes above 12 are refused.
    if (f[0] != 0xFF || (f[1] & 0xF6) != 0xF0 || ((f[2] >> 2) & 0x0F) > 12) return false;
    const size_t header = (f[1] & 1) ? 7 : 9;
    // A 13-bit length that includes the header: low bits 0, then 0x20 and 0x60, give 256 + 3 =
    // 259.
    const size_t length = (size_t(f[3] & 3) << 11) | (size_t(f[4]) << 3) | (f[5] >> 5);
    // A frame must be longer than its header, so pos grows on every round and the loop ends. It
    // must also fit in what is left, which keeps reads inside the buffer.
    if (length <= header || length > left) return false;
    pos += length;
  }
}

int intField(const JsonValue& object, std::string_view member, int lo, int hi) {
  const JsonValue* v = object.find(member);
  // 3.0 passes and 3.5 does not. NaN slips past both range tests but differs from itself, so the
  // last comparison refuses it.
  if (!v || !v->isNumber() || v->number() < lo || v->number() > hi || std::trunc(v->number()) != v->number())
    throw std::runtime_error("Private integer rejected");
  return static_cast<int>(v->number());
}

std::string jsonStringArray(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(',');
    out += jsonQuote(texts[i]);
  }
  return out + "]";
}

std::string appendJsonMembers(std::string_view objectText, std::string_view members) {
  // {"a":1} with "b":2 becomes {"a":1,"b":2}. The last character is taken to be the closing brace
  // without a check, so no blank may follow it.
  if (objectText.empty()) return std::string(objectText);
  std::string out(objectText.substr(0, objectText.size() - 1));
  // An empty object takes the members without a leading comma.
  if (out.size() > 1 || out != "{") out.push_back(',');
  out.append(members);
  out.push_back(objectText.back());
  return out;
}

void wipeString(std::string& s) { secureWipe(s); }

bool privatePictureFits(size_t heldBytes, size_t newBytes) {
  // Both sizes are bounded first, so neither the subtraction nor the doubling can wrap. With
  // 30000000 held, 3554432 remain: a picture of 1000000 needs 2524288 and fits, one of 2000000
  // needs 4524288 and does not.
  return heldBytes <= kPrivatePictureBudget && newBytes <= kPrivatePictureBudget &&
         kPrivatePictureBudget - heldBytes >= 2 * newBytes + kPrivateChunkBytes;
}

}  // namespace app
