/*
 * Pins the kind and the exact wording of every SeismicStoreError alternative, then the debug form
 * and the conversions into and out of the type. Errors are built through the factories, from field
 * structs and from the SEG-Y layer's errors, so each way in is exercised. Texts are compared
 * whole, so a change of wording in error.cpp or in a layer that supplies the text has to be
 * matched here.
 */
#include "quarvel_seismic_runtime/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/value.hpp"

namespace quarvel_seismic_runtime {
namespace {

namespace sse = seismic_store_error;
namespace inspect = quarvel_seismic_io::inspect;
namespace reader = quarvel_seismic_io::reader;

// One row or more per kind. As kind() is the variant's index, a mismatch in order between the enum
// and the variant shows up here as a wrong kind.
TEST(SeismicStoreError, DisplaysEveryKind) {
  struct Case {
    // The table's InspectError and ReadError entries reach this member through the implicit
    // constructors; making those explicit would stop the table from compiling.
    SeismicStoreError error;
    SeismicStoreErrorKind kind;
    std::string text;
  };
  // 0xFF never occurs in valid UTF-8. The row using this path expects the bytes EF BF BD, the
  // encoding of U+FFFD, in its place.
  const std::string bad_path = std::string("/data/a") + '\xff' + ".qmvol";
  // The Io rows expect the platform's own error strings and the numbers 2 and 13. The second one
  // enters as a generic-category error_code and must get the same numbered form as a bare errno.
  // An empty message stays empty, with no substitute text.
  const Case cases[] = {
      {SeismicStoreError::message("plain words"), SeismicStoreErrorKind::Message, "plain words"},
      {SeismicStoreError::message(""), SeismicStoreErrorKind::Message, ""},
      {SeismicStoreError::io(ENOENT), SeismicStoreErrorKind::Io, "No such file or directory (os error 2)"},
      {SeismicStoreError::io(std::error_code(EACCES, std::generic_category())), SeismicStoreErrorKind::Io,
       "Permission denied (os error 13)"},
      {SeismicStoreError::json(quarvel_platform::json::Error("missing field `x`")), SeismicStoreErrorKind::Json,
       "missing field `x`"},
      {inspect::InspectError(inspect::inspect_error::FileTooSmall{10}), SeismicStoreErrorKind::SeisIoInspect,
       "file is too small to be a SEG-Y file: 10 bytes"},
      {reader::ReadError(reader::read_error::InvalidSelection{3, 2, 5}), SeismicStoreErrorKind::SeisIoRead,
       "invalid trace selection [3, 2) for file with 5 traces"},
      {SeismicStoreError::zarr("array not found"), SeismicStoreErrorKind::Zarr, "array not found"},
      {SeismicStoreError::zarr_storage("store gone"), SeismicStoreErrorKind::ZarrStorage, "store gone"},
      {SeismicStoreError::invalid_shape("shape mismatch"), SeismicStoreErrorKind::InvalidShape, "shape mismatch"},
      {SeismicStoreError::store_already_exists("/data/a.qmvol"), SeismicStoreErrorKind::StoreAlreadyExists,
       "store root already exists: /data/a.qmvol"},
      {SeismicStoreError::store_already_exists(bad_path), SeismicStoreErrorKind::StoreAlreadyExists,
       "store root already exists: /data/a\xEF\xBF\xBD.qmvol"},
      {SeismicStoreError::missing_manifest("/data/a.qmvol/manifest.json"), SeismicStoreErrorKind::MissingManifest,
       "store manifest missing at /data/a.qmvol/manifest.json"},
      {SeismicStoreError(sse::UnsupportedSurveyGeometry{reader::GeometryClassification::RegularSparse, 90, 100, 10, 0}),
       SeismicStoreErrorKind::UnsupportedSurveyGeometry,
       "unsupported survey geometry for dense post-stack ingest: classification=RegularSparse, observed=90, "
       "expected=100, missing_bins=10, duplicate_coordinates=0"},
      {SeismicStoreError(sse::UnsupportedOffsetCount{3}), SeismicStoreErrorKind::UnsupportedOffsetCount,
       "only post-stack cubes are supported in v1; found 3 offsets"},
      {SeismicStoreError(sse::UnsupportedRegularizationTarget{}),
       SeismicStoreErrorKind::UnsupportedRegularizationTarget,
       "sparse regularization only supports post-stack surveys without an explicit third axis in v1"},
      {SeismicStoreError(sse::UnsupportedScale{4}), SeismicStoreErrorKind::UnsupportedScale,
       "unsupported scale factor 4; v1 only supports 2x"},
      {SeismicStoreError(sse::DatasetTooSmallForValidation{{1, 4, 7}}),
       SeismicStoreErrorKind::DatasetTooSmallForValidation,
       "dataset is too small for 2x validation after odd cropping: [1, 4, 7]"},
      {SeismicStoreError::invalid_section_index(12, 12), SeismicStoreErrorKind::InvalidSectionIndex,
       "invalid section index 12 for axis length 12"},
      {SeismicStoreError(sse::DatasetIdMismatch{"a", "b c"}), SeismicStoreErrorKind::DatasetIdMismatch,
       "section request dataset mismatch: expected a, found b c"},
  };
  for (const auto& c : cases) {
    // The text is streamed to identify the row, since a failed kind comparison alone would not
    // tell which one it was.
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(c.error.text(), c.text);
    // what() returns a C string, so the characters are compared and not the pointers.
    EXPECT_STREQ(c.error.what(), c.text.c_str());
  }
}

// Covers one kind with numeric fields and one with quoted text.
TEST(SeismicStoreError, KindNamesAndDebugForm) {
  EXPECT_EQ(kind_name(SeismicStoreErrorKind::DatasetIdMismatch), "DatasetIdMismatch");
  EXPECT_EQ(SeismicStoreError::invalid_section_index(1, 2).debug(), "InvalidSectionIndex(index: 1, len: 2)");
  // Without the C++ escaping, the expected text is Message("a\"b"): the inner quote gains a
  // backslash and the outer quotes come from debug_quoted().
  EXPECT_EQ(SeismicStoreError::message("a\"b").debug(), "Message(\"a\\\"b\")");
}

// Follows a reader failure that is caught, wrapped and thrown again, then checks that the original
// error can still be reached inside.
TEST(SeismicStoreError, ConvertsTheSegyErrorsImplicitly) {
  auto fails = []() -> void { throw reader::ReadError(reader::read_error::InvalidSelection{5, 12, 10}); };
  try {
    try {
      fails();
    } catch (const reader::ReadError& e) {
      // ReadError is not itself an alternative of Detail, so the constrained template drops out
      // and the by-value constructor takes a copy of the caught error.
      throw SeismicStoreError(e);
    }
  } catch (const SeismicStoreError& e) {
    // ASSERT ends the test on a wrong kind, because get() would then return null and the next line
    // dereferences it.
    ASSERT_EQ(e.kind(), SeismicStoreErrorKind::SeisIoRead);
    EXPECT_EQ(e.get<sse::SeisIoRead>()->error.kind(), reader::ReadErrorKind::InvalidSelection);
    EXPECT_EQ(e.text(), "invalid trace selection [5, 12) for file with 10 traces");
  }
  // Copy-initialisation with `=` compiles only while the constructor is not explicit, which makes
  // this line the real check of the implicit conversion.
  const SeismicStoreError wrapped = inspect::InspectError(inspect::inspect_error::UnableToDetermineEndianness{});
  EXPECT_EQ(wrapped.kind(), SeismicStoreErrorKind::SeisIoInspect);
}

// Checks message() and display() separately, so a prefix that is missing, doubled or stored in the
// message would be noticed.
TEST(SeismicStoreError, BecomesTheValidationKindOfLasError) {
  const auto las = to_las_error(SeismicStoreError(sse::UnsupportedOffsetCount{3}));
  EXPECT_EQ(las.kind(), quarvel_core::LasErrorKind::Validation);
  EXPECT_EQ(las.message(), "only post-stack cubes are supported in v1; found 3 offsets");
  EXPECT_EQ(las.display(), "Validation error: only post-stack cubes are supported in v1; found 3 offsets");
}

TEST(SeismicStoreError, MovesAcrossThreadsAsAValue) {
  SeismicStoreError a = SeismicStoreError::message("x");
  SeismicStoreError b = std::move(a);
  EXPECT_EQ(b.text(), "x");
  // Holds only while every alternative, the wrapped SEG-Y errors included, has a move constructor
  // that cannot throw. A field type that breaks this stops the build.
  static_assert(std::is_nothrow_move_constructible_v<SeismicStoreError>);
}

}  // namespace
}  // namespace quarvel_seismic_runtime
