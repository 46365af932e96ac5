// gta3patch make / pack / export.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ArgumentChecks.h"
#include "Commands.h"
#include "Exception.h"
#include "MethodTable.h"
#include "ModArchiveWriter.h"
#include "ModMaker.h"
#include "OutputFile.h"
#include "OutputPlace.h"
#include "Paths.h"
#include "PictureExport.h"
#include "PictureIndex.h"
#include "PictureMod.h"
#include "Stream.h"
#include "TerminalText.h"
#include "TextCompare.h"

namespace gta3::cli {

namespace {

namespace fs = std::filesystem;

// One line on standard error, rewritten in place, while it is a terminal.
class TProgressLine {
public:
    // The line is shown only on a terminal. With standard error sent to a file or pipe, Show does
    // nothing, used_ stays false and Clear writes nothing either, so no control sequences end up
    // in a log.
    TProgressLine() : shown_(::isatty(STDERR_FILENO) == 1) {}
    // When an exception leaves a command's try block, this runs before the catch block does, so
    // the error message starts on an empty line instead of behind the progress text.
    ~TProgressLine() { Clear(); }
    void Show(size_t done, size_t total, const std::string& name) {
        if (!shown_) return;
        // The carriage return goes back to the first column and the escape sequence erases to the
        // end of the line, so a short name leaves nothing of a longer one before it. done counts
        // from 0: Show(0, 5, name) prints [1/5].
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done + 1, total, name.c_str());
        std::fflush(stderr);
        used_ = true;
    }
    void Clear() {
        if (!used_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        // Makes a second Clear do nothing. The commands clear before their summary, and the
        // destructor clears once more after it.
        used_ = false;
    }

private:
    bool shown_;
    bool used_ = false;
};

// Gives null, after saying why, for an unknown name and also for a method the table knows but has
// no encoder for. Callers turn null into exit code 2 before they touch any file.
const TMethod* CodingMethod(const std::string& name, const char* command) {
    const TMethod* method = MethodByName(name);
    if (method == nullptr || method->Encode == nullptr) {
        std::cerr << "gta3patch " << command << ": --method: " << name << " is not one of lh5, lzh, rle, non\n";
        return nullptr;
    }
    return method;
}

// An output that would write over what the command reads is a usage error.
int RefuseOutput(const EOutputOverInput& error, const char* command) {
    // Whatever was already said on standard output should come before the refusal.
    std::cout.flush();
    const std::string line = std::string("gta3patch ") + command + ": " + error.what() + "; nothing was written\n";
    std::cerr << ForOutput(line, STDERR_FILENO);
    return 2;
}

// "1 texture", "2 textures".
std::string Count(size_t n, const char* one, const char* many) {
    // Only exactly 1 takes the singular: 0 gives "0 textures".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// make's two folders; false, after saying which is none and why, when one
// is not a folder.
bool AreFolders(std::initializer_list<std::string> dirs) {
    // Stops at the first folder with a problem, so only one is named even when both are bad.
    for (const std::string& dir : dirs) {
        const std::string problem = FolderProblem(dir);
        if (!problem.empty()) {
            std::cerr << "gta3patch make: " << ForOutput(dir, STDERR_FILENO) << ": " << problem << "\n";
            return false;
        }
    }
    return true;
}

// What could not travel, one line each, before the summary; false (after
// saying so) when no mod was written because no `thing` differs.
bool ReportUntravelled(std::ostream& said, const std::vector<TUntravelled>& untravelled, bool written, const char* thing) {
    for (const TUntravelled& item : untravelled)
        said << "cannot travel: " << item.GameFile << ": " << item.What << "\n";
    // The details may go to standard output while the next message goes to standard error;
    // flushing keeps them in order when both reach the same place.
    said.flush();
    if (written) return true;
    // The wording depends on the list. With nothing in it, the line reads "no texture differs: no
    // mod written"; with changes that could not travel, "no texture differs that a mod can carry:
    // no mod written".
    std::cerr << "gta3patch make: no " << thing << " differs" << (untravelled.empty() ? "" : " that a mod can carry")
              << ": no mod written\n";
    return false;
}

}  // namespace

// Method and folders are checked first, each giving 2 on failure. MakeMod then compares the
// folders and writes the mod, and its result decides the rest: no mod or any untravelled change
// gives 1, otherwise 0.
int RunMake(const std::string& originalDir, const std::string& editedDir, const std::string& outFile,
            const std::string& methodName) {
    const TMethod* method = CodingMethod(methodName, "make");
    if (method == nullptr) return 2;
    if (!AreFolders({originalDir, editedDir})) return 2;
    // With the mod on standard output, what is said goes beside it.
    std::ostream& said = TOutputFile::IsStandardOutput(outFile) ? std::cerr : std::cout;
    try {
        TProgressLine progress;
        TMakeOptions options;
        // The mod maker is given the method's number from the table, not the name typed on the
        // command line.
        options.MethodNumber = method->Number;
        const TMakeResult result = MakeMod(originalDir, editedDir, outFile, options,
                                           [&](size_t done, size_t total, const std::string& name) {
                                               progress.Show(done, total, name);
                                           });
        // The progress line has to go before anything else is printed, or the first line of the
        // report would be appended to it on a terminal.
        progress.Clear();
        // When nothing was written there is no summary, as there is no mod to describe.
        if (!ReportUntravelled(said, result.Untravelled, result.Written, "texture")) return 1;
        said << outFile << ": " << result.Records << (result.Records == 1 ? " texture" : " textures")
                  << " from " << result.GameFilesCompared
                  << (result.GameFilesCompared == 1 ? " game file" : " game files") << " ("
                  << result.FilesCompared << " files compared); " << result.Untravelled.size()
                  << (result.Untravelled.size() == 1 ? " change" : " changes") << " could not travel; "
                  // Named, so that two folders given the wrong way round show.
                  << "original " << ForOutput(originalDir, STDOUT_FILENO) << ", edited "
                  << ForOutput(editedDir, STDOUT_FILENO) << "\n";
        said.flush();
        // A mod was written at this point; 1 tells scripts that it does not hold every change.
        return result.Untravelled.empty() ? 0 : 1;
    } catch (const EOutputOverInput& error) {
        // Caught ahead of std::exception so that a refused output gives 2, the code of usage
        // errors, and not the 1 of ReportFailure.
        return RefuseOutput(error, "make");
    } catch (const std::exception& error) {
        // Brings out what was already said before the error appears on standard error.
        said.flush();
        return ReportFailure(error);
    }
}

// Follows the same steps as RunMake, but compares edited pictures with the game folder they came
// from. The result has two lists: Notes are only printed, while Untravelled also sets the exit
// code.
int RunMakePictures(const std::string& picturesDir, const std::string& gameDir, const std::string& outFile,
                    const std::string& methodName, bool dither) {
    const TMethod* method = CodingMethod(methodName, "make");
    if (method == nullptr) return 2;
    if (!AreFolders({picturesDir, gameDir})) return 2;
    // A mod written to standard output must not be mixed with text, so the report moves to
    // standard error.
    std::ostream& said = TOutputFile::IsStandardOutput(outFile) ? std::cerr : std::cout;
    try {
        TProgressLine progress;
        TPictureModOptions options;
        options.MethodNumber = method->Number;
        options.Dither = dither;
        const TPictureModResult result =
            MakePictureMod(picturesDir, gameDir, outFile, options, [&](size_t done, size_t total, const std::string& name) {
                progress.Show(done, total, name);
            });
        progress.Clear();
        // Notes come first and do not change the exit code: a run with notes alone still gives 0.
        for (const TUntravelled& item : result.Notes) said << item.GameFile << ": " << item.What << "\n";
        if (!ReportUntravelled(said, result.Untravelled, result.Written, "picture")) return 1;
        said << outFile << ": " << Count(result.Records, "texture", "textures") << " from "
                  << Count(result.Edited, "edited picture", "edited pictures") << " ("
                  << Count(result.Pictures, "picture", "pictures") << " compared); "
                  << Count(result.Untravelled.size(), "picture", "pictures") << " could not travel\n";
        said.flush();
        // One picture that could not travel is enough for 1, although the mod was written with the
        // others.
        return result.Untravelled.empty() ? 0 : 1;
    } catch (const EOutputOverInput& error) {
        return RefuseOutput(error, "make");
    } catch (const std::exception& error) {
        said.flush();
        return ReportFailure(error);
    }
}

int RunExport(const std::string& source, const std::string& outDir) {
    std::error_code error;
    // The overload with an error code does not throw, which matters because this is outside the
    // try. A path that cannot be examined counts as not there.
    const bool exists = fs::exists(source, error);
    if (!exists) {
        std::cerr << "gta3patch export: " << ForOutput(source, STDERR_FILENO) << ": no such game file or folder\n";
        return 2;
    }
    // The lower-casing makes GTA3.IMG match as well. An archive's textures are reached through its
    // directory file, so the user is told which name to pass instead of getting a read error.
    if (LowerAscii(PathExtension(source)) == ".img") {
        // The extension is known to be four characters long here, so cutting them off leaves the
        // stem: models/gta3.img becomes models/gta3.dir. The name is only suggested; whether that
        // file exists is not checked.
        const std::string directory = source.substr(0, source.size() - 4) + ".dir";
        std::cerr << "gta3patch export: " << ForOutput(source, STDERR_FILENO)
                  << " is an IMG archive; pass its directory file instead: " << ForOutput(directory, STDERR_FILENO)
                  << "\n";
        return 2;
    }
    try {
        TProgressLine progress;
        const TExportResult result =
            ExportPictures(source, outDir, [&](size_t done, size_t total, const std::string& name) {
                progress.Show(done, total, name);
            });
        progress.Clear();
        // A game file that could not be read does not stop the export. Each is named here, after
        // the progress line is gone, and the summary still follows.
        for (const std::string& failure : result.Failures)
            std::cerr << ForOutput("gta3patch export: cannot read " + failure + "\n", STDERR_FILENO);
        std::cout << Count(result.Pictures, "picture", "pictures") << " of "
                  << Count(result.Textures, "texture", "textures") << " from "
                  << Count(result.GameFiles, "game file", "game files") << " in " << outDir << "; "
                  << result.CannotTravel << " cannot travel\n";
        std::cout.flush();
        // Only failures give 1. Textures counted in CannotTravel are part of the summary and leave
        // the exit code at 0.
        return result.Failures.empty() ? 0 : 1;
    } catch (const EOutputOverInput& error) {
        return RefuseOutput(error, "export");
    } catch (const std::exception& error) {
        std::cout.flush();
        return ReportFailure(error);
    }
}

// Checks every input against the output, then adds the files in the order given, one whole file in
// memory at a time, and finishes the archive. An exception on the way skips the summary and gives
// 1 or, for a refused output, 2.
int RunPack(const std::string& outFile, const std::vector<std::string>& files, const std::string& methodName,
            int32_t key) {
    const TMethod* method = CodingMethod(methodName, "pack");
    if (method == nullptr) return 2;
    try {
        const TOutputPlace place(outFile);
        // This loop must be complete before TOutputFile is made below. Were the check part of the
        // packing loop, the output would already be open when a later input turned out to be the
        // same file.
        for (const std::string& file : files) place.RefuseSame(file, "the input file");
        TOutputFile out(outFile);
        TModArchiveWriter writer(out, method->Id, key);
        // Key 0 stands for no key, so entries are then left open; any other value, negative ones
        // included, enciphers all of them.
        const TEntryLock lock = key != 0 ? TEntryLock::Enciphered : TEntryLock::Open;
        int64_t plainBytes = 0;
        for (const std::string& file : files) {
            TFileStream in(file, TFileMode::ReadDenyWrite);
            // The buffer is sized from the open file, and ReadBuffer is asked for exactly that
            // many bytes. An empty file gives an empty buffer and still becomes an entry.
            TBytes plain(static_cast<size_t>(in.Size()));
            in.ReadBuffer(plain.data(), static_cast<int64_t>(plain.size()));
            // Only the last part of the path is stored: textures/car.txd goes in as car.txd.
            writer.Add(fs::path(file).filename().string(), plain, method->Number, lock);
            plainBytes += static_cast<int64_t>(plain.size());
        }
        writer.Finish();
        // Asked for after Finish, so that it is the size of the completed archive, and before
        // Close, while the stream is still open.
        const int64_t packed = out.Size();
        // Closing comes before the summary, so that an error thrown here is reported without a
        // line claiming success first.
        out.Close();
        // With the archive on standard output, what is said goes beside it.
        (TOutputFile::IsStandardOutput(outFile) ? std::cerr : std::cout)
            << outFile << ": " << files.size() << (files.size() == 1 ? " entry, " : " entries, ") << plainBytes
            << " bytes packed into " << packed << "\n";
        return 0;
    } catch (const EOutputOverInput& error) {
        return RefuseOutput(error, "pack");
    } catch (const std::exception& error) {
        return ReportFailure(error);
    }
}


// One subcommand serves two forms, told apart by --pictures. The parser cannot express how the
// folders and --dither depend on that option, so the returned closure checks the combination and
// picks RunMakePictures or RunMake.
TSubcommand AddMakeCommand(CLI::App& app) {
    struct TArguments {
        std::vector<std::string> Dirs;
        // PicturesDir stays empty unless the option is given, which is how the closure knows the
        // form. OutFile is optional in type only: the option is required, so it can be
        // dereferenced once parsing has succeeded.
        std::optional<std::string> PicturesDir, OutFile;
        std::string Method = "lh5";
        bool Dither = false;
    };
    // Shared with the returned closure, because the parser fills these fields after this function
    // has returned.
    auto arguments = std::make_shared<TArguments>();
    CLI::App* make = app.add_subcommand(
        "make", "Make a mod from an original and an edited game folder, or from edited pictures");
    // Any number of folders from one up is accepted here, as the right count depends on
    // --pictures: one with it, two without.
    make->add_option("DIRS", arguments->Dirs,
                     "ORIGINAL_DIR EDITED_DIR: the game folder as it was and a copy with edited textures; with "
                     "--pictures, GAMEDIR: the game folder the pictures were exported from")
        ->required()
        ->expected(-1)
        ->type_name("DIR");
    make->add_option("--pictures", arguments->PicturesDir,
                     "Make the mod from the pictures gta3patch export wrote into OUTDIR (the edited ones)")
        ->type_name("OUTDIR");
    make->add_option("-o,--output", arguments->OutFile, "The mod to write (NAME.GTA3_Mod)")
        ->required()
        ->type_name("NAME.GTA3_Mod");
    // The name has no validator; CodingMethod checks it when the command runs, so a wrong one
    // gives this program's own message and exit code 2.
    make->add_option("--method", arguments->Method, "How textures are compressed: lh5 (default), lzh, rle, non")
        ->type_name("lh5|lzh|rle|non");
    make->add_flag("--dither", arguments->Dither,
                   "With --pictures: dither 16-bit textures (ordered, 4x4 Bayer) and quantized 8-bit paletted ones "
                   "(Floyd-Steinberg) instead of rounding each pixel to its nearest colour");
    make->footer(
        "Exit codes: 0 every change (every edited picture) travels; 1 some could not (the mod is still written "
        "with the rest), no texture or picture differs (no mod is written), or a file cannot be read or written; "
        "2 usage errors and an output that is or lies inside a folder read.");
    return {make, [arguments] {
                const TArguments& a = *arguments;
                // With --pictures there is one folder, the game's. Two folders beside --pictures
                // match neither test and end in the usage message.
                if (a.PicturesDir && a.Dirs.size() == 1)
                    return RunMakePictures(*a.PicturesDir, a.Dirs[0], *a.OutFile, a.Method, a.Dither);
                // --dither has no meaning when two game folders are compared, so it is refused and
                // not silently ignored.
                if (!a.PicturesDir && a.Dirs.size() == 2 && !a.Dither)
                    return RunMake(a.Dirs[0], a.Dirs[1], *a.OutFile, a.Method);
                std::cerr << "gta3patch make: give ORIGINAL_DIR EDITED_DIR, or --pictures OUTDIR GAMEDIR (--dither "
                             "goes with --pictures; see gta3patch make --help)\n";
                return 2;
            }};
}

TSubcommand AddExportCommand(CLI::App& app) {
    struct TArguments {
        std::string Source, OutDir;
    };
    // The closure's copy of this pointer keeps the two strings alive from parsing to the run.
    auto arguments = std::make_shared<TArguments>();
    CLI::App* exportCommand =
        app.add_subcommand("export", "Write every texture of a game file or game folder as a PNG picture to edit");
    exportCommand
        ->add_option("SOURCE", arguments->Source,
                     "A game folder, an IMG archive's directory file (.dir) or a lone .txd file")
        ->required()
        ->type_name("GAMEFILE|GAMEDIR");
    exportCommand
        ->add_option("-o,--output", arguments->OutDir,
                     "The folder to write the pictures and their index file (gta3patch-pictures.txt) into; not "
                     "inside the game folder")
        ->required()
        ->type_name("OUTDIR");
    // These codes must stay in step with what RunExport returns, as scripts may rely on the help
    // text.
    exportCommand->footer(
        "Exit codes: 0 done; 1 a game file could not be read or a picture written; 2 usage errors and an OUTDIR "
        "inside the game folder.");
    return {exportCommand, [arguments] { return RunExport(arguments->Source, arguments->OutDir); }};
}

TSubcommand AddPackCommand(CLI::App& app) {
    struct TArguments {
        std::vector<std::string> Files;
        std::optional<std::string> OutFile;
        std::string Method = "lh5";
        // Without --key the text stays "0", which RunPack takes as no lock.
        std::string Key = "0";
    };
    auto arguments = std::make_shared<TArguments>();
    CLI::App* pack =
        app.add_subcommand("pack", "Put files into an archive, each under its file name (for tests and tools)");
    pack->add_option("FILE", arguments->Files, "The files to put in")->required();
    // Being required, the output is always set by the time the closure dereferences it.
    pack->add_option("-o,--output", arguments->OutFile, "The archive to write")->required()->type_name("OUTFILE");
    pack->add_option("--method", arguments->Method, "How files are compressed: lh5 (default), lzh, rle, non")
        ->type_name("lh5|lzh|rle|non");
    pack->add_option("--key", arguments->Key, "Lock every file with this key (a signed 32-bit number, not 0)")
        ->type_name("N")
        ->check(DecimalKey());
    // The closure holds the arguments by shared pointer and reads them only when run, after the
    // parser has filled them in.
    return {pack, [arguments] {
                // The key was checked while parsing.
                return RunPack(*arguments->OutFile, arguments->Files, arguments->Method,
                               ParseKey(arguments->Key).value_or(0));
            }};
}

}  // namespace gta3::cli
