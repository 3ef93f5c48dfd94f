#include "quarvel_seismic_runtime/any_store.hpp"

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/identity/identity_test_support.hpp"

namespace quarvel_seismic_runtime {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(AnyStoreOverrideTest, VolumeGatherAndMissingManifest) {
  ScratchDir dir;
  // A qmvol store takes the first attempt.
  testing::write_qmvol_store(dir / "v.qmvol");
  const auto v = set_any_store_native_coordinate_reference(dir / "v.qmvol", std::string(" EPSG:23031 "), std::nullopt);
  EXPECT_EQ(v.chunk_shape, (std::array<std::uint64_t, 3>{1, 3, 4}));
  EXPECT_EQ(v.coordinate_reference_binding->effective->id, "EPSG:23031");
  // A qmgath store is no qmvol manifest (a Json failure): the gather setter.
  testing::write_qmgath_store(dir / "g.qmgath");
  const auto g =
      set_any_store_native_coordinate_reference(dir / "g.qmgath", std::nullopt, std::string("ED50 / UTM zone 31N"));
  EXPECT_EQ(g.chunk_shape, (std::array<std::uint64_t, 3>{1, 1, 4}));
  EXPECT_EQ(g.geometry.summary.layout, quarvel_seismic::SeismicLayout::PreStack3DOffset);
  EXPECT_EQ(g.coordinate_reference_binding->effective->name, "ED50 / UTM zone 31N");
  EXPECT_NE(quarvel_platform::fs::read_file(dir / "g.qmgath" / "manifest.json").find("ED50 / UTM zone 31N"),
            std::string::npos);
  // No manifest: the first attempt's Io error, no second attempt.
  fs::create_directories(dir / "empty");
  try {
    (void)set_any_store_native_coordinate_reference(dir / "empty", std::string("EPSG:4326"), std::nullopt);
    FAIL();
  } catch (const SeismicStoreError& e) {
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::Io);
  }
  // A manifest that is neither: the gather attempt's Json error.
  quarvel_platform::fs::write_file(dir / "empty" / "manifest.json", "{\"format\": \"other\"}");
  try {
    (void)set_any_store_native_coordinate_reference(dir / "empty", std::string("EPSG:4326"), std::nullopt);
    FAIL();
  } catch (const SeismicStoreError& e) {
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::Json);
  }
  EXPECT_EQ(quarvel_platform::fs::read_file(dir / "empty" / "manifest.json"), "{\"format\": \"other\"}");
}

}  // namespace
}  // namespace quarvel_seismic_runtime
