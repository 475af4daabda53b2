// Binary form streams ("TPF0"): the reader that turns one stream into a tree of objects with typed
// property values, and the getters the loader and the controls read them through. The reader does
// not interpret class or property names. Portable; texts are UTF-16 in std::u16string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vcl {

struct FormCollectionItem;

// One property value. Binary data point into the stream buffer, which must outlive the value.
struct FormValue {
  enum Kind : int {
    Null = 0,
    Integer = 1,
    Float = 2,
    String = 3,
    Identifier = 4,
    Boolean = 5,
    Binary = 6,
    Set = 7,
    List = 8,
    Collection = 9,
  };

  int kind = Null;
  int64_t integer = 0;            // also a boolean as 0 or 1
  double number = 0;              // the float kind
  std::u16string text;            // string and identifier kinds
  std::vector<FormValue> items;   // list (any values) and set (identifiers)
  const uint8_t* data = nullptr;  // binary kind: a view of the stream's bytes
  size_t dataLength = 0;
  std::vector<FormCollectionItem> collection;
};

// One item of a collection value; a name repeated inside one item keeps the last value.
struct FormCollectionItem {
  std::map<std::string, FormValue> properties;
};

// One streamed object; owns its children.
struct FormNode {
  std::string className;
  std::string objectName;
  std::vector<std::pair<std::string, FormValue>> properties;  // stream order, duplicates kept
  std::vector<std::unique_ptr<FormNode>> children;

  // The first property of that exact name, or null.
  const FormValue* findProperty(std::string_view name) const;
  FormValue* findProperty(std::string_view name);
};

// Parses one stream; null when it is shorter than 4 bytes, the magic is not "TPF0", or anything in
// the root object is malformed. Bytes after the root object are not examined.
std::unique_ptr<FormNode> readFormStream(const uint8_t* data, size_t length);

// Typed getters over one node's properties (the first occurrence of the name).
// Integer or boolean: the low 32 bits; float: truncated toward zero (clamped to the int range).
int propInt(const FormNode& node, std::string_view name, int defaultValue);
// Integer or boolean: != 0; identifier: exactly "True".
bool propBool(const FormNode& node, std::string_view name, bool defaultValue);
// String or identifier: its text.
std::u16string propText(const FormNode& node, std::string_view name, std::u16string_view defaultValue = {});
// String or identifier: each UTF-16 unit cut to one byte; otherwise empty.
std::string propIdent(const FormNode& node, std::string_view name);
// Set or list: whether an item's text equals the identifier.
bool propSetHas(const FormNode& node, std::string_view name, std::string_view identifier);

// Text bytes of a stream string: UTF-8 when they are valid UTF-8, else Windows code page 1256.
std::u16string decodeFormText(const uint8_t* bytes, size_t length);
// The 80-bit extended float: (sign) mantissa x 2^(exponent - 16446); 0 when both are 0.
double extendedToDouble(uint64_t mantissa, uint16_t signAndExponent);

// The stream reader: a position over a byte range and an error flag. Once the flag is set nothing
// more is consumed.
class FormReader {
 public:
  // Objects, lists and collections nest at most this deep; deeper streams are errors.
  static constexpr int kMaxDepth = 64;

  FormReader(const uint8_t* data, size_t length) : data_(data), length_(length), scratch_(kMaxDepth + 2) {}

  bool failed() const { return error_; }
  size_t position() const { return pos_; }
  bool atEnd() const { return pos_ >= length_; }

  // The next byte; at the end sets the error flag and returns 0.
  uint8_t readByte();
  // The next n bytes; when fewer remain, sets the error flag, moves to the end and returns null.
  const uint8_t* take(size_t n);
  // A length byte and that many bytes.
  std::string readShortString();
  // One tag byte and its payload.
  FormValue readValue();
  // One object with its properties and children; null after an error.
  std::unique_ptr<FormNode> readObject();

 private:
  int peek() const { return pos_ < length_ ? data_[pos_] : -1; }
  void fail();
  uint32_t readU32();
  uint64_t readU64();
  bool enter();
  void leave() { --depth_; }
  void readCollection(FormValue& value);
  void readProperties(std::vector<std::pair<std::string, FormValue>>& out);

  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
  bool error_ = false;
  int depth_ = 0;
  std::vector<std::vector<std::pair<std::string, FormValue>>> scratch_;  // one per nesting depth
};

}  // namespace vcl
