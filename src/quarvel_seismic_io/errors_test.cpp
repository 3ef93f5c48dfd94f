// The error texts and the format table every later layer relies on.
#include <gtest/gtest.h>

#include "quarvel_seismic_io/inspect/inspect_error.hpp"
#include "quarvel_seismic_io/inspect/sample_format.hpp"
#include "quarvel_seismic_io/reader/geometry.hpp"
#include "quarvel_seismic_io/reader/read_error.hpp"

namespace quarvel_seismic_io {
namespace {

using inspect::InspectError;
using inspect::SampleFormat;
using reader::ReadError;
namespace ie = inspect::inspect_error;
namespace re = reader::read_error;

// Takes each code through from_code and back through code(), so a changed width or name fails here
// before it skews the trace sizes computed from bytes_per_sample().
TEST(SampleFormat, CodesWidthsAndNames) {
  struct Case {
    std::uint16_t code;
    SampleFormat::Value format;
    std::uint16_t width;
    std::string_view name;
  };
  // Codes 13 and 14 have no row, and the last loop of this test expects them to be refused. Widths
  // are bytes per sample, so Int24 takes 3, not a padded 4.
  const Case cases[] = {{1, SampleFormat::IbmFloat32, 4, "IbmFloat32"},
                        {2, SampleFormat::Int32, 4, "Int32"},
                        {3, SampleFormat::Int16, 2, "Int16"},
                        {4, SampleFormat::FixedPoint32, 4, "FixedPoint32"},
                        {5, SampleFormat::IeeeFloat32, 4, "IeeeFloat32"},
                        {6, SampleFormat::IeeeFloat64, 8, "IeeeFloat64"},
                        {7, SampleFormat::Int24, 3, "Int24"},
                        {8, SampleFormat::Int8, 1, "Int8"},
                        {9, SampleFormat::Int64, 8, "Int64"},
                        {10, SampleFormat::UInt32, 4, "UInt32"},
                        {11, SampleFormat::UInt16, 2, "UInt16"},
                        {12, SampleFormat::UInt64, 8, "UInt64"},
                        {15, SampleFormat::UInt24, 3, "UInt24"},
                        {16, SampleFormat::UInt8, 1, "UInt8"}};
  for (const Case& c : cases) {
    auto f = SampleFormat::from_code(c.code);
    // ASSERT rather than EXPECT, because the checks below dereference f, which is undefined for an
    // empty optional.
    ASSERT_TRUE(f.has_value()) << c.code;
    EXPECT_EQ(*f, c.format);
    EXPECT_EQ(f->bytes_per_sample(), c.width);
    EXPECT_EQ(f->name(), c.name);
    EXPECT_EQ(f->code(), c.code);
  }
  // 256 is 0x0100, which is what code 1 turns into when its two bytes are read in the wrong order;
  // 65535 is the largest value the field can hold.
  for (std::uint16_t code : {0, 13, 14, 17, 256, 65535}) EXPECT_FALSE(SampleFormat::from_code(code)) << code;
}

TEST(Errors, MessagesAndKinds) {
  // 3599 is one byte short of the 3600 bytes of fixed headers.
  EXPECT_EQ(InspectError(ie::FileTooSmall{3599}).message(), "file is too small to be a SEG-Y file: 3599 bytes");
  EXPECT_EQ(InspectError(ie::InvalidFirstTraceOffset{5000, 3600}).message(),
            "derived first trace offset 5000 is beyond file size 3600");
  EXPECT_EQ(InspectError(ie::UnableToDetermineEndianness{}).kind(),
            inspect::InspectErrorKind::UnableToDetermineEndianness);
  // An IoError converts implicitly, and its text passes through without a prefix; error 2 is
  // ENOENT.
  InspectError io = IoError::os(2);
  EXPECT_EQ(io.message(), "No such file or directory (os error 2)");

  // Wrapping an InspectError turns the kind into Inspect but leaves the inner message as it was.
  ReadError wrapped = InspectError(ie::UnsupportedSampleFormat{13});
  EXPECT_EQ(wrapped.kind(), reader::ReadErrorKind::Inspect);
  EXPECT_EQ(wrapped.message(), "unsupported SEG-Y sample format code 13");
  // Code 4 is known to from_code, so this refusal is separate from the unknown-code error above
  // and prints the format's name instead of a number.
  EXPECT_EQ(ReadError(re::UnsupportedSampleFormat{SampleFormat::FixedPoint32}).message(),
            "sample format FixedPoint32 is not yet supported for data reads");
  EXPECT_EQ(ReadError(re::SampleIntervalOverflow{80, reader::SampleIntervalUnit::Milliseconds}).message(),
            "sample interval value 80 in Milliseconds does not fit in the supported microsecond range");
  // The range is half-open: 12 is the first trace not wanted, and it lies beyond the 10 available.
  EXPECT_EQ(ReadError(re::InvalidSelection{5, 12, 10}).message(),
            "invalid trace selection [5, 12) for file with 10 traces");
  EXPECT_EQ(ReadError(re::InvalidSelection{5, 12, 10}).debug(),
            "InvalidSelection { start: 5, end: 12, trace_count: 10 }");
  EXPECT_EQ(ReadError::invalid_destination_buffer(999, 1000).message(),
            "destination buffer has length 999, expected 1000");
  EXPECT_EQ(ReadError(re::MissingGeometryField{"INLINE_3D"}).message(),
            "missing geometry field INLINE_3D required for cube assembly");
  EXPECT_EQ(reader::name(reader::GeometryClassification::AmbiguousMapping), "AmbiguousMapping");
}

}  // namespace
}  // namespace quarvel_seismic_io
