// What a successful job with then_play leads to, decided from the project's
// fresh status: the game, a build first, or (after a build that left no
// current game) a stop with a dialog instead of building for ever.
#pragma once

#include "project/project_status.h"
#include "ui/host.h"

namespace kvl {

enum class FollowUp { nothing, play, build, build_left_no_game };

// same_project: the job ended on the project it was started for; job_idle:
// no other job has started since.
FollowUp job_follow_up(const JobOptions& options, bool same_project, bool job_idle,
                       const ProjectStatus& status);

}  // namespace kvl
