// gta3patch list / expand.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "ArgumentChecks.h"
#include "Commands.h"
#include "Exception.h"
#include "OutputFile.h"
#include "MethodTable.h"
#include "ModArchive.h"
#include "Stream.h"
#include "TerminalText.h"

namespace gta3::cli {

namespace {

// Standard output as a write-only stream.
class TStdoutStream final : public TStream {
public:
    // A read gives 0 bytes, since this stream only takes output.
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        // A zero or negative count writes nothing; a negative one cast to size_t would become a
        // huge length.
        if (count <= 0) return 0;
        const auto done = static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), stdout));
        // Only the bytes fwrite took are counted, so after a short write position_ still matches
        // what went out.
        position_ += done;
        return done;
    }
    // Standard output may be a pipe, so no real seek is tried. Seek(0, Current) tells the
    // position, which is the number of bytes written so far; any other request gives -1.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        return origin == TSeekOrigin::Current && offset == 0 ? position_ : -1;
    }
    int64_t Size() override { return position_; }

private:
    int64_t position_ = 0;
};

// Keeps names read from an archive from sending control characters to the terminal or breaking the
// table's lines. The backslash is escaped too, so an escape in the output cannot be confused with
// the same characters in a name: a line feed shows as \x0A, a literal backslash as \x5C.
std::string Printable(const std::string& text) {
    std::string out;
    // The unsigned type matters: a byte such as 0xE9 could be negative as a plain char, and would
    // then print as more than two hex digits. Each escape thus takes four characters and the
    // terminating zero, which fits in hex.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

// Commands return this value directly from their catch blocks, so any failure that ends here exits
// with 1, apart from the 2 of usage errors.
int ReportFailure(const std::exception& error) {
    WriteAll(STDERR_FILENO, ForOutput(DescribeError(error), STDERR_FILENO) + "\n");
    return 1;
}

int RunList(const std::string& modFile) {
    try {
        TModArchive archive;
        TFileStream source(modFile, TFileMode::ReadDenyWrite);
        const TArchiveHeader header = archive.ReadArchiveHeader(source);
        std::cout << "Method id: " << Printable(header.MethodId)
                  << "  Total expanded size: " << header.TotalExpandedSize << "\n";
        std::printf("%-24s %-8s %12s %12s  %s\n", "Name", "Method", "Expanded", "Compressed", "Locked");
        // Puts the heading out before the walk, which may still fail on a damaged entry.
        std::fflush(stdout);
        archive.WalkEntries(source, header.TotalExpandedSize,
                            [](const TEntryHeader& entry, const std::string& name) {
                                // An entry whose method number is not in the table is still
                                // listed, with "?" after the number in place of the method's id.
                                const TMethod* known = MethodByNumber(entry.MethodNumber);
                                const std::string method = std::to_string(entry.MethodNumber) + " " +
                                                           (known ? std::string(known->Id) : "?");
                                // Zero and negative values count as open, 2 as enciphered, and
                                // what remains (1, or 3 and up) as locked.
                                const char* locked = entry.Locked <= 0  ? "open"
                                                     : entry.Locked == 2 ? "enciphered"
                                                                         : "locked";
                                std::printf("%-24s %-8s %12d %12d  %s\n", Printable(name).c_str(),
                                            method.c_str(), entry.ExpandedSize, entry.CompressedSize,
                                            locked);
                                // The same answer for each entry, since the listing wants them all
                                // and none is a match to stop at.
                                return false;
                            });
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& error) {
        // Rows printed before the failure may still sit in the buffer; flushing them first keeps
        // them ahead of the error message.
        std::fflush(stdout);
        return ReportFailure(error);
    }
}

int RunExpand(const std::string& modFile, const std::string& name,
              const std::optional<std::string>& outFile, int32_t key) {
    try {
        TModArchive archive;
        archive.Key = key;
        // The mod is opened first: one that cannot be read leaves the output
        // file alone, and the output can be told apart from the mod.
        TFileStream::TIdentity mod;
        {
            // The probe lives only in this block. Its identity (device and inode) is copied out,
            // to be compared with the output file further down.
            const TFileStream probe(modFile, TFileMode::ReadDenyWrite);
            mod = probe.Identity();
        }
        // A name the walk does not meet expands to nothing, which is no error
        // of the archive (scripts compare the empty output); it is said, so
        // that a mistyped name does not pass for an empty file.
        if (!archive.HasEntry(modFile, name))
            WriteAll(STDERR_FILENO, "gta3patch expand: no entry named " + ForOutput(name, STDERR_FILENO) + " in " +
                                        ForOutput(modFile, STDERR_FILENO) + "; the output is empty\n");
        // Without -o, or with an output name that stands for standard output, there is no file to
        // compare with the mod. The result is 0 even when the name was not found, as the message
        // above is only a notice.
        if (!outFile || TOutputFile::IsStandardOutput(*outFile)) {
            TStdoutStream dest;
            archive.ExpandEntryToStream(modFile, dest, name);
            return 0;
        }
        const std::optional<TFileStream::TIdentity> existing = FileIdentity(*outFile);
        // Comparing device and inode rather than paths also catches a symbolic or hard link to the
        // mod, or another spelling of its path. Both are needed, as inode numbers are unique only
        // within one device. This must come before TOutputFile is made.
        if (existing && existing->device == mod.device && existing->inode == mod.inode) {
            std::cerr << "gta3patch expand: the output file " << ForOutput(*outFile, STDERR_FILENO)
                      << " is the mod file itself\n";
            return 2;
        }
        TOutputFile dest(*outFile);
        archive.ExpandEntryToStream(modFile, dest, name);
        // Closed inside the try, so that an error thrown while finishing the file is reported and
        // gives 1 instead of 0.
        dest.Close();
        return 0;
    } catch (const std::exception& error) {
        return ReportFailure(error);
    }
}


TSubcommand AddListCommand(CLI::App& app) {
    // CLI11 stores the parsed value through a reference after this function has returned. The
    // shared pointer, also held by the returned closure, keeps the string alive until the command
    // runs.
    auto modFile = std::make_shared<std::string>();
    CLI::App* list = app.add_subcommand("list", "List the files inside a mod, in the order they are stored");
    list->add_option("MODFILE", *modFile, "The mod (.GTA3_Mod)")->required();
    return {list, [modFile] { return RunList(*modFile); }};
}

TSubcommand AddExpandCommand(CLI::App& app) {
    struct TArguments {
        std::string ModFile, Name;
        std::optional<std::string> OutFile;
        // Kept as text so that ParseKey alone decides what a number is, both in the check and when
        // the command runs.
        std::string Key = "0";
    };
    auto arguments = std::make_shared<TArguments>();
    CLI::App* expand = app.add_subcommand("expand", "Unpack the file of one name from a mod");
    expand->add_option("MODFILE", arguments->ModFile, "The mod (.GTA3_Mod)")->required();
    expand
        ->add_option("NAME", arguments->Name,
                     "The file's name inside the mod, as list shows it (letter case ignored)")
        ->required();
    expand->add_option("-o,--output", arguments->OutFile, "The file to write (default: standard output)")
        ->type_name("OUTFILE");
    expand->add_option("--key", arguments->Key, "The key of a locked mod (a signed 32-bit number)")
        ->type_name("N")
        ->check(DecimalKey());
    return {expand, [arguments] {
                // The key was checked while parsing.
                return RunExpand(arguments->ModFile, arguments->Name, arguments->OutFile,
                                 ParseKey(arguments->Key).value_or(0));
            }};
}

}  // namespace gta3::cli
