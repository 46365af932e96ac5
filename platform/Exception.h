// The base of every error the tool raises: a class name (shown by the command
// line) and one message. Errors of the file layer and of the archive reader
// derive directly from it.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace gta3 {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string message_;
};

// "<ClassName>: <message>" of any error, as the command line and the log show it.
inline std::string DescribeError(const std::exception& error) {
    const auto* own = dynamic_cast<const Exception*>(&error);
    return std::string(own ? own->ClassName() : "Error") + ": " + error.what();
}

// Declares an error class `NAME` derived from `BASE` whose ClassName() is "NAME".
#define GTA3_DECLARE_EXCEPTION(NAME, BASE)                                   \
    class NAME : public BASE {                                               \
    public:                                                                  \
        using BASE::BASE;                                                    \
        const char* ClassName() const noexcept override { return #NAME; }    \
    }

// A file that cannot be opened: 'Cannot open file "<path>". <reason>'. The
// kind tells the failures a caller treats apart from the rest.
enum class TOpenFailure {
    Other,
    Missing,         // no file of that name (nor the folders on its way)
    InUse,           // another program holds the file (a lock or share mode)
    ReadOnly,        // opened for writing, but the file (or its file system) is read-only
    NotRegularFile,  // a folder, FIFO, device or socket: never read or written
    Outside,         // reached through a link that leads outside the folder it was opened beneath
};
class EFOpenError : public Exception {
public:
    explicit EFOpenError(std::string message, TOpenFailure kind = TOpenFailure::Other)
        : Exception(std::move(message)), kind_(kind) {}
    const char* ClassName() const noexcept override { return "EFOpenError"; }
    TOpenFailure Kind() const noexcept { return kind_; }

private:
    TOpenFailure kind_;
};
// A whole-buffer write or a copy that could not place every byte.
GTA3_DECLARE_EXCEPTION(EWriteError, Exception);
// A read that failed (an I/O error, or a whole-buffer read that came back short).
GTA3_DECLARE_EXCEPTION(EReadError, Exception);

}  // namespace gta3
