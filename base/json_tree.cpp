/*
 * Keeps a JSON tree's nodes and texts in chunks that are freed together, and builds, copies and
 * extends trees there. An owning root points to a Storage record lying in a chunk of the very
 * arena it holds, so own moves the arena into the record and release moves it out before freeing.
 * Nested nodes own nothing and point straight at their blocks. When add receives an owning item,
 * the item's chunks join the receiving tree.
 */
#include "base/json_tree.h"

#include <algorithm>
#include <cstring>

#include "base/secure_wipe.h"

JsonArena::JsonArena(JsonArena&& other) noexcept
    : head_(other.head_), cur_(other.cur_), end_(other.end_), nextChunk_(other.nextChunk_) {
  other.head_ = nullptr;
  other.cur_ = other.end_ = nullptr;
}

JsonArena::~JsonArena() {
  for (Chunk* c = head_; c;) {
    Chunk* next = c->next;
    c->~Chunk();
    ::operator delete(static_cast<void*>(c));
    c = next;
  }
}

// Gives up the rest of the current chunk. Sizes double, 256 then 512, up to kMaxGrowth; a request
// above that gets a chunk of its own size, and the next chunk repeats that size.
void JsonArena::grow(size_t bytes) {
  const size_t data = std::max(nextChunk_, bytes);
  char* mem = static_cast<char*>(::operator new(kHeader + data));
  head_ = ::new (static_cast<void*>(mem)) Chunk{head_};
  cur_ = mem + kHeader;
  end_ = cur_ + data;
  nextChunk_ = std::min(data * 2, std::max(data, kMaxGrowth));
}

char* JsonArena::textMove(char* text, size_t used, size_t room) {
  // At least doubled, so that a long text moves only a few times.
  grow(std::max(used + room, 2 * used));
  std::memcpy(cur_, text, used);
  app::secureWipe(text, used);  // the old copy may be a secret's beginning
  // cur_ stays at the text's start, so nothing else may be allocated before textEnd moves it.
  return cur_;
}

void JsonArena::adopt(JsonArena& other) noexcept {
  if (!other.head_) return;
  if (!head_) {
    std::swap(head_, other.head_);
    std::swap(cur_, other.cur_);
    std::swap(end_, other.end_);
    return;
  }
  // Behind the current chunk, which keeps serving allocations.
  Chunk* last = other.head_;
  while (last->next) last = last->next;
  // With chunks A, B here and X, Y in other, the list becomes A, X, Y, B.
  last->next = head_->next;
  head_->next = other.head_;
  other.head_ = nullptr;
  other.cur_ = other.end_ = nullptr;
}

void JsonTree::own(JsonValue& out, JsonArena& arena, const Rep& root, uint32_t room) {
  void* at = arena.allocateNodes(sizeof(Storage));
  auto* storage = ::new (at) Storage{{root.ptr(), room}, std::move(arena)};
  // Overwrites the node without releasing a tree it held, so out must not be an owner here.
  out.rep_ = root;
  out.rep_.setPtr(storage);
  out.rep_.flags |= JsonValue::kOwner;
}

void JsonValue::release() noexcept {
  auto* storage = static_cast<JsonTree::Storage*>(rep_.storage());
  JsonArena arena(std::move(storage->arena));
  storage->~Storage();
  // The arena frees its chunks here, the one that held the storage among them.
}

JsonTree::Rep JsonTree::string(JsonArena& arena, std::string_view text) {
  if (text.size() <= JsonValue::kInlineMax) return inlineString(text.data(), text.size());
  char* at = arena.allocateText(text.size() + 1);
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = 0;
  return withPayload(JsonValue::String, at, static_cast<uint32_t>(text.size()));
}

void JsonTree::wipeString(JsonValue& node) noexcept {
  const JsonText text = node.text();
  app::secureWipe(const_cast<char*>(text.data()), text.size());
  // The inline length byte counts unused places, so kInlineMax there means an empty string.
  if (node.rep_.flags & JsonValue::kInline)
    node.rep_.payload[JsonValue::kInlineMax] = JsonValue::kInlineMax;
  else
    node.rep_.setSize(0);
}

size_t JsonTree::copyBytes(const JsonValue& v) noexcept {
  auto stringBytes = [](const JsonValue& s) {
    const size_t n = s.text().size();
    return n <= JsonValue::kInlineMax ? 0 : n + 1;
  };
  if (v.isString()) return stringBytes(v);
  if (v.items().empty()) return 0;
  // A block may follow a text of any length, so the largest possible padding is counted for each.
  size_t bytes = alignof(JsonValue) - 1 + blockBytes(v.kind(), v.items().size());
  for (const JsonValue& item : v.items()) bytes += copyBytes(item);
  if (v.isObject()) {
    const JsonValue* keys = keysOf(v);
    for (size_t i = 0; i < v.items().size(); ++i) bytes += stringBytes(keys[i]);
  }
  return bytes;
}

JsonTree::Rep JsonTree::copyInto(JsonArena& arena, const JsonValue& v) {
  if (v.isString()) return string(arena, v.text());
  if (!v.isArray() && !v.isObject()) return scalar(v.kind(), v.number(), v.boolean());
  const auto items = v.items();
  if (items.empty()) return withPayload(v.kind(), nullptr, 0);
  // Room equals the item count, so an object's keys start right behind its last item.
  void* block = arena.allocateNodes(blockBytes(v.kind(), items.size()));
  auto* nodes = static_cast<JsonValue*>(block);
  for (size_t i = 0; i < items.size(); ++i) place(nodes + i, copyInto(arena, items[i]));
  if (v.isObject()) {
    const JsonValue* from = keysOf(v);
    JsonValue* keys = keysOf(block, items.size());
    for (size_t i = 0; i < items.size(); ++i) place(keys + i, string(arena, from[i].text()));
  }
  return withPayload(v.kind(), block, static_cast<uint32_t>(items.size()));
}

bool JsonTree::add(JsonValue& to, const std::string_view* key, JsonValue&& item) {
  Rep& r = to.rep_;
  const int kind = key ? JsonValue::Object : JsonValue::Array;
  // A value cannot be added to itself: the merge below would join an arena to itself.
  if (r.kind != kind || &item == &to || r.size() == UINT32_MAX) return false;
  if (!(r.flags & JsonValue::kOwner)) {  // an empty container made in code, or a copy of one
    JsonArena arena;
    own(to, arena, withPayload(kind, nullptr, 0), 0);
  }
  auto* storage = static_cast<Storage*>(r.storage());
  const uint32_t size = r.size();
  if (size == storage->capacity) {
    // Room goes 4, 8, 16 and so on; above half of UINT32_MAX it becomes the maximum instead of
    // wrapping.
    const uint32_t room = size == 0 ? 4 : size > UINT32_MAX / 2 ? UINT32_MAX : size * 2;
    void* block = storage->arena.allocateNodes(blockBytes(kind, room));
    const auto* old = static_cast<const JsonValue*>(storage->payload);
    for (uint32_t i = 0; i < size; ++i) place(static_cast<JsonValue*>(block) + i, old[i].rep_);
    if (key) {
      const JsonValue* oldKeys = keysOf(to);
      for (uint32_t i = 0; i < size; ++i) place(keysOf(block, room) + i, oldKeys[i].rep_);
    }
    storage->payload = block;
    storage->capacity = room;
  }

  Rep node = item.rep_;
  if (node.flags & JsonValue::kOwner) {
    // The item's arena joins this one; its payload becomes a nested node's.
    auto* from = static_cast<Storage*>(node.storage());
    if (node.kind == JsonValue::Object && node.size() && from->capacity != node.size()) {
      // A nested object's keys follow its size's room of nodes.
      auto* block = static_cast<JsonValue*>(const_cast<void*>(from->payload));
      // With room 4 and 3 members, keys move from slots 4..6 to 3..5; going upwards reads each
      // slot before it is overwritten.
      for (uint32_t i = 0; i < node.size(); ++i) place(block + node.size() + i, block[from->capacity + i].rep_);
    }
    node.setPtr(from->payload);
    node.flags = static_cast<uint8_t>(node.flags & ~JsonValue::kOwner);
    storage->arena.adopt(from->arena);
    // The record's chunk now belongs to this tree, so its memory is still valid, and its emptied
    // arena frees nothing.
    from->~Storage();
    item.rep_ = Rep();
  }
  void* block = const_cast<void*>(storage->payload);
  place(static_cast<JsonValue*>(block) + size, node);
  if (key) place(keysOf(block, storage->capacity) + size, string(storage->arena, *key));
  // Counted last: if allocating the key throws, the new slot stays outside the size.
  r.setSize(size + 1);
  return true;
}
