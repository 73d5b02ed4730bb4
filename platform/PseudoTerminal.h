#pragma once

#include "corvane/base/FileDescriptor.h"
#include "platform/Expected.h"

namespace pimo::platform {

// A pseudo-terminal pair that carries a child's output to its parent: the child writes to the
// slave as its standard output, the parent reads the master. Neither end becomes anyone's
// controlling terminal, and both are closed on exec. The slave translates no line feeds into
// CR LF and echoes nothing, so the master reads what the child wrote.
//
// Once no process holds the slave open any more, reading the master fails with EIO: that is the
// end of the output. The parent therefore keeps its own slave descriptor open only while the
// child runs.
struct PseudoTerminal {
    corvane::FileDescriptor master;
    corvane::FileDescriptor slave;

    // A new pair, or the error of the first step that failed (nothing is left open then).
    static Expected<PseudoTerminal> open();
};

}  // namespace pimo::platform
