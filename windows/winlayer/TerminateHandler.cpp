// What runs when an exception escapes every handler. The C++ library's own
// version prints the exception's type by name, and for that alone it links a
// name demangler of about 46 KB into the exe. This program has no console
// for that line, so it ends the same way, with a plain one.
#include <cstdio>
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    std::fputs("tolvane: an exception was not caught\n", stderr);
    std::abort();
}

} // namespace __gnu_cxx
