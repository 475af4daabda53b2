// The program's JSON value: a tree of null, boolean, number, string, array and object values
// (object members in text order, duplicates kept), a reader for whole UTF-8 texts and the two
// small writers used to build request bodies.
//
// A value is 16 bytes and holds a text of up to 13 bytes itself. A tree read by app::parseJson, or
// copied, keeps all its nodes and longer texts in one arena owned by its root: reading costs a few
// large allocations instead of one per node and text, and releasing the root frees the arena at
// once. Nodes inside a tree are reached only as const; copying one gives an independent tree.
// Trees built in code grow through append and addMember on the value that owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The text of a string or key: UTF-8 bytes followed by a NUL byte (so c_str() works), valid while the
// value that holds it lives (see JsonValue::text). Converts to std::string where one is needed.
class JsonText : public std::string_view {
 public:
  constexpr JsonText() noexcept : std::string_view("", 0) {}
  constexpr JsonText(const char* bytes, size_t size) noexcept : std::string_view(bytes, size) {}
  const char* c_str() const noexcept { return data(); }
  std::string str() const { return std::string(data(), size()); }
  operator std::string() const { return str(); }
};

class JsonKeys;

class JsonValue {
 public:
  enum Kind : int { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };

  JsonValue() noexcept = default;  // null
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept : rep_(other.rep_) { other.rep_ = Rep(); }
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue() {
    if (rep_.flags & kOwner) release();
  }

  // Values built in code. A number is expected to be finite, as the reader guarantees.
  static JsonValue makeBool(bool value) noexcept;
  static JsonValue makeNumber(double value) noexcept;
  static JsonValue makeString(std::string_view text);
  static JsonValue makeArray() noexcept;
  static JsonValue makeObject() noexcept;
  // Appends an element to this array, or a member to this object (false, and nothing changes, for
  // another kind). A value given by rvalue hands its storage over; otherwise it is copied.
  bool append(const JsonValue& item);
  bool append(JsonValue&& item);
  bool addMember(std::string_view key, const JsonValue& value);
  bool addMember(std::string_view key, JsonValue&& value);

  int kind() const noexcept { return rep_.kind; }
  bool isNull() const noexcept { return rep_.kind == Null; }
  bool isObject() const noexcept { return rep_.kind == Object; }
  bool isArray() const noexcept { return rep_.kind == Array; }
  bool isString() const noexcept { return rep_.kind == String; }
  bool isNumber() const noexcept { return rep_.kind == Number; }
  bool isBool() const noexcept { return rep_.kind == Boolean; }

  // The value of a boolean (false otherwise), of a number (0 otherwise, always finite when read),
  // of a string (empty otherwise). A short text is held in the value itself: its view lasts while
  // the value stays where it is, a longer one's while the tree lives.
  bool boolean() const noexcept { return rep_.kind == Boolean && (rep_.flags & kTrue); }
  double number() const noexcept { return rep_.kind == Number ? rep_.number() : 0; }
  JsonText text() const noexcept;
  // The elements of an array or the member values of an object; empty for other kinds.
  std::span<const JsonValue> items() const noexcept;
  // The member names of an object, parallel to items(); empty for other kinds.
  JsonKeys keys() const noexcept;

  // First member whose key equals name byte for byte; null when not an object or absent.
  const JsonValue* find(std::string_view name) const noexcept;

  // Forgiving getters: a missing or mistyped member gives the empty or zero value.
  std::string getString(std::string_view name) const;
  bool getBool(std::string_view name) const noexcept;
  double getNumber(std::string_view name) const noexcept;
  int getInt(std::string_view name) const noexcept;

 private:
  friend struct JsonTree;  // the reader, the copier and the builders (json_tree.h)

  // The head of an owned tree's storage; the arena that holds it follows (json_tree.h).
  struct Storage {
    const void* payload;  // what a nested node of the same kind points to
    uint32_t capacity;    // element room of an Array's or Object's payload
  };
  static constexpr uint8_t kTrue = 1;    // a boolean's value
  static constexpr uint8_t kOwner = 2;   // the root of a tree: the payload points to its storage
  static constexpr uint8_t kInline = 4;  // a String whose bytes are in the node
  static constexpr size_t kInlineMax = 13;
  // The whole state, trivially copyable: nodes inside an arena are copied bit for bit. Bytes 0..7 of
  // the payload hold a number or a pointer, bytes 8..11 the size; an inline String's bytes and NUL
  // fill it from byte 0, and byte 13 holds 13 minus its length (the NUL when it is 13 long). The
  // pointer of a String leads to size bytes and a NUL; of an Array to size nodes; of an Object to
  // size nodes, then (after the block's room of nodes) size key nodes, which are Strings.
  struct Rep {
    alignas(8) unsigned char payload[14] = {};
    uint8_t kind = Null;
    uint8_t flags = 0;

    double number() const noexcept { return load<double>(0); }
    const void* ptr() const noexcept { return load<const void*>(0); }
    Storage* storage() const noexcept { return load<Storage*>(0); }
    uint32_t size() const noexcept { return load<uint32_t>(8); }
    void setNumber(double v) noexcept { store(0, v); }
    void setPtr(const void* p) noexcept { store(0, p); }
    void setSize(uint32_t n) noexcept { store(8, n); }
    template <class T>
    T load(size_t at) const noexcept {
      T v;
      std::memcpy(&v, payload + at, sizeof v);
      return v;
    }
    template <class T>
    void store(size_t at, T v) noexcept {
      std::memcpy(payload + at, &v, sizeof v);
    }
  };
  explicit JsonValue(const Rep& rep) noexcept : rep_(rep) {}
  const void* payload() const noexcept { return (rep_.flags & kOwner) ? rep_.storage()->payload : rep_.ptr(); }
  uint32_t room() const noexcept { return (rep_.flags & kOwner) ? rep_.storage()->capacity : rep_.size(); }
  void release() noexcept;

  Rep rep_;
};

// The member names of an object, in order: a view of the object's key nodes that yields their texts.
class JsonKeys {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = JsonText;
    using reference = JsonText;
    using pointer = void;
    using difference_type = std::ptrdiff_t;
    iterator() noexcept = default;
    explicit iterator(const JsonValue* at) noexcept : at_(at) {}
    JsonText operator*() const noexcept;
    iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const iterator&) const noexcept = default;

   private:
    const JsonValue* at_ = nullptr;
  };

  JsonKeys() noexcept = default;
  JsonKeys(const JsonValue* nodes, size_t size) noexcept : nodes_(nodes), size_(size) {}
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  JsonText operator[](size_t i) const noexcept;
  JsonText front() const noexcept { return (*this)[0]; }
  JsonText back() const noexcept { return (*this)[size_ - 1]; }
  iterator begin() const noexcept { return iterator(nodes_); }
  iterator end() const noexcept { return iterator(nodes_ + size_); }

 private:
  const JsonValue* nodes_ = nullptr;
  size_t size_ = 0;
};

static_assert(sizeof(JsonValue) == 16, "a JSON node stays compact");

inline JsonText JsonValue::text() const noexcept {
  if (rep_.kind != String) return {};
  if (rep_.flags & kInline)
    return JsonText(reinterpret_cast<const char*>(rep_.payload), kInlineMax - rep_.payload[kInlineMax]);
  return JsonText(static_cast<const char*>(payload()), rep_.size());
}

inline std::span<const JsonValue> JsonValue::items() const noexcept {
  if ((rep_.kind != Array && rep_.kind != Object) || rep_.size() == 0) return {};
  return {static_cast<const JsonValue*>(payload()), rep_.size()};
}

inline JsonKeys JsonValue::keys() const noexcept {
  if (rep_.kind != Object || rep_.size() == 0) return {};
  return JsonKeys(static_cast<const JsonValue*>(payload()) + room(), rep_.size());
}

inline JsonText JsonKeys::iterator::operator*() const noexcept { return at_->text(); }
inline JsonText JsonKeys::operator[](size_t i) const noexcept { return nodes_[i].text(); }

namespace app {

inline constexpr int kJsonMaxDepth = 64;

// Parses the whole text; true when exactly one value and only white space follow.
// On false, out is null.
bool parseJson(std::string_view text, JsonValue& out);

// The text as a JSON string literal, quotes included.
std::string jsonQuote(std::string_view text);

// A flat object: string members, then integer members, no spaces.
std::string jsonObject(const std::vector<std::pair<std::string, std::string>>& strings,
                       const std::vector<std::pair<std::string, int>>& integers = {});

// Number formatting used by getString: "%lld" for integral values inside the 64-bit range,
// otherwise "%g"; independent of the C locale.
std::string jsonNumberText(double v);

// A number converted to int: truncated toward zero and clamped to the int range.
int jsonNumberToInt(double v);

// Wipes every string value of a tree (keys stay): a parsed reply or file holds its secrets there.
void secureWipe(JsonValue& value);

}  // namespace app
