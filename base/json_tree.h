// Inside the JSON value: the arena that holds a tree's nodes and texts, and the node access that the
// reader, the copier and the builders share. Used only by base/json*.cpp.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "base/json.h"

// Memory of one tree: chunks taken from the heap and released together, never piece by piece.
class JsonArena {
 public:
  // firstChunk: data bytes of the first chunk (the reader sizes it from the text); later chunks
  // double.
  explicit JsonArena(size_t firstChunk = 0) noexcept : nextChunk_(firstChunk < kMinChunk ? kMinChunk : firstChunk) {}
  JsonArena(JsonArena&& other) noexcept;
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  JsonArena& operator=(JsonArena&&) = delete;
  ~JsonArena();

  // Room for nodes and keys, aligned for them.
  void* allocateNodes(size_t bytes) {
    size_t pad = (kAlign - reinterpret_cast<uintptr_t>(cur_) % kAlign) % kAlign;
    if (size_t(end_ - cur_) < pad + bytes) {
      grow(bytes);  // a new chunk starts aligned
      pad = 0;
    }
    char* at = cur_ + pad;
    cur_ = at + bytes;
    return at;
  }
  // Room for text bytes, unaligned.
  char* allocateText(size_t bytes) {
    if (size_t(end_ - cur_) < bytes) grow(bytes);
    char* at = cur_;
    cur_ += bytes;
    return at;
  }

  // A text of unknown length written at the end of the current chunk: textBegin gives its start
  // with at least room bytes free behind it; textRoom tells how many bytes from text on are free;
  // textMove takes it (its used bytes) to a new chunk with room more bytes free and wipes the old
  // copy; textEnd keeps the bytes up to end.
  char* textBegin(size_t room) {
    if (size_t(end_ - cur_) < room) grow(room);
    return cur_;
  }
  size_t textRoom(const char* text) const { return size_t(end_ - text); }
  char* textMove(char* text, size_t used, size_t room);
  void textEnd(char* end) { cur_ = end; }

  // Takes over the chunks of other, whose allocations stay valid; other is left empty.
  void adopt(JsonArena& other) noexcept;

 private:
  static constexpr size_t kMinChunk = 256;
  static constexpr size_t kMaxGrowth = size_t(64) << 20;  // a doubled chunk stays below this
  static constexpr size_t kAlign = alignof(JsonValue);
  struct Chunk {
    Chunk* next;
  };
  // The chunk's data starts after its header, aligned (the heap's blocks are).
  static constexpr size_t kHeader = (sizeof(Chunk) + kAlign - 1) / kAlign * kAlign;
  void grow(size_t bytes);

  Chunk* head_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t nextChunk_;
};

// Node access for the reader, the copier and the builders.
struct JsonTree {
  using Rep = JsonValue::Rep;
  static constexpr uint8_t kInline = JsonValue::kInline;
  static constexpr size_t kInlineMax = JsonValue::kInlineMax;

  // What an owned tree holds: its payload (the head, read by the inline accessors) and its arena.
  struct Storage : JsonValue::Storage {
    JsonArena arena;
  };

  static Rep& rep(JsonValue& v) noexcept { return v.rep_; }
  static const Rep& rep(const JsonValue& v) noexcept { return v.rep_; }
  static const void* payload(const JsonValue& v) noexcept { return v.payload(); }

  static Rep scalar(int kind, double number = 0, bool truth = false) noexcept {
    Rep r;
    r.kind = static_cast<uint8_t>(kind);
    if (kind == JsonValue::Number) r.setNumber(number);
    if (truth) r.flags = JsonValue::kTrue;
    return r;
  }
  static Rep withPayload(int kind, const void* payload, uint32_t size) noexcept {
    Rep r;
    r.kind = static_cast<uint8_t>(kind);
    r.setPtr(payload);
    r.setSize(size);
    return r;
  }
  // A String node: held inline when short, else its bytes and a NUL copied into arena.
  static Rep string(JsonArena& arena, std::string_view text);
  static Rep inlineString(const char* bytes, size_t size) noexcept {
    Rep r;
    r.kind = JsonValue::String;
    r.flags = JsonValue::kInline;
    std::memcpy(r.payload, bytes, size);  // the rest stays zero: the NUL
    r.payload[JsonValue::kInlineMax] = static_cast<unsigned char>(JsonValue::kInlineMax - size);
    return r;
  }
  // The reader writes its nodes in place as two words (a node stored piece by piece and then read
  // whole makes the read wait for the pieces): bytes 0..7, and bytes 8..15, which on a little-endian
  // machine hold the size, the inline length byte, the kind and the flags from the low end up.
  static_assert(offsetof(Rep, kind) == 14 && offsetof(Rep, flags) == 15, "the node's two words");
  static constexpr bool kWords = std::endian::native == std::endian::little;
  static void putWords(Rep& r, uint64_t lo, uint64_t hi) noexcept {
    std::memcpy(static_cast<void*>(&r), &lo, 8);  // Rep is trivially copyable
    std::memcpy(reinterpret_cast<char*>(static_cast<void*>(&r)) + 8, &hi, 8);
  }
  static uint64_t tagWord(int kind, uint8_t flags, uint32_t size = 0) noexcept {
    return uint64_t(size) | uint64_t(kind) << 48 | uint64_t(flags) << 56;
  }
  static void putScalar(Rep& r, int kind, double number = 0, bool truth = false) noexcept {
    if constexpr (kWords) {
      uint64_t lo = 0;
      if (kind == JsonValue::Number) std::memcpy(&lo, &number, 8);
      putWords(r, lo, tagWord(kind, truth ? JsonValue::kTrue : 0));
    } else {
      r = scalar(kind, number, truth);
    }
  }
  static void putPayload(Rep& r, int kind, const void* payload, uint32_t size) noexcept {
    if constexpr (kWords) {
      putWords(r, uint64_t(reinterpret_cast<uintptr_t>(payload)), tagWord(kind, 0, size));
    } else {
      r = withPayload(kind, payload, size);
    }
  }
  // As inlineString into r, when 16 bytes can be read from bytes on.
  static void putInline(Rep& r, const char* bytes, size_t size) noexcept {
    if constexpr (kWords) {
      uint64_t lo, hi;
      std::memcpy(&lo, bytes, 8);
      std::memcpy(&hi, bytes + 8, 8);
      if (size < 8) {
        lo &= size ? ~uint64_t(0) >> (64 - 8 * size) : 0;
        hi = 0;
      } else {
        hi &= size > 8 ? ~uint64_t(0) >> (64 - 8 * (size - 8)) : 0;
      }
      putWords(r, lo, hi | uint64_t(JsonValue::kInlineMax - size) << 40 | tagWord(JsonValue::String, JsonValue::kInline));
    } else {
      r = inlineString(bytes, size);
    }
  }
  // Starts the lifetime of a node in arena memory; nodes in an arena are never destroyed one by one.
  static void place(JsonValue* at, const Rep& r) noexcept { ::new (static_cast<void*>(at)) JsonValue(r); }

  // Bytes of an Array's or Object's block with room for n members (an Object's keys are nodes too).
  static size_t blockBytes(int kind, size_t n) noexcept {
    return n * sizeof(JsonValue) * (kind == JsonValue::Object ? 2 : 1);
  }
  static JsonValue* keysOf(void* block, size_t room) noexcept { return static_cast<JsonValue*>(block) + room; }
  static const JsonValue* keysOf(const JsonValue& v) noexcept {
    return static_cast<const JsonValue*>(v.payload()) + v.room();
  }

  // Zeroes a String's bytes (in the node, or in the tree's arena) and empties it.
  static void wipeString(JsonValue& node) noexcept;
  // Appends item to an Array (key null) or a member to an Object; false for another kind.
  static bool add(JsonValue& to, const std::string_view* key, JsonValue&& item);
  // Makes out the root that owns arena; root is the payload's node as a nested node would hold it,
  // room the element room of its block.
  static void own(JsonValue& out, JsonArena& arena, const Rep& root, uint32_t room);
  // The payload bytes that copying v needs beyond its node (alignment included).
  static size_t copyBytes(const JsonValue& v) noexcept;
  // Copies v's payload into arena; the result is v's node as a nested node of that arena.
  static Rep copyInto(JsonArena& arena, const JsonValue& v);
};
