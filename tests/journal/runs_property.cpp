// runs_property GTA3PATCH [STEPS [SEED]]: several mods in one game, taken
// back in any order, through the gta3patch executable.
//
// A small game of many textures (an IMG archive of three TXDs and a lone
// TXD, one texture that mods write either whole or, read under another bit
// depth, only its first part: overlapping partly), six mods over random
// overlapping subsets of them, all applied. Then STEPS random steps: `undo
// --run N` of any run (one taken back already must exit 1 and change
// nothing), further applies, `undo` of the newest run, and `undo --run N`
// killed (SIGKILL) at a random moment and run again. After every step the
// game equals a fresh copy of the original with the still-applied mods
// applied in order by `gta3patch apply --no-undo`, and `history` calls each
// run applied or undone. STEPS defaults to 300; the environment's
// GTA3_RUNS_STEPS, when set, overrides it (for longer runs by hand).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ByteOrder.h"
#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "TempDir.h"
#include "TxdWriter.h"

extern char** environ;

namespace gta3::test {
namespace {

namespace fs = std::filesystem;
using FileMap = std::map<std::string, Bytes>;

constexpr int kMods = 6;
constexpr uint32_t kWideDataLength = 1500;

struct TTexture {
    std::string file;  // the manifest's game-file name
    std::string txd;   // its TXD's name
    std::string name;
    int kind;          // 0: 32-bit, 1: 16-bit, 2: paletted, 3: the sign (whole or partly)
};

TxdTexture Make(const TTexture& t, uint32_t seed) {
    switch (t.kind) {
        case 0: return Texture32(t.name, 16, 8, seed);
        case 1: return Texture16(t.name, 16, 16, seed);
        case 2: return PalettedTexture(t.name, 16, 8, seed);
        default: {
            // A paletted texture whose palette's first word, read as a 32-bit
            // texture's data length, makes a 32-bit record write only its
            // first 116 + 1500 bytes.
            TxdTexture sign = PalettedTexture(t.name, 64, 16, seed);
            WriteLE32(sign.palette.data(), kWideDataLength);
            return sign;
        }
    }
}

FileMap GameFiles(const fs::path& root) {
    FileMap files;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->is_directory() && entry->path().filename() == "gta3patch-undo") entry.disable_recursion_pending();
        if (entry->is_regular_file()) files[fs::relative(entry->path(), root).generic_string()] = ReadFileBytes(entry->path());
    }
    return files;
}

void WriteGame(const fs::path& root, const FileMap& files) {
    fs::remove_all(root);
    for (const auto& [path, bytes] : files) {
        fs::create_directories((root / path).parent_path());
        WriteFileBytes(root / path, bytes);
    }
}

class TProperty {
public:
    TProperty(std::string exe, uint32_t seed) : exe_(std::move(exe)), random_(seed) {}

    void Build() {
        const char* txds[] = {"generic", "roads", "signs"};
        std::map<std::string, TxdWriter> writers;
        for (int t = 0; t < 3; ++t)
            for (int i = 0; i < 8; ++i)
                textures_.push_back({"models\\gta3.dir", std::string(txds[t]) + ".txd",
                                     std::string(txds[t]) + std::to_string(i), (t + i) % 3});
        for (int i = 0; i < 6; ++i) textures_.push_back({"txd\\hud.txd", "hud.txd", "hud" + std::to_string(i), i % 3});
        textures_.push_back({"txd\\hud.txd", "hud.txd", "sign", 3});
        for (size_t i = 0; i < textures_.size(); ++i) writers[textures_[i].txd].Add(Make(textures_[i], 100 + i));
        ImgWriter img;
        for (const char* txd : txds) {
            img.Add(std::string(txd) + ".txd", writers[std::string(txd) + ".txd"].Build());
            img.Add(std::string(txd) + ".dff", PatternBytes(1500, 7));
        }
        fs::create_directories(Game() / "models");
        img.WriteTo((Game() / "models/gta3.dir").string());
        dir_.Write("game/txd/hud.txd", writers["hud.txd"].Build());
        original_ = GameFiles(Game());

        // Six mods over random subsets, about half the textures each.
        for (int m = 0; m < kMods; ++m) {
            ArchiveWriter mod;
            ManifestWriter manifest;
            for (size_t i = 0; i < textures_.size(); ++i) {
                if (random_() % 2) continue;
                const TTexture& t = textures_[i];
                Bytes bytes = Make(t, 1000 * (m + 1) + i).BuildReplacement();
                int bits = t.kind == 0 ? 32 : t.kind == 1 ? 16 : 8;
                if (t.kind == 3 && random_() % 2) {
                    bytes.resize(116 + kWideDataLength);
                    bits = 32;
                }
                std::string entry = std::to_string(i);
                entry.insert(0, 1, 'e');
                mod.Add(entry, bytes, static_cast<uint8_t>(random_() % 2 ? 0 : 4));
                manifest.Add(t.file, t.txd, t.name, entry, bits);
            }
            manifest.AddTo(mod);
            mod.WriteTo(ModPath(m));
        }
    }

    // Gives the number of failed checks.
    int Run(int steps) {
        for (int m = 0; m < kMods; ++m) Apply(m);
        Check("after applying the six mods");
        for (int step = 1; step <= steps; ++step) {
            const int what = static_cast<int>(random_() % 20);
            std::string doing;
            if (what < 9) {
                const int n = RandomRun();
                doing = "undo --run " + std::to_string(n);
                const bool applied = runs_[n - 1].applied;
                const int code = Tool({"undo", "--run", std::to_string(n)});
                Expect(code == (applied ? 0 : 1), doing + " exited " + std::to_string(code));
                runs_[n - 1].applied = false;
            } else if (what < 13) {
                const int m = static_cast<int>(random_() % kMods);
                doing = "apply mod " + std::to_string(m);
                Apply(m);
            } else if (what < 18) {
                const int n = RandomRun();
                doing = "undo --run " + std::to_string(n) + " killed, then run again";
                if (runs_[n - 1].applied) {
                    const bool ended = KillWithin({"undo", "--run", std::to_string(n)});
                    // One that ended, or was killed after its last step, took
                    // the run back: the second says so.
                    const int code = Tool({"undo", "--run", std::to_string(n)});
                    const bool done = code == 1 && Printed("was taken back already");
                    Expect(ended ? done : code == 0 || done,
                           doing + ": the second undo exited " + std::to_string(code));
                    runs_[n - 1].applied = false;
                }
            } else {
                doing = "undo (the newest run)";
                const int code = Tool({"undo"});
                Expect(code == 0, doing + " exited " + std::to_string(code));
                for (auto run = runs_.rbegin(); run != runs_.rend(); ++run)
                    if (run->applied) {
                        run->applied = false;
                        break;
                    }
            }
            if (std::getenv("GTA3_RUNS_VERBOSE")) std::printf("step %d: %s\n", step, doing.c_str());
            Check("step " + std::to_string(step) + ": " + doing);
            if (failures_ > 0) break;
        }
        std::printf("%zu runs, %d undos killed (%d ended first; an undo takes ~%lld us), %d expected games: %d failed\n",
                    runs_.size(), kills_, finished_, static_cast<long long>(undoMicros_),
                    static_cast<int>(expected_.size()), failures_);
        return failures_;
    }

private:
    struct TRun {
        int mod;
        bool applied;
    };

    fs::path Game() const { return dir_.Path() / "game"; }
    std::string ModPath(int m) const { return (dir_.Path() / ("mod" + std::to_string(m) + ".GTA3_Mod")).string(); }
    // Mostly a still-applied run (when there is one), at times any run.
    int RandomRun() {
        std::vector<int> applied;
        for (size_t i = 0; i < runs_.size(); ++i)
            if (runs_[i].applied) applied.push_back(static_cast<int>(i) + 1);
        if (!applied.empty() && random_() % 8 != 0) return applied[random_() % applied.size()];
        return 1 + static_cast<int>(random_() % runs_.size());
    }

    void Apply(int m) {
        const int code = Tool({"apply", ModPath(m)});
        Expect(code == 0, "apply of mod " + std::to_string(m) + " exited " + std::to_string(code));
        runs_.push_back({m, true});
    }

    pid_t Spawn(const std::vector<std::string>& args, const fs::path& game) {
        std::vector<std::string> all{exe_};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("--game-dir");
        all.push_back(game.string());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = Output().string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        if (posix_spawn(&pid, exe_.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            std::perror("posix_spawn");
            std::exit(2);
        }
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static int Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int Tool(const std::vector<std::string>& args, const fs::path& game = {}) {
        const auto start = std::chrono::steady_clock::now();
        const int code = Wait(Spawn(args, game.empty() ? Game() : game));
        if (args[0] == "undo" && code == 0)
            undoMicros_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                              .count();
        return code;
    }

    // Runs it and kills it at a random moment within an undo's usual time;
    // true when it ended (successfully) before.
    bool KillWithin(const std::vector<std::string>& args) {
        const pid_t pid = Spawn(args, Game());
        std::this_thread::sleep_for(std::chrono::microseconds(random_() % (undoMicros_ + 1)));
        kill(pid, SIGKILL);
        const int code = Wait(pid);
        if (code == 128 + SIGKILL) {
            ++kills_;
            return false;
        }
        ++finished_;
        Expect(code == 0, "an undo to be killed exited " + std::to_string(code));
        return true;
    }

    // The original with the still-applied mods applied in order, by the tool.
    const FileMap& Expected() {
        std::vector<int> applied;
        for (const TRun& run : runs_)
            if (run.applied) applied.push_back(run.mod);
        auto found = expected_.find(applied);
        if (found != expected_.end()) return found->second;
        const fs::path fresh = dir_.Path() / "fresh";
        WriteGame(fresh, original_);
        for (const int m : applied)
            if (Tool({"apply", ModPath(m), "--no-undo"}, fresh) != 0) Expect(false, "the fresh copy's apply failed");
        return expected_.emplace(applied, GameFiles(fresh)).first->second;
    }

    void Check(const std::string& when) {
        if (GameFiles(Game()) != Expected()) {
            std::string list;
            for (size_t i = 0; i < runs_.size(); ++i) {
                list += ' ';
                list += std::to_string(i + 1);
                if (!runs_[i].applied) list += "(undone)";
            }
            Expect(false, when + ": the game differs from the still-applied mods applied in order; runs:" + list);
        }
        // history: newest first, each run applied or undone.
        const fs::path out = dir_.Path() / "history.txt";
        const std::string command = "'" + exe_ + "' history --game-dir '" + Game().string() + "' >'" + out.string() + "'";
        Expect(std::system(command.c_str()) == 0, when + ": history failed");
        std::istringstream lines(std::string(reinterpret_cast<const char*>(ReadFileBytes(out).data()),
                                             ReadFileBytes(out).size()));
        std::string line;
        std::getline(lines, line);  // "runs in ..."
        for (size_t i = runs_.size(); i-- > 0;) {
            std::getline(lines, line);
            const std::string want = "run " + std::to_string(i + 1) + "  ";
            const std::string state = runs_[i].applied ? "  applied" : "  undone";
            if (line.rfind(want, 0) != 0 || line.size() < state.size() ||
                line.compare(line.size() - state.size(), state.size(), state) != 0)
                Expect(false, when + ": history says \"" + line + "\" for run " + std::to_string(i + 1));
        }
    }

    // What the last command printed (standard output and error).
    fs::path Output() const { return dir_.Path() / "output.txt"; }
    bool Printed(const std::string& text) const {
        const Bytes output = ReadFileBytes(Output());
        return std::string(output.begin(), output.end()).find(text) != std::string::npos;
    }

    void Expect(bool ok, const std::string& what) {
        if (ok) return;
        ++failures_;
        const Bytes output = ReadFileBytes(Output());
        std::printf("FAIL %s; the last command printed:\n%s\n", what.c_str(),
                    std::string(output.begin(), output.end()).c_str());
    }

    std::string exe_;
    std::mt19937 random_;
    TempDir dir_;
    std::vector<TTexture> textures_;
    FileMap original_;
    std::vector<TRun> runs_;
    std::map<std::vector<int>, FileMap> expected_;
    int64_t undoMicros_ = 20000;
    int kills_ = 0;
    int finished_ = 0;  // undos that ended before their kill
    int failures_ = 0;
};

}  // namespace
}  // namespace gta3::test

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: runs_property GTA3PATCH [STEPS [SEED]]\n");
        return 2;
    }
    int steps = argc > 2 ? std::atoi(argv[2]) : 300;
    if (const char* more = std::getenv("GTA3_RUNS_STEPS")) steps = std::atoi(more);
    const uint32_t seed = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10))
                                   : static_cast<uint32_t>(std::random_device()());
    std::printf("seed %u, %d steps\n", seed, steps);
    std::fflush(stdout);
    gta3::test::TProperty property(std::filesystem::absolute(argv[1]).string(), seed);
    property.Build();
    return property.Run(steps) == 0 ? 0 : 1;
}
