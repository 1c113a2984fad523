#pragma once

#include <filesystem>
#include <string>

namespace lumaquill {

// A file-system failure told in the interface's language: what could not be done and to which
// path, then the system's reason ("磁盘空间已满（No space left on device）"). It is a
// filesystem_error, so callers that catch the platform's errors catch it too.
class FileError : public std::filesystem::filesystem_error {
public:
    // failure: what could not be done, such as "无法写入文件"; errorNumber: the errno.
    FileError(const char* failure, const std::filesystem::path& path, int errorNumber);

    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

// The system's reason for an errno: its text, led by a Chinese word for the common cases.
std::string describeErrorNumber(int errorNumber);

} // namespace lumaquill
