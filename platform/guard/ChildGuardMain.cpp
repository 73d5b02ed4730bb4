#include "platform/guard/ChildGuard.h"

int main(int argc, char** argv) { return pimo::platform::ChildGuard::main(argc, argv); }
