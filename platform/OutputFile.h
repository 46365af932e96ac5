// A file a command makes (a mod, an expanded entry): a regular file, made or
// emptied, or a place that only takes bytes in order: "-" (standard output),
// a character device such as /dev/null, or a pipe (/dev/stdout piped). Writers of
// archives go back to fill in headers, so for those the bytes are gathered
// in memory and written out, in order, at Close(). Only inputs and game
// files must be regular files.
#pragma once

#include <memory>
#include <string>

#include "Stream.h"

namespace gta3 {

class TOutputFile final : public TStream {
public:
    // Opens (or, for a device, checks it can be written: a pipe nobody
    // reads from is refused) the output. Raises EFOpenError.
    explicit TOutputFile(const std::string& path);
    ~TOutputFile() override;

    // True for "-", character devices and pipes, which take bytes in order only.
    static bool IsStream(const std::string& path);
    // True for "-" and another name of the process's standard output
    // (/dev/stdout, say): the bytes go there, where nothing else may.
    static bool IsStandardOutput(const std::string& path);

    int64_t Read(void* buffer, int64_t count) override { return inner_->Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override { return inner_->Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_->Seek(offset, origin); }
    int64_t Size() override { return inner_->Size(); }
    int64_t ReadAt(int64_t position, void* buffer, int64_t count) override {
        return inner_->ReadAt(position, buffer, count);
    }
    int64_t WriteAt(int64_t position, const void* buffer, int64_t count) override {
        return inner_->WriteAt(position, buffer, count);
    }

    // Finishes the file: closes it, or writes the gathered bytes to the
    // device. Raises EWriteError (EFOpenError for a device that cannot be
    // opened) when that fails.
    void Close() override;

private:
    std::string path_;
    std::unique_ptr<TStream> inner_;
    bool stream_ = false;
    int device_ = -1;  // the device or pipe, open for writing
};

}  // namespace gta3
