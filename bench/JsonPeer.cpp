/*
 * Parses JSON text into heap-allocated documents, counts their values and writes them back through
 * a reusable buffer, keeping RapidJSON's types out of the callers' sight.
 */
#include "JsonPeer.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace qrvbench::json_peer {

struct TDocument {
  rapidjson::Document Doc;
};

struct TBuffer {
  rapidjson::StringBuffer Out;
};

TDocument* Parse(const char* text) {
  auto* doc = new TDocument();
  doc->Doc.Parse(text);
  return doc;
}

void Free(TDocument* doc) { delete doc; }

namespace {

// Recurses once per nesting level; member names are not counted, so {"a":[1,2]} gives 4: object,
// array and two numbers.
size_t Count(const rapidjson::Value& v) {
  size_t n = 1;
  if (v.IsObject())
    for (auto& m : v.GetObject()) n += Count(m.value);
  else if (v.IsArray())
    for (auto& e : v.GetArray()) n += Count(e);
  return n;
}

}  // namespace

size_t CountValues(const TDocument* doc) { return Count(doc->Doc); }

TBuffer* NewBuffer() { return new TBuffer(); }

void FreeBuffer(TBuffer* buffer) { delete buffer; }

size_t Write(const TDocument* doc, TBuffer* buffer) {
  // Without this, each round's text would be appended to the last.
  buffer->Out.Clear();
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer->Out);
  doc->Doc.Accept(writer);
  return buffer->Out.GetSize();
}

}  // namespace qrvbench::json_peer
