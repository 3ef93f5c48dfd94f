#pragma once
// The Arrow schema that Arrow-based writers store under the key-value
// metadata key "ARROW:schema" (base64 of an IPC Schema message). Readers of
// such files hand back the Arrow types it names, so a text column written as
// large or dictionary-encoded strings is not a plain Utf8 column. Only the
// top-level fields' names and type names are decoded; anything malformed
// yields nothing and the Parquet schema alone applies.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel_platform::parquet {

struct ArrowFieldType {
  std::string name;
  // Arrow-style type name: "Float64", "Utf8", "LargeUtf8", "Utf8View",
  // "Dictionary(Int32, Utf8)", "Float32", ...
  std::string type_name;
};

std::optional<std::vector<ArrowFieldType>> decode_arrow_schema(std::string_view base64);

}  // namespace quarvel_platform::parquet
