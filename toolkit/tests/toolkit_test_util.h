// Form objects built in code for the toolkit tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "resources/form_stream.h"

namespace vcltest {

inline vcl::FormValue integer(int64_t v) {
  vcl::FormValue f;
  f.kind = vcl::FormValue::Integer;
  f.integer = v;
  return f;
}
// Shares the integer field with whole numbers, as 1 or 0; kind alone tells them apart.
inline vcl::FormValue boolean(bool v) {
  vcl::FormValue f;
  f.kind = vcl::FormValue::Boolean;
  f.integer = v ? 1 : 0;
  return f;
}
inline vcl::FormValue ident(const std::u16string& s) {
  vcl::FormValue f;
  f.kind = vcl::FormValue::Identifier;
  f.text = s;
  return f;
}
inline vcl::FormValue string(const std::u16string& s) {
  vcl::FormValue f;
  f.kind = vcl::FormValue::String;
  f.text = s;
  return f;
}
// Each item is itself an Identifier value, kept in the order given.
inline vcl::FormValue set(std::initializer_list<const char16_t*> items) {
  vcl::FormValue f;
  f.kind = vcl::FormValue::Set;
  for (auto* i : items) f.items.push_back(ident(i));
  return f;
}

struct Node {
  std::unique_ptr<vcl::FormNode> node = std::make_unique<vcl::FormNode>();
  Node(const std::string& cls, const std::string& name) {
    node->className = cls;
    node->objectName = name;
  }
  // Appends without looking for an earlier property of the same name, so duplicates both stay, in
  // call order.
  Node& prop(const std::string& name, vcl::FormValue v) {
    node->properties.emplace_back(name, std::move(v));
    return *this;
  }
  // Inside this body c is an lvalue, so the call picks the overload below instead of itself.
  Node& child(Node&& c) { return child(c); }
  // Takes the node out of c, which is left empty and must not be dereferenced or extended
  // afterwards.
  Node& child(Node& c) {
    node->children.push_back(std::move(c.node));
    return *this;
  }
  const vcl::FormNode& operator*() const { return *node; }
};

}  // namespace vcltest
