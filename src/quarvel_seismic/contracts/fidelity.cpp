/*
 * Builds two provenance records: a constant one for sample data without recorded fidelity, and a
 * lineage summary that copies its input apart from path, name and digest.
 */
#include "quarvel_seismic/contracts/fidelity.hpp"

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_seismic::contracts::domain {

namespace text = quarvel_platform::text;

SampleDataFidelity default_sample_data_fidelity() {
  // Filled by position, so swapping the two leading string members of the struct would still
  // compile and mix up the types.
  return SampleDataFidelity{"unknown",
                            "f32",
                            SampleDataConversionKind::Cast,
                            SampleValuePreservation::PotentiallyLossy,
                            {std::string(kUnrecordedFidelityNote)}};
}

ProcessingLineageSummary processing_lineage_summary(const LineageSummaryInput& lineage) {
  ProcessingLineageSummary s;
  s.parent_store_path = text::lossy_utf8(lineage.parent_store_path_bytes);
  s.parent_store_id = lineage.parent_store_id;
  s.artifact_role = lineage.artifact_role;
  s.pipeline_family = lineage.pipeline_family;
  // Trimming only decides whether the name is blank; the stored text keeps its spaces.
  if (lineage.pipeline_name && !text::trim(*lineage.pipeline_name).empty()) s.pipeline_name = lineage.pipeline_name;
  s.pipeline_schema_version = lineage.pipeline_schema_version;
  s.pipeline_revision = lineage.pipeline_revision;
  s.pipeline_content_digest = lineage.pipeline_content_digest.value_or("");
  return s;
}

}  // namespace quarvel_seismic::contracts::domain
