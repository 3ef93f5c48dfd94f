#pragma once
// Named stages of a run where a crash or concurrency test can stop the
// process, so that its kill (or whatever it does meanwhile) lands there
// whatever the machine's speed. QUARVEL_TEST_STOP_AT=NAME[:N] stops the
// process with SIGSTOP the N-th time (the first by default) it reaches the
// stage NAME; the test sees it stopped ('T' in /proc/PID/stat), then kills
// it or lets it go on with SIGCONT. Without the variable a stage is a load
// and a compare.

#include <string_view>

namespace quarvel_platform::process {

void test_stage(std::string_view name);

}  // namespace quarvel_platform::process
