// dr_host's other role: a content-creation host that sends a tsscene file to a render server.
#pragma once

namespace drhost {

// Runs the host with dr_host's arguments; the process's exit code.
int runContentHost(int argc, char** argv);

}  // namespace drhost
