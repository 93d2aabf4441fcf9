// ZEL Viewer: read the launch path, build the application, run it.
#include <string>
#include <vector>

#include "core/launch_path.h"
#include "shell/app.h"

int main(int argc, char** argv) {
  const zel::OpenedFile opened_file(zel::launch_path(std::vector<std::string>(argv, argv + argc)));
  return zel::shell::run_app(argc, argv, opened_file);
}
