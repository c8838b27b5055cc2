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

// Creates a directory and any missing parents; false when it is not a directory then.
bool MakeDirectories(const std::string &dir);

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
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int saved_ = -1;
};

}  // namespace velmora::tool
