#pragma once
// Fixtures of the identity tests: BLAKE3 digests from the b3sum program (an
// independent peer) and the stores the source identities are read from.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_seismic_runtime/prestack_store/qmgath.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::testing {

// The digest b3sum prints for exactly these bytes.
inline std::string b3sum(const std::string& bytes) {
  const ScratchDir dir;
  const auto file = dir / "input";
  quarvel_platform::fs::write_file(file, bytes);
  const auto r = quarvel_platform::testing::run_program({"b3sum", "--no-names", file.string()});
  if (r.status != 0 || r.out.size() != 65) throw std::runtime_error("b3sum failed (is b3sum installed?)");
  return r.out.substr(0, 64);
}

// A finished qmvol store of shape [2, 3, 4] with tiles [1, 3, 4].
inline void write_qmvol_store(const std::filesystem::path& root) {
  auto w = storage::qmvol::QmvolWriter::create(root, volume_of_shape(2, 3, 4), {1, 3, 4}, false);
  w.finalize();
}

// A finished qmgath store of shape [2, 3, 4] with five offsets.
inline void write_qmgath_store(const std::filesystem::path& root) {
  auto w = prestack_store::QmgathWriter::create(
      root, prestack_store::QmgathManifest::make(
                volume_of_shape(2, 3, 4), quarvel_seismic::SeismicLayout::PreStack3DOffset,
                quarvel_seismic::contracts::domain::GatherAxisKind::Offset, {0.0, 100.0, 200.0, 300.0, 400.0}));
  w.finalize();
}

// Replaces the first `from` in the file with `to`.
inline void edit_file(const std::filesystem::path& file, const std::string& from, const std::string& to) {
  std::string text = quarvel_platform::fs::read_file(file);
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + from + " in " + file.string());
  text.replace(at, from.size(), to);
  quarvel_platform::fs::write_file(file, text);
}

}  // namespace quarvel_seismic_runtime::testing
