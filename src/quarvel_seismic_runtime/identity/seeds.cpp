/*
 * Turns a planner hint summary into its hashable seed, with the partitioning as text instead of an
 * enum value, and digests a source identity through the same fingerprint_json as the seeds.
 */
#include "quarvel_seismic_runtime/identity/seeds.hpp"

namespace quarvel_seismic_runtime::identity {

StructuralPlannerSeed structural_seed(std::string operator_id,
                                      const quarvel_operators::ProcessingPlannerHintSummary& hints) {
  return StructuralPlannerSeed{std::move(operator_id),
                               std::string(quarvel_operators::text_form(hints.preferred_partitioning)),
                               hints.requires_full_volume, hints.checkpoint_safe};
}

std::string source_identity_digest(const SourceSemanticIdentity& identity) { return fingerprint_json(identity); }

}  // namespace quarvel_seismic_runtime::identity
