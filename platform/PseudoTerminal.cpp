#include "platform/PseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <array>
#include <cerrno>

namespace pimo::platform {
namespace {

constexpr const char* kMultiplexer = "/dev/ptmx";

// Output exactly as written: no LF → CR LF and no echo of any kind. A slave whose attributes
// cannot be read is left as it is; the output then merely carries CR LF line ends.
void makeTransparent(int slave) {
    termios attributes{};
    if (::tcgetattr(slave, &attributes) != 0) return;
    attributes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    attributes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    ::tcsetattr(slave, TCSANOW, &attributes);
}

}  // namespace

Expected<PseudoTerminal> PseudoTerminal::open() {
    corvane::FileDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.isOpen()) return Error::posix(errno, kMultiplexer);
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return Error::posix(errno, kMultiplexer);
    std::array<char, 128> name{};
    if (const int failure = ::ptsname_r(master.get(), name.data(), name.size()); failure != 0)
        return Error::posix(failure, kMultiplexer);
    corvane::FileDescriptor slave(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.isOpen()) return Error::posix(errno, name.data());
    makeTransparent(slave.get());
    return PseudoTerminal{std::move(master), std::move(slave)};
}

}  // namespace pimo::platform
