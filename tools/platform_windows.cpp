// Windows versions of the tool's command line, file and terminal handling. Names are
// UTF-8 inside the tool and UTF-16 at every system call: the command line is read with
// GetCommandLineW, files are opened, listed, renamed and removed through wide-character
// calls (std::filesystem with wide paths included), and a console is written with
// WriteConsoleW. Outputs go to a named temporary beside the target (Windows has no
// unnamed files that can be named later), which MoveFileExW puts in place; temporaries
// of runs that no longer exist are removed. A symbolic link's target is what gets
// written (the link stays), and a read-only target is refused, as on POSIX.
#include "platform.h"

#include <windows.h>
// (after windows.h, which it needs)
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <mutex>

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

// UTF-16 of the wide Windows calls to the tool's UTF-8, and back.
std::string Utf8(const wchar_t *text, int length) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string &utf8) {
    const int length = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
    return wide;
}

// A refusal with the system's reason for an error code, in its own words.
bool FailWith(std::string *error, const std::string &path, const char *verb, DWORD code) {
    wchar_t text[256] = L"";
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       text, sizeof text / sizeof text[0], nullptr);
    std::string reason = Utf8(text, static_cast<int>(length));
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    *error = std::string("cannot ") + verb + " '" + path + "': " + reason;
    return false;
}

// The file an output's name stands for: an existing file as the system reaches it, so
// that a symbolic link (a reparse point; under wine, a Unix link) stays and its target is
// written. A name of no file stands for itself, except a link to no file, which is
// refused with the system's reason rather than replaced.
bool FollowLinks(const std::string &name, std::string *resolved, std::string *error) {
    const std::wstring wide = Wide(name);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *resolved = name;
        return true;
    }
    const HANDLE file =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FailWith(error, name, "write", why);
        *resolved = name;  // the checks that follow give the reason, if any
        return true;
    }
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length < final.size()) break;
        final.resize(length);  // the size needed, the terminating NUL included
    }
    const DWORD why = GetLastError();
    CloseHandle(file);
    if (length == 0 || length >= final.size()) return FailWith(error, name, "write", why);
    *resolved = Utf8(final.data(), static_cast<int>(length));
    return true;
}

std::string PartialName(const std::string &target, unsigned long pid) {
    const fs::path p = PathOf(target);
    std::string name = ".";
    name += NameOf(p.filename());
    name += kPartialTag;
    name += std::to_string(pid);
    return NameOf(p.parent_path() / PathOf(name));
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
    prefix += NameOf(PathOf(target).filename());
    prefix += kPartialTag;
    fs::path dir = PathOf(target).parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec)) {
        const std::string name = NameOf(entry.path().filename());
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        if (ProcessGone(std::strtoul(digits.c_str(), nullptr, 10))) fs::remove(entry.path(), ec);
    }
}

// Writes UTF-8 text: to a console as UTF-16, anywhere else as the bytes themselves.
void WriteText(FILE *stream, const std::string &text) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::fflush(stream);
    const std::wstring wide = Wide(text);
    // A console shows line ends as they come; the CRT's text mode would add the \r.
    std::wstring lines;
    for (const wchar_t c : wide) {
        if (c == L'\n') lines += L'\r';
        lines += c;
    }
    DWORD written = 0;
    WriteConsoleW(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

std::string Format(const char *format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

}  // namespace

std::vector<std::string> Arguments(int, char **) {
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i)
        args.push_back(Utf8(wide[i], static_cast<int>(std::wcslen(wide[i]))));
    LocalFree(wide);
    return args;
}

int Printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    WriteText(stdout, text);
    return static_cast<int>(text.size());
}

int Fprintf(FILE *stream, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    WriteText(stream, text);
    return static_cast<int>(text.size());
}

bool ReadWholeFile(const std::string &path, uint64_t maxBytes, const std::string &tooLarge,
                   std::vector<uint8_t> *bytes, std::string *error) {
    std::error_code ec;
    const fs::file_status status = fs::status(PathOf(path), ec);
    if (fs::is_directory(status)) return Fail(error, path, "read", EISDIR);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
        *error = "cannot read '" + path + "': not a regular file";
        return false;
    }
    FILE *file = _wfopen(PathOf(path).c_str(), L"rb");
    if (file == nullptr) return Fail(error, path, "read", errno);
    const int64_t size = _filelengthi64(_fileno(file));
    if (size < 0 || static_cast<uint64_t>(size) > maxBytes) {
        std::fclose(file);
        if (size < 0) return Fail(error, path, "read", errno);
        *error = "cannot read '" + path + "': " + tooLarge;
        return false;
    }
    bytes->resize(static_cast<size_t>(size));
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return Fail(error, path, "read", EIO);
    bytes->resize(got);
    return true;
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) _close(fd_);
    if (!committed_ && !namedTemporary_.empty()) _wunlink(PathOf(namedTemporary_).c_str());
}

bool PendingFile::Open(const std::string &target, std::string *error) {
    target_ = target;
    if (!FollowLinks(target, &resolved_, error)) return false;
    // Only a regular file is ever replaced, and only one that may be written.
    const fs::path file = PathOf(resolved_);
    std::error_code ec;
    if (fs::is_directory(file, ec)) return Fail(error, target, "write", EISDIR);
    if (fs::exists(file, ec) && !fs::is_regular_file(file, ec)) {
        *error = "cannot write '" + target + "': not a regular file";
        return false;
    }
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return FailWith(error, target, "write", ERROR_ACCESS_DENIED);
    const fs::path dir = file.parent_path();
    if (!dir.empty() && !fs::is_directory(dir, ec)) {
        *error = "cannot write '" + target + "': no directory '" + NameOf(dir) + "'";
        return false;
    }
    RemoveStalePartials(resolved_);
    namedTemporary_ = PartialName(resolved_, GetCurrentProcessId());
    fd_ = _wopen(PathOf(namedTemporary_).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                 _S_IREAD | _S_IWRITE);
    if (fd_ < 0) {
        const int why = errno;
        namedTemporary_.clear();
        return Fail(error, target, "write", why);
    }
    SetFileAttributesW(PathOf(namedTemporary_).c_str(), FILE_ATTRIBUTE_HIDDEN);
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
    fs::path dir = PathOf(resolved_).parent_path();
    if (dir.empty()) dir = ".";
    if (!GetDiskFreeSpaceExW(dir.c_str(), &available, nullptr, nullptr)) return true;
    if (available.QuadPart >= size) return true;
    return Fail(error, target_, "write", ENOSPC);
}

int64_t PendingFile::Size() const {
    // The library's writer wrote through its own handle; ask the file system.
    std::error_code ec;
    const auto size = fs::file_size(PathOf(namedTemporary_), ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

bool PendingFile::Commit(std::string *error) {
    _close(fd_);
    fd_ = -1;
    const fs::path from = PathOf(namedTemporary_), to = PathOf(resolved_);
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

namespace {
std::mutex quietLock;
int quietCount = 0;
int savedStderr = -1;
}  // namespace

QuietStderr::QuietStderr() {
    if (!quietCodecs) return;
    const std::lock_guard<std::mutex> hold(quietLock);
    saved_ = 1;
    if (quietCount++ > 0) return;
    std::fflush(stderr);
    savedStderr = _dup(2);
    const int null = _open("NUL", _O_WRONLY);
    if (savedStderr >= 0 && null >= 0) _dup2(null, 2);
    if (null >= 0) _close(null);
}

QuietStderr::~QuietStderr() {
    if (saved_ < 0) return;
    const std::lock_guard<std::mutex> hold(quietLock);
    if (--quietCount > 0 || savedStderr < 0) return;
    std::fflush(stderr);
    _dup2(savedStderr, 2);
    _close(savedStderr);
    savedStderr = -1;
}

PathKind KindOfPath(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::Other : PathKind::File;
}

bool ListFolder(const std::string &folder, std::vector<std::string> *files, std::string *error) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Wide(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return FailWith(error, folder, "list", GetLastError());
    // Names inside the folder are joined with the separator the folder's name uses.
    const bool slashes =
        folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
    const bool ends = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    const std::string prefix = ends ? folder : folder + (slashes ? "/" : "\\");
    files->clear();
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) continue;
        files->push_back(prefix +
                         Utf8(found.cFileName, static_cast<int>(std::wcslen(found.cFileName))));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(files->begin(), files->end());
    return true;
}

bool MakeFolders(const std::string &path, std::string *error) {
    std::error_code ec;
    fs::create_directories(fs::path(Wide(path)), ec);
    if (ec) return Fail(error, path, "make the folder", ec.value());
    if (KindOfPath(path) != PathKind::Folder) return Fail(error, path, "use the folder", ENOTDIR);
    return true;
}

bool IdentityOf(const std::string &path, FileIdentity *identity) {
    const HANDLE file =
        CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!ok) return false;
    identity->device = info.dwVolumeSerialNumber;
    identity->file = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return true;
}

namespace {
volatile LONG stopSignal = 0;

BOOL WINAPI RecordConsoleStop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // The second request ends the process as the default handler would.
    if (InterlockedCompareExchange(&stopSignal, SIGINT, 0) != 0) return FALSE;
    return TRUE;
}

extern "C" void RecordTerminate(int) { InterlockedCompareExchange(&stopSignal, SIGTERM, 0); }
}  // namespace

void CatchStopRequests() {
    SetConsoleCtrlHandler(RecordConsoleStop, TRUE);
    std::signal(SIGTERM, RecordTerminate);
}

int StopRequest() { return static_cast<int>(stopSignal); }

bool IsTerminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }

std::FILE *MessageStream() {
    static std::FILE *stream = [] {
        const int fd = _dup(2);
        std::FILE *s = fd >= 0 ? _fdopen(fd, "w") : nullptr;
        return s != nullptr ? s : stderr;
    }();
    return stream;
}

}  // namespace velmora::tool
