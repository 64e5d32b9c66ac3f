// System message texts where there is no FormatMessage. The numbers are Windows and
// Winsock error numbers (the engine's results are negated Windows errors on every
// platform), so the ones that have an errno twin get its strerror text and the rest
// are shown by number.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "obex/result_text.h"

namespace {

int ErrnoOfWindowsError(int error) {
    switch (error) {
    case 2: return ENOENT;        // ERROR_FILE_NOT_FOUND
    case 3: return ENOENT;        // ERROR_PATH_NOT_FOUND
    case 4: return EMFILE;        // ERROR_TOO_MANY_OPEN_FILES
    case 5: return EACCES;        // ERROR_ACCESS_DENIED
    case 6: return EBADF;         // ERROR_INVALID_HANDLE
    case 8: return ENOMEM;        // ERROR_NOT_ENOUGH_MEMORY
    case 14: return ENOMEM;       // ERROR_OUTOFMEMORY
    case 32: return EBUSY;        // ERROR_SHARING_VIOLATION
    case 39: return ENOSPC;       // ERROR_HANDLE_DISK_FULL
    case 80: return EEXIST;       // ERROR_FILE_EXISTS
    case 87: return EINVAL;       // ERROR_INVALID_PARAMETER
    case 109: return EPIPE;       // ERROR_BROKEN_PIPE
    case 112: return ENOSPC;      // ERROR_DISK_FULL
    case 121: return ETIMEDOUT;   // ERROR_SEM_TIMEOUT
    case 145: return ENOTEMPTY;   // ERROR_DIR_NOT_EMPTY
    case 206: return ENAMETOOLONG;  // ERROR_FILENAME_EXCED_RANGE
    case 995: return ECANCELED;   // ERROR_OPERATION_ABORTED
    case 10004: return EINTR;     // WSAEINTR
    case 10013: return EACCES;    // WSAEACCES
    case 10014: return EFAULT;    // WSAEFAULT
    case 10022: return EINVAL;    // WSAEINVAL
    case 10024: return EMFILE;    // WSAEMFILE
    case 10035: return EWOULDBLOCK;   // WSAEWOULDBLOCK
    case 10036: return EINPROGRESS;   // WSAEINPROGRESS
    case 10037: return EALREADY;      // WSAEALREADY
    case 10038: return ENOTSOCK;      // WSAENOTSOCK
    case 10040: return EMSGSIZE;      // WSAEMSGSIZE
    case 10043: return EPROTONOSUPPORT;  // WSAEPROTONOSUPPORT
    case 10045: return EOPNOTSUPP;    // WSAEOPNOTSUPP
    case 10047: return EAFNOSUPPORT;  // WSAEAFNOSUPPORT
    case 10048: return EADDRINUSE;    // WSAEADDRINUSE
    case 10049: return EADDRNOTAVAIL; // WSAEADDRNOTAVAIL
    case 10050: return ENETDOWN;      // WSAENETDOWN
    case 10051: return ENETUNREACH;   // WSAENETUNREACH
    case 10052: return ENETRESET;     // WSAENETRESET
    case 10053: return ECONNABORTED;  // WSAECONNABORTED
    case 10054: return ECONNRESET;    // WSAECONNRESET
    case 10055: return ENOBUFS;       // WSAENOBUFS
    case 10056: return EISCONN;       // WSAEISCONN
    case 10057: return ENOTCONN;      // WSAENOTCONN
    case 10060: return ETIMEDOUT;     // WSAETIMEDOUT
    case 10061: return ECONNREFUSED;  // WSAECONNREFUSED
    case 10064: return EHOSTDOWN;     // WSAEHOSTDOWN
    case 10065: return EHOSTUNREACH;  // WSAEHOSTUNREACH
    default: return 0;
    }
}

std::mutex gStrerrorLock;   // strerror may share one buffer between threads

}  // namespace

std::string SystemErrorText(int error) {
    const int mapped = ErrnoOfWindowsError(error);
    if (mapped != 0) {
        std::lock_guard<std::mutex> lock(gStrerrorLock);
        return std::strerror(mapped);
    }
    return "error " + std::to_string(static_cast<uint32_t>(error));
}
