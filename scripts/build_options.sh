# The one configuration of build/: the main job (scripts/run.sh) and the test
# command's normal stage use the same options, so CI builds the tree once.
# Sourced by both scripts.
# shellcheck disable=SC2034
normal_build_options="-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON -DQUILLON_TESTS_WERROR=ON"
