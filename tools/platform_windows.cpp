// Windows versions of the tool's file and terminal handling. Outputs go to a named
// temporary beside the target (Windows has no unnamed files that can be named later),
// which MoveFileExW puts in place; temporaries of runs that no longer exist are removed.
#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace velmora::tool {
namespace {

constexpr const char *kPartialTag = ".velmora-partial-";

// Expects a C errno value, not a GetLastError code; Commit translates its error before calling.
bool Fail(std::string *error, const std::string &path, const char *verb, int errnum) {
    std::string message = "cannot ";
    message += verb;
    message += " '";
    message += path;
    message += "': ";
    message += std::strerror(errnum);
    *error = message;
    return false;
}

// Target "a.png" with pid 812 gives ".a.png.velmora-partial-812". An empty parent path adds
// nothing, so the name stays relative to the current directory.
std::string PartialName(const std::string &target, unsigned long pid) {
    const fs::path p(target);
    std::string name = ".";
    name += p.filename().string();
    name += kPartialTag;
    name += std::to_string(pid);
    return (p.parent_path() / name).string();
}

// OpenProcess reports ERROR_INVALID_PARAMETER for a pid that does not exist. Other failures, such
// as denied access, count as still running, so the file is kept.
bool ProcessGone(unsigned long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // A process object can outlive its process while someone holds a handle, so opening it proves
    // nothing. One that exited with the value of STILL_ACTIVE is taken for running, which merely
    // leaves its file behind.
    const bool exited = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return exited;
}

void RemoveStalePartials(const std::string &target) {
    std::string prefix = ".";
    prefix += fs::path(target).filename().string();
    prefix += kPartialTag;
    fs::path dir = fs::path(target).parent_path();
    if (dir.empty()) dir = ".";
    // The error code turns a directory that cannot be listed into an empty loop rather than an
    // exception.
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        // The tail must be all digits before strtoul sees it; otherwise "12.bak" would be read as
        // pid 12.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        if (ProcessGone(std::strtoul(digits.c_str(), nullptr, 10))) fs::remove(entry.path(), ec);
    }
}

}  // namespace

bool ReadWholeFile(const std::string &path, uint64_t maxBytes, const std::string &tooLarge,
                   std::vector<uint8_t> *bytes, std::string *error) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return Fail(error, path, "read", EISDIR);
    // A missing file passes this test and reaches _wfopen, whose errno then supplies the reason.
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
        *error = "cannot read '" + path + "': not a regular file";
        return false;
    }
    // The wide call accepts names outside the ANSI code page. Binary mode keeps CR LF pairs as
    // they are and does not end at a Ctrl-Z byte.
    FILE *file = _wfopen(fs::path(path).c_str(), L"rb");
    if (file == nullptr) return Fail(error, path, "read", errno);
    const int64_t size = _filelengthi64(_fileno(file));
    // The negative case is tested first, since the cast would turn -1 into a huge size.
    if (size < 0 || static_cast<uint64_t>(size) > maxBytes) {
        std::fclose(file);
        if (size < 0) return Fail(error, path, "read", errno);
        *error = "cannot read '" + path + "': " + tooLarge;
        return false;
    }
    bytes->resize(static_cast<size_t>(size));
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
    // The error flag belongs to the stream, so it must be read before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return Fail(error, path, "read", EIO);
    // Drops the tail if the file gave fewer bytes than its length promised.
    bytes->resize(got);
    return true;
}

// The handle is closed first because Windows does not delete a file that the C runtime still holds
// open.
PendingFile::~PendingFile() {
    if (fd_ >= 0) _close(fd_);
    if (!committed_ && !namedTemporary_.empty()) _wunlink(fs::path(namedTemporary_).c_str());
}

bool PendingFile::Open(const std::string &target, std::string *error) {
    target_ = target;
    // Only a regular file is ever replaced.
    std::error_code ec;
    if (fs::is_directory(target, ec)) return Fail(error, target, "write", EISDIR);
    if (fs::exists(target, ec) && !fs::is_regular_file(target, ec)) {
        *error = "cannot write '" + target + "': not a regular file";
        return false;
    }
    const fs::path dir = fs::path(target).parent_path();
    // Tested ahead of the open so that the message can name the missing directory.
    if (!dir.empty() && !fs::is_directory(dir, ec)) {
        *error = "cannot write '" + target + "': no directory '" + dir.string() + "'";
        return false;
    }
    RemoveStalePartials(target);
    namedTemporary_ = PartialName(target, GetCurrentProcessId());
    // _O_BINARY matters: in text mode each 0x0A byte of image data would be written as 0x0D 0x0A.
    fd_ = _wopen(fs::path(namedTemporary_).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                 _S_IREAD | _S_IWRITE);
    if (fd_ < 0) {
        const int why = errno;
        namedTemporary_.clear();
        return Fail(error, target, "write", why);
    }
    // Hides the file while it is being written. The attribute travels with the file when it is
    // moved, so Commit has to clear it.
    SetFileAttributesW(fs::path(namedTemporary_).c_str(), FILE_ATTRIBUTE_HIDDEN);
    writePath_ = namedTemporary_;
    return true;
}

bool PendingFile::Write(const void *data, size_t size, std::string *error) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    while (size > 0) {
        // _write takes an unsigned count but returns an int, so a chunk must stay within int
        // range. 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        const int n = _write(fd_, bytes, chunk);
        if (n < 0) return Fail(error, target_, "write", errno);
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PendingFile::HasRoomFor(uint64_t size, std::string *error) {
    ULARGE_INTEGER available{};
    fs::path dir = fs::path(target_).parent_path();
    if (dir.empty()) dir = ".";
    // The figure is what the calling user may still use, quotas included. If it cannot be obtained
    // the answer is yes, since this is only an advance check.
    if (!GetDiskFreeSpaceExW(dir.c_str(), &available, nullptr, nullptr)) return true;
    if (available.QuadPart >= size) return true;
    return Fail(error, target_, "write", ENOSPC);
}

int64_t PendingFile::Size() const {
    // The library's writer wrote through its own handle; ask the file system.
    std::error_code ec;
    const auto size = fs::file_size(namedTemporary_, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

// The file must be closed before it can be moved, so Write cannot be used after this call, even a
// failed one. Setting fd_ to -1 keeps the destructor from closing it twice; after a failed move
// the destructor removes the temporary.
bool PendingFile::Commit(std::string *error) {
    _close(fd_);
    fd_ = -1;
    const fs::path from(namedTemporary_), to(target_);
    // Without the replace flag an existing target would make the move fail. Fail needs an errno,
    // so denied access becomes EACCES and everything else EIO.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return Fail(error, target_, "write", GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO);
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    committed_ = true;
    return true;
}

void SetEnvironment(const char *name, const std::string &value) { _putenv_s(name, value.c_str()); }

// Only the QuietStderr constructor looks at this; the destructor goes by saved_ alone.
bool quietCodecs = false;

void SetCodecMessagesQuiet(bool quiet) { quietCodecs = quiet; }

QuietStderr::QuietStderr() {
    if (!quietCodecs) return;
    std::fflush(stderr);
    saved_ = _dup(2);
    const int null = _open("NUL", _O_WRONLY);
    // Redirects only when the original was saved, because otherwise the destructor could not bring
    // it back.
    if (saved_ >= 0 && null >= 0) _dup2(null, 2);
    if (null >= 0) _close(null);
}

// Text buffered during the quiet period is flushed to NUL before stderr is restored.
QuietStderr::~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    _dup2(saved_, 2);
    _close(saved_);
}

}  // namespace velmora::tool
