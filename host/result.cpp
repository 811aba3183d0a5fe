#include "host/result.h"

#include <cstring>

namespace kelvano {

Error Error::fromErrno(int errnum) {
    // strerror_r comes in a GNU flavour (returns the text) and an XSI one (fills the buffer).
    char buffer[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
#else
    const char* text = strerror_r(errnum, buffer, sizeof buffer) == 0 ? buffer : "Unknown error";
#endif
    return Error{.message = text, .code = errnum};
}

}  // namespace kelvano
