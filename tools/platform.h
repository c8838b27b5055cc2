// The tool's dealings with the operating system, kept in one place (platform_posix.cpp,
// platform_windows.cpp): the command line, file names, reading a whole file, writing an
// output so that no partial file is ever visible, printing, and keeping the image
// codecs' own messages off the terminal.
//
// File names are UTF-8 strings throughout the tool. On Windows they come from the
// UTF-16 command line and go to the system's wide-character calls, so a name keeps
// every character whatever the ANSI code page; elsewhere they are bytes as given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::tool {

// The program's arguments after its name, as UTF-8.
std::vector<std::string> Arguments(int argc, char **argv);

// A UTF-8 file name as a path for std::filesystem and the wide-character calls, and back.
inline std::filesystem::path PathOf(const std::string &name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}
inline std::string NameOf(const std::filesystem::path &path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// printf to stdout or to another stream. The text is UTF-8; a Windows console gets it
// as UTF-16 (WriteConsoleW), so names show with their own characters there.
#if defined(__MINGW32__)
#  define VELMORA_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#  define VELMORA_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#  define VELMORA_PRINTF_FORMAT(f, a)
#endif
int Printf(const char *format, ...) VELMORA_PRINTF_FORMAT(1, 2);
int Fprintf(FILE *stream, const char *format, ...) VELMORA_PRINTF_FORMAT(2, 3);

// Reads the whole file; a refusal names the system's reason. A file of more than
// maxBytes is refused with tooLarge as the reason, before anything is read.
bool ReadWholeFile(const std::string &path, uint64_t maxBytes, const std::string &tooLarge,
                   std::vector<uint8_t> *bytes, std::string *error);

// An output in the making. A symbolic link is followed: its target is what gets
// written, and the link stays. An existing target that cannot be opened for writing
// (mode 444, a read-only file system) is refused with the system's reason, as cp does.
// Its data goes to an unnamed file in the (final) target's directory
// (or, where the file system cannot make one, to ".NAME.velmora-partial-PID" beside
// it, removed on failure and by later runs once that process is gone); Commit puts it
// under the target's name in one step.
class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;
    ~PendingFile();

    bool Open(const std::string &target, std::string *error);
    // A path through which other code (the library's BMP writer) can write the data.
    const std::string &WritePath() const { return writePath_; }
    bool Write(const void *data, size_t size, std::string *error);
    // Whether the file system has room for size bytes (for writers that report no
    // errors of their own).
    bool HasRoomFor(uint64_t size, std::string *error);
    // The size of what has been written, or -1.
    int64_t Size() const;
    bool Commit(std::string *error);

private:
    std::string target_;    // the name given, for messages
    std::string resolved_;  // the file written: the target with its symbolic links followed
    std::string writePath_;
    std::string namedTemporary_;  // empty when the data is in an unnamed file
    int fd_ = -1;
    int keepMode_ = -1;  // the permission bits of the file replaced, if there is one
    bool KeepMode();
    bool committed_ = false;
};

// Sets an environment variable of this process (read by libraries it loads).
void SetEnvironment(const char *name, const std::string &value);

// Whether QuietStderr silences anything; the tool turns it on, the fuzz target leaves
// it off so sanitizer reports stay visible.
void SetCodecMessagesQuiet(bool quiet);

// Sends stderr to the null device while it lives (codec libraries print warnings).
// Instances on several threads share one redirection, undone when the last ends.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int saved_ = -1;
};

// --- Folders, file identity and stopping, for velmora batch --------------------------

enum class PathKind { Missing, File, Folder, Other };
// What a path names (following symbolic links).
PathKind KindOfPath(const std::string &path);

// The regular files directly inside a folder, as paths (folder/name), sorted by name.
bool ListFolder(const std::string &folder, std::vector<std::string> *files, std::string *error);

// Makes a folder and its missing parents.
bool MakeFolders(const std::string &path, std::string *error);

// What tells one file from another whatever name reaches it (device and inode; on
// Windows the volume serial number and file index).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity &other) const {
        return device == other.device && file == other.file;
    }
    bool operator<(const FileIdentity &other) const {
        return device != other.device ? device < other.device : file < other.file;
    }
};
// False when the path names no existing file.
bool IdentityOf(const std::string &path, FileIdentity *identity);

// Catches Ctrl-C and SIGTERM (on Windows also Ctrl-Break and closing the console):
// the first one is only recorded, for the program to stop at its next step; a second
// one ends the process at once.
void CatchStopRequests();
// The signal number of the first stop request (SIGINT, SIGTERM), or 0.
int StopRequest();

bool IsTerminal(std::FILE *stream);
// A stream on the process's stderr that QuietStderr does not silence, for messages
// written while other threads decode images. Made on the first call.
std::FILE *MessageStream();

}  // namespace velmora::tool
