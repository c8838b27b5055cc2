// POSIX versions of the tool's file and terminal handling.
#include "platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace velmora::tool {
namespace {

// Handles command-line arguments, whole-file reads, folders, stop signals and terminal output
// through POSIX calls, and writes output files so that a target changes only once its data is
// complete. A PendingFile goes through Open, then the writing, then Commit: Open follows links to
// the real target, checks it and creates a temporary in the same folder, and Commit links or
// renames that into place. Destroying it uncommitted leaves the target as it was. Failures come
// back as false with a message naming the path the caller gave. QuietStderr and MessageStream both
// depend on descriptor 2: one redirects it for a while, the other keeps a private copy of it.
constexpr const char *kPartialTag = ".velmora-partial-";

std::string Reason(int error) { return std::strerror(error); }

// Returns false in every case, so a caller can report and leave in one statement. The error number
// is passed by value, so it is fixed before building the message can disturb errno.
bool Fail(std::string *error, const std::string &path, const char *verb, int errnum) {
    std::string message = "cannot ";
    message += verb;
    message += " '";
    message += path;
    message += "': ";
    message += Reason(errnum);
    *error = message;
    errno = errnum;  // for callers that hand the reason on as a number (libvelmora_imageio)
    return false;
}

// A bare name such as "a.png" has an empty parent, which open and directory_iterator would not
// accept as a folder, so it becomes ".".
std::string DirectoryOf(const std::string &path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// For target "out/a.png" and process 4121 this gives "out/.a.png.velmora-partial-4121". Staying in
// the target's folder keeps both names on one file system, which rename and linkat need.
// RemoveStalePartials parses this same layout, so the two must change together.
std::string PartialName(const std::string &target, long pid) {
    const fs::path p(target);
    std::string name = ".";
    name += p.filename().string();
    name += kPartialTag;
    name += std::to_string(pid);
    return (fs::path(DirectoryOf(target)) / name).string();
}

// Removes the named temporaries of this target left by runs that no longer exist.
void RemoveStalePartials(const std::string &target) {
    std::string prefix = ".";
    prefix += fs::path(target).filename().string();
    prefix += kPartialTag;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(DirectoryOf(target), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        // The rest of the name must be digits alone; anything else is some other file and is left
        // in place.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::strtol(digits.c_str(), nullptr, 10);
        // Signal 0 delivers nothing and only tests for the process. Only ESRCH proves it is gone:
        // EPERM means it runs under another user, so its temporary stays.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove(entry.path(), ec);
    }
}

// The file a name stands for: symbolic links followed to their end (relative ones from
// the link's own folder), a missing final file included; false on a loop.
bool FollowLinks(const std::string &name, std::string *resolved) {
    std::string path = name;
    // At most 40 names are examined, so links that point at each other end in false, which Open
    // reports as ELOOP.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        // An lstat failure also ends the walk: a missing name is a valid result, since the output
        // may not exist yet.
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *resolved = path;
            return true;
        }
        // Some file systems report a link size of 0, hence the 255-byte fallback. readlink adds no
        // terminating NUL, so the string below is built from the returned length.
        std::vector<char> text(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t n = readlink(path.c_str(), text.data(), text.size() - 1);
        if (n < 0) {
            *resolved = path;
            return true;
        }
        const fs::path link(std::string(text.data(), static_cast<size_t>(n)));
        // A relative link counts from the folder holding it: "a/l" pointing to "../b/x" becomes
        // "a/../b/x".
        path = link.is_absolute() ? link.string() : (fs::path(DirectoryOf(path)) / link).string();
    }
    return false;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char **argv) {
    // The program name is skipped, and argc of 0 gives an empty list instead of a range that
    // starts past its end.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

int Printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vprintf(format, args);
    va_end(args);
    return n;
}

int Fprintf(FILE *stream, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(stream, format, args);
    va_end(args);
    return n;
}

// The type and size checks use the opened descriptor, so they describe the very file that is read
// even if the name is replaced meanwhile. The limit is tested before the buffer is allocated.
bool ReadWholeFile(const std::string &path, uint64_t maxBytes, const std::string &tooLarge,
                   std::vector<uint8_t> *bytes, std::string *error) {
    // Non-blocking, so that a FIFO given as input is refused rather than waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(error, path, "read", errno);
    struct stat info {};
    // errno is saved here because the close below may overwrite it.
    const int statError = fstat(fd, &info) != 0 ? errno : 0;
    if (statError != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        if (statError != 0) return Fail(error, path, "read", statError);
        if (S_ISDIR(info.st_mode)) return Fail(error, path, "read", EISDIR);
        *error = "cannot read '" + path + "': not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        close(fd);
        *error = "cannot read '" + path + "': " + tooLarge;
        return false;
    }
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int why = errno;
            close(fd);
            return Fail(error, path, "read", why);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    // If the file shrank after fstat, the loop stopped at end of file and the unread tail is cut
    // off. Bytes added after fstat are not read.
    bytes->resize(done);
    close(fd);
    return true;
}

// An unnamed temporary disappears when its last descriptor closes; a named one has to be unlinked,
// unless Commit has already moved it onto the target.
PendingFile::~PendingFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !namedTemporary_.empty()) unlink(namedTemporary_.c_str());
}

bool PendingFile::Open(const std::string &target, std::string *error) {
    target_ = target;
    if (!FollowLinks(target, &resolved_)) return Fail(error, target, "write", ELOOP);
    // Only a regular file is ever replaced: never a directory, device or FIFO.
    struct stat info {};
    const bool exists = stat(resolved_.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) return Fail(error, target, "write", EISDIR);
        *error = "cannot write '" + target + "': not a regular file";
        return false;
    }
    if (exists) {
        // The system decides whether it may be written (mode bits, a read-only file
        // system, an immutable file): the file is opened for writing, not truncated.
        const int probe = open(resolved_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return Fail(error, target, "write", errno);
        close(probe);
        // 07777 takes the permission bits together with set-user-ID, set-group-ID and sticky.
        keepMode_ = info.st_mode & 07777;
    }
    const std::string dir = DirectoryOf(resolved_);
    RemoveStalePartials(resolved_);
    // O_TMPFILE creates a file with no name in the target's folder, so a killed run leaves nothing
    // behind. The 0666 is narrowed by the umask, as for any new file.
    fd_ = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        // This path lets the unnamed file be opened by name, and Commit links from it. It holds
        // only while fd_ stays open.
        writePath_ = "/proc/self/fd/" + std::to_string(fd_);
        if (access(writePath_.c_str(), F_OK) == 0) return KeepMode();
        close(fd_);  // no /proc: the unnamed file could not be named later
        fd_ = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        // Only the three errors excluded above lead on to the named temporary, since they can mean
        // that O_TMPFILE is not supported here. Others would stop a named file too, and a missing
        // folder gets its own message.
        if (errno == ENOENT || errno == ENOTDIR) {
            *error = "cannot write '" + target + "': no directory '" + dir + "'";
            return false;
        }
        return Fail(error, target, "write", errno);
    }
    namedTemporary_ = PartialName(resolved_, getpid());
    fd_ = open(namedTemporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int why = errno;
        // With the name cleared, the destructor does not unlink a file this object never created.
        namedTemporary_.clear();
        return Fail(error, target, "write", why);
    }
    writePath_ = namedTemporary_;
    return KeepMode();
}

// A replaced file keeps its permission bits, as it would if written in place.
bool PendingFile::KeepMode() {
    // Open sets keepMode_ only for an existing target. Unlike the mode given to open, fchmod is
    // not narrowed by the umask, so the old bits return exactly.
    if (keepMode_ >= 0) fchmod(fd_, static_cast<mode_t>(keepMode_));
    return true;
}

// write may accept only part of the data: if 4,096 of 10,000 bytes go through, the next pass
// offers the remaining 5,904.
bool PendingFile::Write(const void *data, size_t size, std::string *error) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(error, target_, "write", errno);
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PendingFile::HasRoomFor(uint64_t size, std::string *error) {
    struct statvfs space {};
    if (fstatvfs(fd_, &space) != 0) return true;  // unknown: the size check afterwards decides
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1,000 blocks of
    // 4,096 bytes give room for 4,096,000 bytes. The cast keeps the product in 64 bits.
    if (static_cast<uint64_t>(space.f_bavail) * space.f_frsize >= size) return true;
    return Fail(error, target_, "write", ENOSPC);
}

// Asks the descriptor, so data written through another handle on writePath_ is counted as well.
// Gives -1 when the size cannot be read.
int64_t PendingFile::Size() const {
    struct stat info {};
    return fstat(fd_, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

bool PendingFile::Commit(std::string *error) {
    if (namedTemporary_.empty()) {
        // AT_SYMLINK_FOLLOW makes linkat name the file behind the /proc entry, not the entry
        // itself. linkat never replaces an existing name, so EEXIST sends an existing target to
        // the rename below.
        if (linkat(AT_FDCWD, writePath_.c_str(), AT_FDCWD, resolved_.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            committed_ = true;
            return true;
        }
        if (errno != EEXIST) return Fail(error, target_, "write", errno);
        // The target exists: name the data beside it, then rename it over the target.
        namedTemporary_ = PartialName(resolved_, getpid());
        // A leftover with this same process number would make the linkat below fail with EEXIST.
        unlink(namedTemporary_.c_str());
        if (linkat(AT_FDCWD, writePath_.c_str(), AT_FDCWD, namedTemporary_.c_str(),
                   AT_SYMLINK_FOLLOW) != 0) {
            const int why = errno;
            namedTemporary_.clear();
            return Fail(error, target_, "write", why);
        }
    }
    // rename swaps the target in one step, so readers see either the old file or the whole new
    // one. If it fails, namedTemporary_ is still set and the destructor removes the temporary.
    if (rename(namedTemporary_.c_str(), resolved_.c_str()) != 0)
        return Fail(error, target_, "write", errno);
    committed_ = true;
    return true;
}

void SetEnvironment(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

bool quietCodecs = false;

void SetCodecMessagesQuiet(bool quiet) { quietCodecs = quiet; }

namespace {
// Descriptor 2 belongs to the whole process, so this lock guards the count and the saved copy
// across threads.
std::mutex quietLock;
int quietCount = 0;
int savedStderr = -1;
}  // namespace

// The first live object redirects descriptor 2 to /dev/null and later ones only raise the count.
// saved_ marks that this object was counted, so its destructor stays balanced even if the quiet
// setting changes in between.
QuietStderr::QuietStderr() {
    if (!quietCodecs) return;
    const std::lock_guard<std::mutex> hold(quietLock);
    saved_ = 1;
    if (quietCount++ > 0) return;
    // Text already buffered is flushed first, or it would end up in /dev/null; the destructor
    // flushes for the opposite reason.
    std::fflush(stderr);
    savedStderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedStderr >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
}

QuietStderr::~QuietStderr() {
    if (saved_ < 0) return;
    const std::lock_guard<std::mutex> hold(quietLock);
    // The count drops before either test, so it stays right even when dup failed and there is
    // nothing to restore. With two live objects, the first destroyed takes it from 2 to 1 and
    // leaves the redirection in place.
    if (--quietCount > 0 || savedStderr < 0) return;
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    savedStderr = -1;
}

PathKind KindOfPath(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return PathKind::Missing;
    if (S_ISREG(info.st_mode)) return PathKind::File;
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
}

bool ListFolder(const std::string &folder, std::vector<std::string> *files, std::string *error) {
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return Fail(error, folder, "list", ec.value());
    files->clear();
    for (const fs::directory_entry &entry : entries)
        if (entry.is_regular_file(ec)) files->push_back(entry.path().string());
    // Directory order is unspecified; sorting by bytes makes the result repeatable.
    std::sort(files->begin(), files->end());
    return true;
}

bool MakeFolders(const std::string &path, std::string *error) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return Fail(error, path, "make the folder", ec.value());
    if (KindOfPath(path) != PathKind::Folder) return Fail(error, path, "use the folder", ENOTDIR);
    return true;
}

// Device and inode together identify a file, so two names for it, through a symbolic or hard link,
// give equal identities.
bool IdentityOf(const std::string &path, FileIdentity *identity) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    identity->device = static_cast<uint64_t>(info.st_dev);
    identity->file = static_cast<uint64_t>(info.st_ino);
    return true;
}

namespace {
volatile std::sig_atomic_t stopSignal = 0;
// Only stores the number, since little else is allowed inside a signal handler; the program has to
// poll StopRequest, which gives 0 until a signal arrives.
extern "C" void RecordStop(int signal) { stopSignal = signal; }
}  // namespace

// The reset applies to each signal separately: a SIGTERM after a SIGINT is still recorded, while a
// second SIGINT ends the process. SA_RESTART is not set, so a blocked call may return EINTR, which
// the read and write loops retry.
void CatchStopRequests() {
    struct sigaction action {};
    action.sa_handler = RecordStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // the second request takes the default action
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopRequest() { return stopSignal; }

bool IsTerminal(std::FILE *stream) { return isatty(fileno(stream)) != 0; }

// Writes to a duplicate of descriptor 2, so messages still appear while QuietStderr has the
// original redirected. The copy is made on the first call and refers to whatever descriptor 2 is
// then, so that call must come before any redirection.
std::FILE *MessageStream() {
    static std::FILE *stream = [] {
        const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        std::FILE *s = fd >= 0 ? fdopen(fd, "w") : nullptr;
        // A stream from fdopen is fully buffered when it is not a terminal; line buffering sends
        // each message out as its line ends.
        if (s != nullptr) setvbuf(s, nullptr, _IOLBF, 0);
        return s != nullptr ? s : stderr;
    }();
    return stream;
}

}  // namespace velmora::tool
