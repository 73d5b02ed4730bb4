// A stand-in for Pimo in the tests of what outlives it: runs the cursor-agent at argv[1] with the
// remaining arguments through the real runner and waits for it, until the test kills this process.
#include <cstdio>

#include "app/automation/cursoragent/CursorAgentRunner.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    pimo::CursorAgentRunner::Options options;
    options.candidatePaths = {argv[1]};
    const pimo::CursorAgentRunner runner(options);
    const auto outcome = runner.run("stand-in", std::vector<std::string>(argv + 2, argv + argc), 600, nullptr);
    return std::holds_alternative<pimo::CursorAgentOutput>(outcome) ? 0 : 1;
}
