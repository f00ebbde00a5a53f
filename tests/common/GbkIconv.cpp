// The native suite's converter for Gbk(): iconv.
#include "TestVocabulary.h"

#include <iconv.h>

#include <stdexcept>

namespace testing_support {

std::string Gbk(const std::string& utf8)
{
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no CP936 converter");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        throw std::runtime_error("text not representable in CP936");
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace testing_support
