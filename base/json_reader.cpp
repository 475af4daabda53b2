// app::parseJson: a recursive-descent reader that builds the tree in one arena. The elements of open
// arrays and objects wait on a stack; when one closes they move into a block of exactly their
// number, so no element vector ever grows. Longer texts are copied once, into the arena; short
// ones into their node.
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>

#include "base/hex.h"
#include "base/json.h"
#include "base/json_tree.h"
#include "base/secure_wipe.h"
#include "base/text.h"

namespace {

using Rep = JsonTree::Rep;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNumberByte(char c) { return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

bool readHex4(const char*& p, const char* end, unsigned& out) {
  if (end - p < 4) return false;
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    int d = app::hexDigitValue(p[i]);
    if (d < 0) return false;
    v = v * 16 + unsigned(d);
  }
  p += 4;
  out = v;
  return true;
}

// The end of the run of bytes that a string copies unchanged: up to the first quote, backslash or
// control byte (or end). A machine word at a time: the lowest byte flagged in a word is always a
// real match, so it is the first one.
const char* plainRun(const char* p, const char* end) {
  using Word = uintptr_t;
  constexpr Word kOnes = ~Word(0) / 255;
  constexpr Word kHigh = kOnes * 0x80;
  if constexpr (std::endian::native == std::endian::little) {
    while (size_t(end - p) >= sizeof(Word)) {
      Word w;
      std::memcpy(&w, p, sizeof w);
      const Word quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
      const Word hits = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w)) & kHigh;
      if (hits) return p + std::countr_zero(hits) / 8;
      p += sizeof(Word);
    }
  }
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++p;
  }
  return p;
}

// Converts a run of number bytes the way strtod would in the C locale, but only when the whole run
// is one decimal number (optional sign, digits with at most one point and at least one digit,
// optional exponent). Overflow fails; underflow gives a signed zero as strtod does.
bool convertNumberRun(const char* b, const char* e, double& out) {
  const char* q = b;
  bool negative = false;
  if (q < e && (*q == '+' || *q == '-')) {
    negative = *q == '-';
    ++q;
  }
  const char* mant = q;
  long long digits = 0;
  long long magnitude = 0;  // decimal position of the first non-zero digit (1 for "5", -1 for ".05")
  bool nonZero = false, point = false;
  for (; q < e; ++q) {
    if (isDigit(*q)) {
      ++digits;
      if (!nonZero && *q != '0') {
        nonZero = true;
        if (point) ++magnitude;
      }
      if (!point && nonZero) ++magnitude;
      if (point && !nonZero) --magnitude;
    } else if (*q == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  long long exp10 = 0;
  if (q < e && (*q == 'e' || *q == 'E')) {
    const char* x = q + 1;
    bool expNeg = false;
    if (x < e && (*x == '+' || *x == '-')) {
      expNeg = *x == '-';
      ++x;
    }
    if (x >= e || !isDigit(*x)) return false;  // strtod would stop before the 'e'
    for (; x < e && isDigit(*x); ++x) {
      if (exp10 < 1000000) exp10 = exp10 * 10 + (*x - '0');
    }
    if (expNeg) exp10 = -exp10;
    q = x;
  }
  if (q != e) return false;

  double v = 0;
  auto r = std::from_chars(mant, e, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal magnitude.
    if (!nonZero || magnitude + exp10 <= 0) {
      v = 0;
    } else {
      return false;
    }
  } else if (r.ec != std::errc() || r.ptr != e) {
    return false;
  }
  if (!std::isfinite(v)) return false;
  out = negative ? -v : v;
  return true;
}

// Exact powers of ten: a double holds every one up to 1e22.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The reader's stack of nodes waiting for their container to close. Short texts live in the
// nodes, and a text may be a secret: what the stack held is wiped when it grows and when it ends.
class PendingNodes {
 public:
  PendingNodes() = default;
  PendingNodes(const PendingNodes&) = delete;
  PendingNodes& operator=(const PendingNodes&) = delete;
  ~PendingNodes() { release(); }

  // A new slot on top, to be written in place.
  Rep& emplace_back() {
    if (size_ == room_) grow();
    return nodes_[size_++];
  }
  size_t size() const { return size_; }
  const Rep* data() const { return nodes_; }
  const Rep& back() const { return nodes_[size_ - 1]; }
  void resize(size_t n) { size_ = n; }  // only ever shrinks

 private:
  void grow() {
    const size_t room = room_ ? room_ * 2 : 64;
    Rep* bigger = static_cast<Rep*>(::operator new(room * sizeof(Rep)));  // Rep is an implicit-lifetime type
    if (size_) std::memcpy(static_cast<void*>(bigger), nodes_, size_ * sizeof(Rep));
    release();
    nodes_ = bigger;
    room_ = room;
  }
  void release() {
    if (!nodes_) return;
    app::secureWipe(nodes_, room_ * sizeof(Rep));
    ::operator delete(static_cast<void*>(nodes_));
    nodes_ = nullptr;
  }

  Rep* nodes_ = nullptr;
  size_t size_ = 0, room_ = 0;
};

class Reader {
 public:
  Reader(std::string_view text, JsonArena& arena) : p_(text.data()), end_(text.data() + text.size()), arena_(arena) {}

  bool document(Rep& root) {
    skipWs();
    if (!value(0)) return false;
    skipWs();
    if (p_ != end_) return false;
    root = pending_.back();
    return true;
  }

 private:
  void skipWs() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool literal(const char* word, size_t n) {
    if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Each reads one value and pushes its node onto pending_ (a key's onto pendingKeys_). The nodes
  // are written in place: a node built elsewhere piece by piece and then copied whole would make the
  // copy wait for the pieces.
  bool value(int depth);
  bool array(int depth);
  bool object(int depth);
  // After an opening bracket: an empty container's node when the closing one follows.
  bool emptyContainer(char closing, int kind);
  // After an element: a comma (another follows), the closing bracket, or anything else.
  enum class Next { More, Close, Fail };
  Next separator(char closing);
  bool string(PendingNodes& to);
  bool escapedString(const char* start, PendingNodes& to);
  bool number(double& out);
  // Moves the elements (and keys) pending from base on into a block of their own, and pushes the
  // container's node in their place.
  bool close(int kind, size_t base, size_t keyBase);

  const char* p_;
  const char* end_;
  JsonArena& arena_;
  PendingNodes pending_;      // elements of the open arrays and objects, innermost last
  PendingNodes pendingKeys_;  // keys of the open objects
};

bool Reader::value(int depth) {
  if (depth > app::kJsonMaxDepth) return false;
  if (p_ >= end_) return false;
  switch (*p_) {
    case '"': ++p_; return string(pending_);
    case '[': ++p_; return array(depth);
    case '{': ++p_; return object(depth);
    case 't': JsonTree::putScalar(pending_.emplace_back(), JsonValue::Boolean, 0, true); return literal("true", 4);
    case 'f': JsonTree::putScalar(pending_.emplace_back(), JsonValue::Boolean); return literal("false", 5);
    case 'n': JsonTree::putScalar(pending_.emplace_back(), JsonValue::Null); return literal("null", 4);
    default: {
      double d = 0;
      if (!number(d)) return false;
      JsonTree::putScalar(pending_.emplace_back(), JsonValue::Number, d);
      return true;
    }
  }
}

bool Reader::array(int depth) {
  if (emptyContainer(']', JsonValue::Array)) return true;
  const size_t base = pending_.size();
  for (;;) {
    skipWs();
    if (!value(depth + 1)) return false;
    switch (separator(']')) {
      case Next::More: continue;
      case Next::Close: return close(JsonValue::Array, base, pendingKeys_.size());
      case Next::Fail: return false;
    }
  }
}

bool Reader::object(int depth) {
  if (emptyContainer('}', JsonValue::Object)) return true;
  const size_t base = pending_.size(), keyBase = pendingKeys_.size();
  for (;;) {
    if (p_ >= end_ || *p_ != '"') return false;
    ++p_;
    if (!string(pendingKeys_)) return false;
    skipWs();
    if (p_ >= end_ || *p_ != ':') return false;
    ++p_;
    skipWs();
    if (!value(depth + 1)) return false;
    switch (separator('}')) {
      case Next::More: skipWs(); continue;
      case Next::Close: return close(JsonValue::Object, base, keyBase);
      case Next::Fail: return false;
    }
  }
}

bool Reader::emptyContainer(char closing, int kind) {
  skipWs();
  if (p_ >= end_ || *p_ != closing) return false;
  ++p_;
  JsonTree::putPayload(pending_.emplace_back(), kind, nullptr, 0);
  return true;
}

Reader::Next Reader::separator(char closing) {
  skipWs();
  if (p_ >= end_) return Next::Fail;
  if (*p_ == ',') {
    ++p_;
    return Next::More;
  }
  if (*p_ == closing) {
    ++p_;
    return Next::Close;
  }
  return Next::Fail;
}

bool Reader::close(int kind, size_t base, size_t keyBase) {
  const size_t n = pending_.size() - base;
  if (n >= UINT32_MAX || n > SIZE_MAX / 64) return false;
  void* block = arena_.allocateNodes(JsonTree::blockBytes(kind, n));
  auto* nodes = static_cast<JsonValue*>(block);
  const Rep* from = pending_.data() + base;
  for (size_t i = 0; i < n; ++i) JsonTree::place(nodes + i, from[i]);
  if (kind == JsonValue::Object) {
    JsonValue* keys = JsonTree::keysOf(block, n);
    const Rep* fromKeys = pendingKeys_.data() + keyBase;
    for (size_t i = 0; i < n; ++i) JsonTree::place(keys + i, fromKeys[i]);
    pendingKeys_.resize(keyBase);
  }
  pending_.resize(base);
  JsonTree::putPayload(pending_.emplace_back(), kind, block, static_cast<uint32_t>(n));
  return true;
}

bool Reader::string(PendingNodes& to) {
  // p_ is just past the opening quote. Most strings have no escape: one scan, one copy (none for a
  // short one, which the node holds).
  const char* start = p_;
  const char* stop = plainRun(start, end_);
  if (stop < end_ && *stop == '"') {
    const size_t n = size_t(stop - start);
    p_ = stop + 1;
    if (n > JsonTree::kInlineMax) {
      char* at = arena_.allocateText(n + 1);
      std::memcpy(at, start, n);
      at[n] = 0;
      JsonTree::putPayload(to.emplace_back(), JsonValue::String, at, static_cast<uint32_t>(n));
    } else if (end_ - start >= 16) {
      JsonTree::putInline(to.emplace_back(), start, n);
    } else {
      to.emplace_back() = JsonTree::inlineString(start, n);
    }
    return true;
  }
  return escapedString(start, to);
}

bool Reader::escapedString(const char* start, PendingNodes& to) {
  // Written at the end of the arena's current chunk, moved on when it runs out of room.
  const char* p = start;
  // Room for 16 bytes at least, whatever the moves: a short result is read as two words.
  char* text = arena_.textBegin(64);
  size_t used = 0, room = arena_.textRoom(text);
  for (;;) {
    const char* stop = plainRun(p, end_);
    const size_t run = size_t(stop - p);
    if (room - used < run + 5) {  // the run, one escape's at most 4 bytes and the NUL
      text = arena_.textMove(text, used, run + 5);
      room = arena_.textRoom(text);
    }
    std::memcpy(text + used, p, run);
    used += run;
    if (stop >= end_) return false;
    p = stop + 1;
    if (*stop == '"') break;
    if (*stop != '\\') return false;  // control byte
    if (p >= end_) return false;
    switch (*p++) {
      case '"': text[used++] = '"'; break;
      case '/': text[used++] = '/'; break;
      case '\\': text[used++] = '\\'; break;
      case 'b': text[used++] = '\b'; break;
      case 'f': text[used++] = '\f'; break;
      case 'n': text[used++] = '\n'; break;
      case 'r': text[used++] = '\r'; break;
      case 't': text[used++] = '\t'; break;
      case 'u': {
        unsigned u;
        if (!readHex4(p, end_, u)) return false;
        uint32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
          unsigned lo;
          if (end_ - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
          p += 2;
          if (!readHex4(p, end_, lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
          cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
          cp = 0xFFFD;
        }
        used += app::encodeUtf8(cp, text + used);
        break;
      }
      default: return false;
    }
  }
  if (used >= UINT32_MAX) return false;
  text[used] = 0;
  p_ = p;
  if (used > JsonTree::kInlineMax) {
    JsonTree::putPayload(to.emplace_back(), JsonValue::String, text, static_cast<uint32_t>(used));
    arena_.textEnd(text + used + 1);
  } else {
    std::memset(text + used, 0, 16 - used);  // a short one leaves the room unused
    JsonTree::putInline(to.emplace_back(), text, used);
    app::secureWipe(text, used);
  }
  return true;
}

bool Reader::number(double& out) {
  const char* const b = p_;
  // The common forms -?digits(.digits)? with up to 18 digits have an exact short conversion; the
  // rest goes through the full one.
  const char* q = b;
  const bool negative = q < end_ && *q == '-';
  q += negative;
  int64_t mantissa = 0;
  int digits = 0, fraction = 0;
  // A 19th digit stops the loops; the run then goes on with a number byte and takes the full path.
  for (; q < end_ && isDigit(*q) && digits < 18; ++q, ++digits) mantissa = mantissa * 10 + (*q - '0');
  if (q < end_ && *q == '.') {
    ++q;
    for (; q < end_ && isDigit(*q) && digits < 18; ++q, ++digits, ++fraction) mantissa = mantissa * 10 + (*q - '0');
  }
  if (digits > 0 && (q == end_ || !isNumberByte(*q))) {
    double v = static_cast<double>(mantissa);  // below 2^63: one rounding
    bool exact = fraction == 0;
#if FLT_EVAL_METHOD == 0
    // Both operands exact and one division rounded once: the correctly rounded quotient.
    if (!exact && mantissa <= (int64_t(1) << 53) && fraction <= 22) {
      v /= kPow10[fraction];
      exact = true;
    }
#endif
    if (exact) {
      out = negative ? -v : v;
      p_ = q;
      return true;
    }
  }
  const char* e = b;
  while (e < end_ && isNumberByte(*e)) ++e;
  if (e == b) return false;
  p_ = e;
  return convertNumberRun(b, e, out);
}

// The first chunk holds the tree of a typical reply (about twice its text); a larger tree takes
// a few more chunks.
size_t firstChunkFor(size_t textBytes) { return textBytes * 5 / 2 + 256; }

}  // namespace

namespace app {

bool parseJson(std::string_view text, JsonValue& out) {
  out = JsonValue();
  if (uint64_t(text.size()) >= UINT32_MAX) return false;
  JsonArena arena(firstChunkFor(text.size()));
  Reader reader(text, arena);
  Rep root;
  if (!reader.document(root)) return false;
  const bool container = root.kind == JsonValue::Array || root.kind == JsonValue::Object;
  if ((root.kind == JsonValue::String && !(root.flags & JsonTree::kInline)) || (container && root.size() > 0))
    JsonTree::own(out, arena, root, root.size());
  else
    JsonTree::rep(out) = root;  // a scalar, a short string or an empty container owns nothing
  return true;
}

}  // namespace app
