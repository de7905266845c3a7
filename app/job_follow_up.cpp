#include "app/job_follow_up.h"

namespace kvl {

FollowUp job_follow_up(const JobOptions& options, bool same_project, bool job_idle,
                       const ProjectStatus& status) {
  if (!options.then_play || !same_project || !job_idle) return FollowUp::nothing;
  if (!status.dol_matches) return FollowUp::nothing;
  if (status.built && !status.mods_stale) return FollowUp::play;
  // Only a build stamps the mods. When one ended well yet left no current
  // game, another would end the same way.
  return options.stamp_mods ? FollowUp::build_left_no_game : FollowUp::build;
}

}  // namespace kvl
