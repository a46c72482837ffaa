// Project containers: a container that loads saves and loads again unchanged.
#include <cstdlib>

#include "common/mfile.hpp"
#include "fuzz_target.hpp"

QUILLON_FUZZ_TARGET(project_container) {
  const std::string path = quillon::fuzz::InputFile("project.icp", data, size);
  MFile container;
  CString err;
  if (!container.Load(path.c_str(), &err)) return 0;
  const std::string copy = path + ".saved";
  if (!container.Save(copy.c_str(), &err)) std::abort();
  MFile again;
  if (!again.Load(copy.c_str(), &err) || again.Entries() != container.Entries()) std::abort();
  return 0;
}
